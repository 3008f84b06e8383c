// What a fatal report tells beyond the local notice and LINTEL.ERR: the
// caller gets one line before the line goes back to the BBS, and the host
// (its journal, its log of the door's standard error) gets the failure.
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "screen/internal.h"
#include "screen/screen.h"
#include "serial/serial.h"
#include "session/session.h"

namespace screen_detail {

void TellCallerOfFailure() {
  if (Session.LocalMode == 1) return;
  // A caller who holds the output back (XOFF) or never reads does not keep
  // the node: the line waits a few seconds for this, not the usual patience.
  SerialSetSendPatience(5);
  const bool ansi = Session.AnsiOn == -1;
  SerialSendText(std::string("\r\n") + (ansi ? "\x1b[1;31m" : "") +
                 "Sorry, the door has a problem. The SysOp has been told. Back to the BBS ..." +
                 (ansi ? "\x1b[0m" : "") + "\r\n");
}

void TellHostOfFailure(int errorNumber, int stage, bool logged) {
  std::string text = "node " + std::to_string(Session.NodeNumber) + ": fatal error " +
                     std::to_string(errorNumber) + " (" + ErrorText(errorNumber) + ") at stage " +
                     std::to_string(stage);
  if (!logged) text += ", LINTEL.ERR could not be written";
  // Standard error that is the caller's line or a terminal is not the
  // host's: the caller has had their line, the sysop sees the notice.
  std::vector<int> callerLine = {SerialFd()};
  if (Session.UseFossil == 1) callerLine.insert(callerLine.end(), {STDIN_FILENO, STDOUT_FILENO});
  platform::TellHost(LOG_ERR, text, callerLine);
}

}  // namespace screen_detail
