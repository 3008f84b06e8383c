// The sysop's keys on the local console: time and level, toggles, shell,
// chat, return to the BBS and the local display.
#include <cstdint>

#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"

void SysopKey(int) { throw platform::Fault{5}; }
void RestoreScreen(const uint16_t*) { throw platform::Fault{5}; }
void ResetSysopState() {}
