// The program's command line: the `--` options (one table) beside the
// DOS-style command tail, which goes on to QuilloryMain as it is.
#pragma once

#include <string>
#include <vector>

// Runs the program for argv's words (without the program name) and returns
// the exit code.
int QuilloryCommandLine(const std::vector<std::string>& args);
