// quillory: the profile door. The command tail is the configuration file
// name and the door's options, or a maintenance mode; "--attach" and
// "--nodes" are the sysop's console to the running nodes.
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (int code = NodeConsoleCommand(args); code >= 0) return code;
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return QuilloryMain(tail);
}
