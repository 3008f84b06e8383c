// quillory: the profile door. The command tail is the configuration file
// name and the door's options, or a maintenance mode; the `--` options
// (app/options.cpp) are the ways a Linux host and sysop run it besides.
#include <string>
#include <vector>

#include "app/options.h"

int main(int argc, char** argv) {
  return QuilloryCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
