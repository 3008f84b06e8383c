// Door exit: the only way the door ends after a successful start. Says
// goodbye, writes the drop file back, logs a fault that was let go earlier,
// releases the line and ends the program with exit code 0.
#include <syslog.h>

#include <cmath>
#include <string>

#include "door/door.h"
#include "door/internal.h"
#include "dropfile/dropfile.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// Blanks that centre a text on an 80-column line for a caller without
// cursor positioning, measured on at most 78 characters, halves rounded to
// the even neighbour.
std::string Indent(const std::string& measure) {
  double length = static_cast<double>(measure.size() > 78 ? 78 : measure.size());
  auto blanks = static_cast<long>(std::nearbyint((80.0 - length) / 2.0));
  return std::string(static_cast<size_t>(blanks < 0 ? 0 : blanks), ' ');
}

void Farewell() {
  NewLines(1);
  const std::string thanks = "Thank you for using ^" + Session.DoorName + "^";
  if (Session.AnsiOn == -1) {
    DoorPrint(thanks, 14, 0, 0, 0, 0, 0, 1, 1, 0, 1);
  } else {
    DoorPrint(Indent("Thank YOU FOR USING " + Session.DoorName) + thanks, 14, 0, 0, 0, 0, 0, 1, 0, 0, 1);
  }
  NewLines(1);
  const std::string bbs = Trim(Session.BbsName);
  const std::string wait = "Please wait while |" + bbs + "| reloads.";
  if (Session.AnsiOn == -1) {
    DoorPrint(wait, 11, 0, 0, 0, 0, 0, 0, 1, 0, 1);
  } else {
    DoorPrint(Indent("PLEASE WAIT WHILE " + bbs + " RELOADS.") + wait, 11, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  }
  DoorPrint(" ", 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
}

void SystemFileError() {
  ErrorBanner();
  platform::ConsolePutText(20, 20, "Error writing System File!!", 15);
  Delay(4);
}

void WriteBack() {
  const DropFormat* format = DropFormatOfType(Session.DropFileType);
  // No writer: a type no format has (exit before any drop file was read), or
  // a format this version cannot write back.
  if (format == nullptr || format->write == nullptr) {
    SystemFileError();
    return;
  }
  RunDropWriter(*format);
}

std::string EndedBy = "ended";
bool SessionLogged = false;

std::string SessionName() {
  return "node " + std::to_string(Session.NodeNumber) + ": " + Trim(Session.UserName);
}

}  // namespace

void SetSessionEnd(const std::string& how) { EndedBy = how; }

void ResetExitState() {
  EndedBy = "ended";
  SessionLogged = false;
}

void LogSessionStart() {
  SessionLogged = true;
  platform::SystemLog(LOG_INFO,
                      SessionName() + " started, " + std::to_string(Session.MinutesLeft) + " minutes left");
}

void LogSessionEnd(const std::string& how) {
  if (!SessionLogged) return;
  SessionLogged = false;
  platform::DateTime now = platform::TheClock().Now();
  int used = now.hour * 60 + now.minute - Session.DoorStartMinute;
  if (used < 0) used += 1440;
  platform::SystemLog(LOG_INFO, SessionName() + " ended (" + how + "), " + std::to_string(used) +
                                    (used == 1 ? " minute" : " minutes") + " used");
}

void DoorExit(const std::string& mode) {
  // The carrier handler ends in here; it must not run again on the way out.
  SerialEnableCarrierEvent(false);

  if (CommandLineHas("LOCAL")) {
    platform::ConsoleWrite("\r\nReturning you to DOS\r\n");
  } else {
    if (UpperCase(mode) == "Y") Farewell();
    SerialFlush();  // the caller has the farewell while the drop file is written
    WriteBack();
  }

  if (Session.PendingErrorNumber != 0) {
    platform::AppendLogLine("LINTEL.ERR", "Lintel: ERROR # " + NumberText(Session.PendingErrorNumber) + " " +
                                              " AT LINE " + NumberText(Session.PendingErrorStage) + " " +
                                              " ON " + platform::DateText() + " AT " + platform::TimeText() +
                                              "\r\n");
  }

  if (Session.LocalMode == 0) SerialClose();
  LogSessionEnd(EndedBy);
  throw platform::ProgramEnd{0};
}
