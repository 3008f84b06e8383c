// DOOR32.SYS: the drop file of today's BBS hosts, eleven lines naming the
// connection (its kind and handle) and the caller. The format has no way
// back to the BBS: the door reads it and never writes it.

#include <string>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "dropfile/lines.h"
#include "platform/platform.h"
#include "system/system.h"

namespace {

constexpr int Door32SysLines = 11;

// Line 3, the caller's speed, is both speeds the session knows.
void ReadSpeedLine(const std::string& text) {
  Session.BaudRate = text;
  Session.PortSpeed = text;
}

// Emulation: 0 is plain text; ANSI, Avatar, RIP and the rest all take ANSI
// colour.
void ReadEmulationLine(const std::string& text) {
  bool ansi = TextToInt16(text) != 0;
  Session.AnsiOn = ansi ? -1 : 0;
  Session.ColourOn = ansi ? -1 : 0;
}

std::string NotWritten() { return std::string(); }

using S = SessionRecord;
// Which of the two the caller is on, socket or standard input and output,
// the door decides from the handle itself when it opens the line: hosts do
// not agree on what the type says. Line 4 names the BBS software; nothing
// in the session stands for it.
constexpr LineRow Door32SysTable[] = {
    Int16Line(1, &S::CommType),
    Int32Line(2, &S::CommHandle),
    OddLine(3, ReadSpeedLine, NotWritten),
    OddLine(5, ReadUserRecordLine, NotWritten),
    TextLine(6, &S::UserName),
    TextLine(7, &S::AliasName),
    Int32Line(8, &S::SecurityLevel),
    Int16Line(9, &S::MinutesAllowed),
    OddLine(10, ReadEmulationLine, NotWritten),
    Int16Line(11, &S::NodeNumber),
};

// Line 2 is the caller's connection only when the host really handed it
// over as one. A number the host did not pass (hosts write stale or made-up
// ones for a caller on standard input and output) names no line: the
// caller is on standard input and output. A socket that cannot carry a
// caller (listening, datagram, unconnected) is a host's mistake that no
// line would survive, so it ends the start through the fatal report, with a
// line that tells the sysop which setting to look at.
void JudgeHandle() {
  switch (platform::HandedOverDescriptor(Session.CommHandle)) {
    case platform::HandedOver::Connection:
      return;
    case platform::HandedOver::OtherSocket:
      platform::ConsoleClearAll();
      platform::ConsoleBeep();
      platform::ConsolePutText(19, 20, "DOOR32.SYS names no caller's connection!", 12);
      DelayOrKey(4);
      throw platform::Fault{FaultBadFileNumber};
    case platform::HandedOver::No:
    case platform::HandedOver::NotSocket:
      Session.CommHandle = -1;
      return;
  }
}

}  // namespace

void ReadDoor32Sys() {
  Session.DropFileType = DropDoor32Sys;
  ReadByTable(Door32SysTable, Door32SysLines, StageReadDoor32Sys, Session.DropFile);
  JudgeHandle();
  // A caller is always on the line the file names; what the file does not
  // carry is what a door assumes without it.
  Session.ComPort = 1;
  Session.TimesOn = 1;
  Session.LocalDisplay = -1;
  LogonNow();
}
