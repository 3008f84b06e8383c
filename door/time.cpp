// Time accounting.
#include "door/door.h"
#include "platform/platform.h"

// Raises fault 5 on every call, before any session time changes.
void UpdateTimes() { throw platform::Fault{5}; }
