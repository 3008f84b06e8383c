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
#include "session/session.h"
#include "system/system.h"

std::string ErrorText(int errorNumber) {
  switch (errorNumber) {
    case 1:
      return "NEXT without FOR";
    case 2:
      return "Syntax Error";
    case 3:
      return "RETURN without GOSUB";
    case 4:
      return "Out of DATA";
    case 5:
      return "Illegal Function Call";
    case 6:
      return "Overflow";
    case 7:
      return "Out of Memory";
    case 9:
      return "Subscript out of range";
    case 10:
      return "Duplicate Definition";
    case 11:
      return "Division by Zero";
    case 13:
      return "Type Mismatch";
    case 14:
      return "Out of String Space";
    case 24:
      return "Device Timeout";
    case 26:
      return "FOR without NEXT";
    case 29:
      return "WHILE without WEND";
    case 30:
      return "WEND without WHILE";
    case 50:
      return "FIELD overflow";
    case 52:
      return "Bad File Number";
    case 53:
      return "File not found";
    case 54:
      return "Bad File Mode";
    case 55:
      return "File already OPEN";
    case 57:
      return "Device I/O Error";
    case 58:
      return "File Already Exists";
    case 61:
      return "Disk Full";
    case 62:
      return "Input Past End";
    case 63:
      return "Bad record number";
    case 64:
      return "Bad file name";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Undefined error";
  }
}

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
  try {
    screen_detail::TellHostOfFailure(errorNumber, stage, logged);
  } catch (...) {
  }
  throw platform::ProgramEnd{0, true};
}

namespace screen_detail {

int ErrorNumberOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const platform::Fault& fault) {
    return fault.number;
  } catch (const std::bad_alloc&) {
    return 7;  // Out of Memory
  } catch (const std::length_error&) {
    return 14;  // Out of String Space
  } catch (const std::out_of_range&) {
    return 9;  // Subscript out of range
  } catch (const std::overflow_error&) {
    return 6;  // Overflow
  } catch (const std::system_error& e) {
    if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
      return platform::ErrorNumberForErrno(e.code().value());
    return 57;  // Device I/O Error
  } catch (...) {
    return 5;  // Illegal Function Call
  }
}

void ClearLocalScreenForReport() {
  try {
    platform::ConsoleClearAll();
  } catch (...) {
  }
}

}  // namespace screen_detail
