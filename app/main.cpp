// quillory: the profile door. The command tail is the configuration file
// name and the door's options, or a maintenance mode; "--attach" and
// "--nodes" are the sysop's console to the running nodes.
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (int code = TakeSocketDirOption(args); code >= 0) return code;
  if (int code = NodeConsoleCommand(args); code >= 0) return code;
  std::string tail;
  for (const std::string& arg : args) {
    if (!tail.empty()) tail += ' ';
    tail += arg;
  }
  return QuilloryMain(tail);
}
