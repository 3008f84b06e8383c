// quillory: the profile door. The command tail is the configuration file
// name and the door's options, or a maintenance mode.
#include <string>

#include "app/app.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return QuilloryMain(tail);
}
