// Back to the start state (tests).
#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"
#include "serial/serial.h"

void ResetDoor() {
  ResetSession();
  SerialReset();
  platform::ConsoleReset();
  platform::ConsoleServeClose();
  ResetInputState();
  ResetExitState();
  HostGiven = HostOptions{};
  ForgetCallerPen();
  SetReportedDosVersion(5, 0);
}
