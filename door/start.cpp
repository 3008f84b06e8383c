// Door start-up.
#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"

void DoorStart() { throw platform::Fault{5}; }
void FlushInput(int) { throw platform::Fault{5}; }
void DetectGraphics() { throw platform::Fault{5}; }
void AttachLocalConsole() { throw platform::Fault{5}; }
