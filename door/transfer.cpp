// The sysop's file-transfer commands run on the caller's line while the door
// waits. The line stays open and keeps what the command left unread; a
// caller lost meanwhile is noticed at the door's next safe point, as always.
#include <string>
#include <vector>

#include "door/door.h"
#include "platform/platform.h"
#include "serial/serial.h"

int RunOnCallerLine(const std::string& command, const std::vector<std::string>& args) {
  std::vector<std::string> argv = platform::FindCommand(command);
  if (argv.empty()) return -1;
  argv.insert(argv.end(), args.begin(), args.end());
  int status = SerialRunProgram(argv);
  // A transfer is the caller at work: the keyboard time-out starts afresh.
  Session.LastActivity = SecondsOfDay();
  return status;
}
