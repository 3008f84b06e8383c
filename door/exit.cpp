// Door exit.
#include "door/door.h"
#include "platform/platform.h"

void DoorExit(const std::string&) { throw platform::ProgramEnd{0}; }
