// The sysop's set-up modes: a new door directory from the installed share
// files, and a check of one. Each takes the words after its option and
// returns the exit code.
#pragma once

#include <string>
#include <vector>

// quillory --init DIR
int InitCommand(const std::vector<std::string>& rest);
// quillory --check [DIR [CONFIG]]
int CheckCommand(const std::vector<std::string>& rest);
