// Notices for the sysop where a host keeps them: the system log, and the
// door's standard error when that is a log too (a systemd unit's journal, a
// file the host collects) rather than a terminal or the caller's line.
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

void TellHost(int priority, const std::string& text, const std::vector<int>& callerFds) {
  // Through the door's own system-log writer, so that tests' stand-in for
  // the log takes it too.
  SystemLog(priority, text);
  if (StandardErrorIsHostLog(callerFds)) WriteStandardError(text);
}

}  // namespace platform
