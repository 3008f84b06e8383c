// Status line and key help.
#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"

void StatusLine() { throw platform::Fault{5}; }
void SysopHelpLine() { throw platform::Fault{5}; }
void DrawNodeCell() { throw platform::Fault{5}; }
