// Saving the local screen.
#include "platform/platform.h"
#include "screen/screen.h"

void SaveScreen(uint16_t*, int, int) { throw platform::Fault{5}; }
