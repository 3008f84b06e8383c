// The sysop's file-transfer commands run on the caller's line while the door
// waits. The line stays open and keeps what the command left unread; a
// caller lost meanwhile is noticed at the door's next safe point, as always.
// A transfer is a wait like any other: it ends when the caller's time does,
// and the session then ends as it does at a prompt.
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// The caller's time has run out: the minutes left, brought up to date, are
// down to the last one, which is where a wait at a prompt ends the session.
bool TimeRunOut() {
  UpdateTimes();
  return Session.MinutesLeft <= 1;
}

}  // namespace

int RunOnCallerLine(const std::string& command, const std::vector<std::string>& args) {
  std::vector<std::string> argv = platform::FindCommand(command);
  if (argv.empty()) return -1;
  argv.insert(argv.end(), args.begin(), args.end());
  int status = SerialRunProgram(argv, TimeRunOut);
  // A transfer is the caller at work: the keyboard time-out starts afresh.
  Session.LastActivity = SecondsOfDay();
  if (TimeRunOut()) CheckSessionTime(Session.LastActivity);
  return status;
}

void StopCallerTransfer() {
  // The cancel that X, Y and Z modem programs obey, and as many backspaces
  // to take it off a terminal that shows it.
  SerialSendRaw(std::string(8, '\x18') + std::string(8, '\b'));
  std::vector<int> fds;
  if (SerialFd() >= 0) fds.push_back(SerialFd());
  // Ten seconds at most: a line that never goes quiet is left to the next
  // prompt's reading. A line that is gone is readable for ever: it ends the
  // wait, and the loss is noticed at the door's next safe point.
  for (int second = 0; second < 10 && SerialCarrierLost() == 0; ++second) {
    bool arrived = false;
    DelayUntil(
        1,
        [&arrived] {
          if (SerialCarrierLost() != 0) return true;
          if (SerialInputWaiting() == 0) return false;
          arrived = true;
          SerialPurgeInput();
          return false;
        },
        fds);
    if (!arrived) return;
  }
}
