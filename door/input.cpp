// Caller input with time and carrier supervision.
#include <string>

#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"

void DoorInput(int, long, int, int, int, const std::string&, int, int, int, int, int) {
  throw platform::Fault{5};
}
void PressEnter() { throw platform::Fault{5}; }
void CarrierLost() { throw platform::Fault{5}; }
void CheckSessionTime(int32_t&) { throw platform::Fault{5}; }
int32_t SecondsOfDay() { throw platform::Fault{5}; }
int KeyCode(const std::string&) { throw platform::Fault{5}; }
void ResetInputState() {}
