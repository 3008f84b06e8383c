// The fatal error report: the common end of every unexpected failure. It
// shows a notice on the local console, appends one line to LINTEL.ERR and
// ends the program without writing the drop file back.
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/platform.h"
#include "screen/internal.h"
#include "screen/screen.h"
#include "serial/serial.h"
#include "session/session.h"
#include "system/system.h"

std::string ErrorText(int errorNumber) { return std::string(FaultText(errorNumber)); }

namespace {

void ShowNotice(int errorNumber) {
  ErrorBanner();
  int attribute = 0;
  MakeAttribute(28, 0, attribute);  // blinking light red
  int after = platform::ConsolePutText(20, 20, ErrorText(errorNumber), static_cast<unsigned char>(attribute));
  platform::ConsolePutText(20, after, "  Aborting.......", 15);
  platform::ConsoleSetColour(15, 0);
  platform::ConsoleSetCursor(21, 1);
  DelayOrKey(2);
}

}  // namespace

void ReportFatalError(int errorNumber, int stage) {
  // The log names the moment of the failure, not the end of the notice.
  const std::string date = platform::DateText();
  const std::string time = platform::TimeText();
  try {
    screen_detail::TellCallerOfFailure();
  } catch (...) {
  }
  // The notice is a courtesy; whatever goes wrong while drawing it, the log
  // line is still written and the program still ends.
  try {
    ShowNotice(errorNumber);
  } catch (...) {
  }
  std::string line = "Lintel: ERROR # " + NumberText(errorNumber) + " " + " in Line" + NumberText(stage) +
                     " " + " ON " + date + " AT " + time + "\r\n";
  const bool logged = platform::AppendLine("LINTEL.ERR", line);
  SerialFlush();  // what the caller was sent before the failure still reaches them
  try {
    screen_detail::TellHostOfFailure(errorNumber, stage, logged);
  } catch (...) {
  }
  throw platform::ProgramEnd{0, true};
}

namespace screen_detail {

int ErrorNumberOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::Fault& fault) {
    return fault.number;
  } catch (const std::bad_alloc&) {
    return FaultOutOfMemory;
  } catch (const std::length_error&) {
    return FaultOutOfStringSpace;
  } catch (const std::out_of_range&) {
    return FaultSubscriptOutOfRange;
  } catch (const std::overflow_error&) {
    return FaultOverflow;
  } catch (const std::system_error& e) {
    if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
      return platform::ErrorNumberForErrno(e.code().value());
    return FaultDeviceIoError;
  } catch (...) {
    return FaultIllegalFunctionCall;
  }
}

void ClearLocalScreenForReport() {
  try {
    platform::ConsoleClearAll();
  } catch (...) {
  }
}

}  // namespace screen_detail
