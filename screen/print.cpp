// Colour codes and printing: the one output path to the caller and the local
// console.
#include <string>

#include "platform/platform.h"
#include "screen/screen.h"

void DoorPrint(std::string&, int, int, int, int, int, int, int, int, int, int) { throw platform::Fault{5}; }
void DoorPrint(const std::string&, int, int, int, int, int, int, int, int, int, int) { throw platform::Fault{5}; }
void NewLines(int) { throw platform::Fault{5}; }
void AnsiColour(int, int, std::string&, std::string&) { throw platform::Fault{5}; }
void StripModifierCodes(std::string&, int) { throw platform::Fault{5}; }
