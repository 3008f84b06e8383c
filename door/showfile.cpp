// Sends a prepared ANSI screen file to the caller and the local console.
#include <string>

#include "door/door.h"
#include "platform/platform.h"

void ShowFile(std::string&) { throw platform::Fault{5}; }
void ShowFile(const std::string&) { throw platform::Fault{5}; }
