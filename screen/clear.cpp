// Clearing the screen and the line.
#include "platform/platform.h"
#include "screen/screen.h"

void ClearScreen(int&) { throw platform::Fault{5}; }
void ClearScreen(const int&) { throw platform::Fault{5}; }
void ClearToEndOfLine(int, int, int) { throw platform::Fault{5}; }
