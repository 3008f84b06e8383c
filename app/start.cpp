// Program start: the maintenance-mode test, the door start, the caller's
// registration and the way into the main menu.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "app/app.h"
#include "app/maint.h"
#include "door/door.h"
#include "platform/platform.h"

bool OwnProfileRule = false;
const char* const QuilloryVersion = QUILLORY_VERSION;

void RegisterCaller() {
  OpenDataFile(DataFile::LastSeen);
  FindLastSeen();
  if (FoundFlag != "T") {
    LastSeen.UserName = Session.UserName.substr(0, 40);
    LastSeen.DayNumber = 0;
    // Two nodes starting for the same new caller must add one record, so
    // the look-up is made again under the file's lock before the append.
    AppendLastSeenOnce();
  }
  CloseDataFile();
}

namespace {

// The command tail as the door reads it: leading blanks removed, a-z upper-
// cased, trailing blanks kept.
std::string CommandTail(const std::string& tail) {
  size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : UpperCase(tail.substr(start));
}

}  // namespace

int QuilloryMain(const std::string& tail) {
  int code = 0;
  try {
    Session.DoorName = "Tovaro's Quillory ";
    Session.DoorVersion = QuilloryVersion;
    std::string cmd = CommandTail(tail);
    if (cmd == "MAINT" || cmd == "USER" || cmd == "ADD") {
      // The sysop's maintenance modes run without the door, on the local
      // console; the typed line may also come from a script's pipe.
      platform::ConsoleAttach(STDIN_FILENO, STDOUT_FILENO);
      platform::KeyboardAttach(STDIN_FILENO);
      struct Detach {
        ~Detach() { platform::KeyboardDetach(); }
      } detach;
      if (cmd == "MAINT") PackProfiles();
      if (cmd == "USER") RemovePersonProfiles();
      AddAdultName();
    }
    Session.CommandLine = cmd;
    OwnProfileRule = CommandLineHas("*");
    // In a "/FD" session standard input and output are the caller's
    // connection, not the sysop's terminal.
    if (!CommandLineHas("/FD")) AttachLocalConsole();
    platform::ConsoleClearAll();
    DoorStart();
    FlushInput(0);
    DetectGraphics();
    if (Session.AnsiOn != 0) Session.ColourOn = -1;
    WithApplicationTrap([] {
      ClearScreen(0);
      RegisterCaller();
      MessageNewLine = 1;
      MainMenu();
    });
  } catch (const platform::ProgramEnd& end) {
    code = end.code;
    if (end.failed) {
      LogSessionEnd("fatal error");
      // A BBS takes any code but 0 as a failed door and may act on it, so
      // a host has to ask for the failure to show.
      if (HostGiven.exitStatus) code = 1;
    }
  } catch (const platform::Fault& fault) {
    // Only a failure before the door and its traps are running gets here.
    // It ends without the fatal report.
    platform::ConsoleRestore();
    std::fprintf(stderr, "quillory: stopped by error %d (%s)\n", fault.number,
                 ErrorText(fault.number).c_str());
    return HostGiven.exitStatus ? 1 : 0;
  } catch (const std::exception& e) {
    platform::ConsoleRestore();
    std::fprintf(stderr, "quillory: stopped: %s\n", e.what());
    return HostGiven.exitStatus ? 1 : 0;
  } catch (...) {
    platform::ConsoleRestore();
    std::fprintf(stderr, "quillory: stopped by an unexpected failure\n");
    return HostGiven.exitStatus ? 1 : 0;
  }
  platform::ConsoleRestore();
  return code;
}

void ResetApp() {
  CloseDataFile();
  RecordNumber = 0;
  RecordCount = 0;
  FoundFlag.clear();
  Profile = ProfileRecord{};
  LastSeen = LastSeenRecord{};
  DayNumber = 0;
  DateMonth = DateDay = DateYear = 0;
  MessageText.clear();
  MessageColour = 0;
  MessageBack = 0;
  MessageRow = 0;
  MessageCol = 0;
  MessageNewLine = 1;
  AnswerMax = 1;
  OwnProfileRule = false;
}
