// DOOR32.SYS: the drop file of today's BBS hosts, eleven lines naming the
// connection (its kind and handle) and the caller. The format has no way
// back to the BBS: the door reads it and never writes it.

#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "platform/platform.h"

namespace {

// Code the open test reports a missing file with, and the stage of the
// reader's trap.
constexpr int Door32SysReaderCode = 32;
constexpr int ReadDoor32SysStage = 32;

constexpr size_t Door32SysLines = 11;

void ReadDoor32SysBody() {
  Session.DropFileType = DropDoor32Sys;
  CheckDropFile(Session.DropFilePath, Door32SysReaderCode);
  const std::vector<std::string> lines =
      platform::ReadLines(platform::ResolvePath(Session.DropFilePath), Door32SysLines);
  auto line = [&lines](size_t n) { return n <= lines.size() ? Trim(lines[n - 1]) : std::string(); };

  // Which of the two the caller is on, socket or standard input and output,
  // the door decides from the handle itself when it opens the line: hosts
  // do not agree on what the type says.
  Session.CommType = TextToInt16(line(1));
  Session.CommHandle = TextToInt32(line(2));
  Session.BaudRate = line(3);
  Session.PortSpeed = line(3);
  // Line 4 names the BBS software; nothing in the session stands for it.
  Session.UserRecordNumber = TextToInt16(line(5));
  Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
  Session.UserName = line(6);
  Session.AliasName = line(7);
  Session.SecurityLevel = TextToInt32(line(8));
  Session.MinutesAllowed = TextToInt16(line(9));
  // Emulation: 0 is plain text; ANSI, Avatar, RIP and the rest all take
  // ANSI colour.
  bool ansi = TextToInt16(line(10)) != 0;
  Session.AnsiOn = ansi ? -1 : 0;
  Session.ColourOn = ansi ? -1 : 0;
  Session.NodeNumber = TextToInt16(line(11));

  // A caller is always on the line this file names.
  Session.ComPort = 1;
  Session.TimesOn = 1;
  Session.LocalDisplay = -1;
  Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
}

}  // namespace

void ReadDoor32Sys() { ReaderErrorTrap(ReadDoor32SysStage, ReadDoor32SysBody); }
