// Time accounting: minutes in the door, on the BBS, and left, as of the
// clock's current minute.
#include "platform/platform.h"
#include "session/session.h"
#include "system/system.h"

void UpdateTimes() {
  platform::DateTime now = platform::TheClock().Now();
  int minute = now.hour * 60 + now.minute;
  if (minute < Session.DoorStartMinute) minute += 1440;
  Session.MinutesInDoor = static_cast<int16_t>(minute - Session.DoorStartMinute);
  int used = minute - Session.LogonMinute;
  if (used < 0) used += 1440;
  Session.MinutesUsed = static_cast<int16_t>(used);
  int left = Session.MinutesAllowed - Session.TimeAdjust - Session.MinutesInDoor;
  if (left < 0) left = 0;
  if (left > 32767) left = 32767;  // a sysop's huge gift must not wrap round to negative
  Session.MinutesLeft = static_cast<int16_t>(left);
}
