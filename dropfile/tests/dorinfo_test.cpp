// DORINFOx.DEF, CALLINFO.BBS and GTUSER.BBS: what each line gives the
// session, and the bytes written back at exit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/door.h"
#include "dropfile/dropfile.h"
#include "dropfile/tests/by_table.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/session_dump.h"

namespace {

// The end is added after the last line too, so the joined text finishes as a text file on disk
// does, and an empty string in the list becomes a blank line of its own.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// The readers and writers take no arguments and work on the one global Session. A test sets fields
// there, runs a reader, checks what it filled in, and then runs the matching writer on the same
// Session. Tests that loop over cases and check Session fields call ResetSession first, so that
// nothing read for one case can satisfy the next.
class TextDropFileTest : public DoorFixture {
 protected:
  // Reads `name` from disk through the configured (upper-cased) path.
  void Read(const std::string& path, void (*reader)()) {
    Session.DropFilePath = path;
    RunNoEnd(reader);
  }
  // Writes back with the given minutes left, as door exit would.
  std::string WrittenBack(const std::string& name, void (*writer)(), int16_t minutesLeft = 42) {
    // Set after the read and before the writer runs. This is the number that turns up as 42 in the
    // minutes line of the expected files, whatever the file held when it was read.
    Session.MinutesLeft = minutesLeft;
    RunNoEnd(writer);
    return ReadFile(name);
  }
  // Callers match this with rfind(start, 0) == 0, a starts-with test, so the rest of the report
  // after "ON " is left unchecked.
  std::string ReportStart(int number, int stage) {
    return "Lintel: ERROR # " + NumberText(number) + "  in Line" + NumberText(stage) + "  ON ";
  }
};

// ---------------------------------------------------------------------------
// DORINFOx.DEF

TEST_F(TextDropFileTest, DorinfoFromTheField) {
  // onDisk is the name the file really has, and path is the name the reader is given. They differ
  // in the second case, where the writer must also find the lower-case file again, because the
  // bytes are read back from onDisk.
  struct {
    const char* fixture;
    const char* onDisk;
    const char* path;
    std::function<void()> check;
    std::string writtenBack;
  } cases[] = {
      {"DORINFO/DORINFO1.DEF-jezebel", "DORINFO1.DEF", "DORINFO1.DEF",
       [] {
         EXPECT_EQ(Session.DropBbsName, "Planet Zod");
         EXPECT_EQ(Session.DropSysopFirstName, "Brian");
         EXPECT_EQ(Session.DropSysopLastName, "Schulteis");
         EXPECT_EQ(Session.ComPortName, "COM2");
         EXPECT_EQ(Session.ComPort, 2);
         EXPECT_EQ(Session.LocalMode, 0);
         EXPECT_EQ(Session.IsSysop, 0);
         EXPECT_EQ(Session.BaudRate, "38400");
         EXPECT_EQ(Session.PortSpeed, "38400");
         EXPECT_EQ(Session.DoorSysLine40, "0");
         EXPECT_EQ(Session.UserName, "Jason Kessler");
         EXPECT_EQ(Session.Location, "Port Orchard, WA");
         EXPECT_EQ(Session.ColourOn, -1);
         EXPECT_EQ(Session.SecurityLevel, 10);
         EXPECT_EQ(Session.MinutesAllowed, 60);
         // The node is not a line of the file. It comes from the digit in the name, so
         // DORINFO1.DEF is node 1.
         EXPECT_EQ(Session.NodeNumber, 1);
       },
       "Planet Zod\r\nBrian\r\nSchulteis\r\nCOM2\r\n38400 BAUD,N,8,1\r\n0\r\nJason\r\nKessler\r\n"
       "Port Orchard, WA\r\n1\r\n 10\r\n 42\r\n"},
      // A door toolkit's sample: LF line ends, a lower-case name on disk and
      // "COM0" for a local session.
      {"DORINFO/opendoors62-DORINFO1.DEF", "dorinfo1.def", "DORINFO1.DEF",
       [] {
         // Port 0 makes the session local and BaudRate becomes "LOCAL", but that word does not
         // reach the file: the speed line goes back as "0 BAUD,N,8,1". The LF line ends also stay
         // as they were read.
         EXPECT_EQ(Session.ComPort, 0);
         EXPECT_EQ(Session.LocalMode, 1);
         EXPECT_EQ(Session.IsSysop, 1);
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.UserName, "TEST USER");
       },
       "TEST BBS\nTHE\nSYSOP\nCOM0\n0 BAUD,N,8,1\n0\nTEST\nUSER\nUNKNOWN LOCATION\n1\n 10\n 42\n"},
      // Cut after line 8: a port of "1" has no number after "COM".
      {"DORINFO/esterian-v15-DORINFO1.DEF", "DORINFO1.DEF", "DORINFO1.DEF",
       [] {
         EXPECT_EQ(Session.LocalMode, 1);
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.UserName, "0 0");
         EXPECT_EQ(Session.Location, "");
         EXPECT_EQ(Session.SecurityLevel, 0);
       },
       "Enigma BBS\r\nSysop\r\nUser\r\nCOM0\r\n1\r\n0\r\n0\r\n0\r\n\r\n\r\n 0\r\n 42\r\n"},
  };
  for (auto& c : cases) {
    ResetSession();
    // Both spellings go, because a file left by the case before could otherwise be found in place
    // of the one under test.
    std::remove("DORINFO1.DEF");
    std::remove("dorinfo1.def");
    WriteFile(c.onDisk, ReadFile(FixturePath(std::string("dropfiles/") + c.fixture)));
    Read(c.path, ReadFormat<DropDorinfoDef>);
    EXPECT_EQ(Session.DropFileType, DropDorinfoDef);
    // None of the twelve lines carries a call count, a last call date or a logon time, so these
    // values are the same for each of the three files.
    EXPECT_EQ(Session.TimesOn, 1);
    EXPECT_EQ(Session.LastCallDate, "01-01-80");
    EXPECT_EQ(Session.LogonTime, "10:00");
    EXPECT_EQ(Session.LocalDisplay, -1);
    c.check();
    EXPECT_EQ(Escaped(WrittenBack(c.onDisk, WriteFormat<DropDorinfoDef>)), Escaped(c.writtenBack))
        << c.fixture;
  }
}

// The rules for odd lines: how blanks are trimmed, when a port counts as one, what a short speed
// line gives, and how the node follows from the file name.
TEST_F(TextDropFileTest, DorinfoEdgeCases) {
  struct {
    std::vector<std::string> lines;
    const char* path;
    std::function<void()> check;
    std::string writtenBack;  // empty: the lines as read, 11 and 12 as numbers
  } cases[] = {
      // Blank-padded lines, "COM1:" style port, first name only, node 3,
      // no colour, a FOSSIL line, a line of the BBS's own after it.
      {{"  My BBS ", "Sam", "Sysop", "COM1:", "2400 BAUD,N,8,1", "1", "  JOHN  ", "", "Town", " 0 ", "20",
        "30", "FOSSIL", "EXTRA"},
       "DORINFO3.DEF",
       [] {
         EXPECT_EQ(Session.DropBbsName, "My BBS");
         // The colon after the digit does not spoil the port number, and the text "COM1:" is
         // written back with it.
         EXPECT_EQ(Session.ComPort, 1);
         EXPECT_EQ(Session.BaudRate, "2400");
         EXPECT_EQ(Session.FirstName, "JOHN");
         EXPECT_EQ(Session.LastName, "");
         // First name, one blank, last name: with an empty last name the blank stays at the end.
         EXPECT_EQ(Session.UserName, "JOHN ");
         EXPECT_EQ(Session.GraphicsMode, "0");
         EXPECT_EQ(Session.ColourOn, 0);
         EXPECT_EQ(Session.NodeNumber, 3);
         EXPECT_EQ(Session.FossilText, "FOSSIL");
       },
       "My BBS\r\nSam\r\nSysop\r\nCOM1:\r\n2400 BAUD,N,8,1\r\n1\r\nJOHN\r\n\r\nTown\r\n0\r\n 20\r\n "
       "42\r\nFOSSIL\r\nEXTRA\r\n"},
      // A speed line without a blank leaves the speed empty for a remote port;
      // a name without a digit is node 1.
      {{"B", "S", "Y", "COM2", "9600", "0", "ANN", "LEE", "X", "2", "5", "6"},
       "DORINFO.DEF",
       [] {
         // An empty speed does not make the call local. LocalMode stays 0 because COM2 is a valid
         // port, and the port is what decides here.
         EXPECT_EQ(Session.BaudRate, "");
         EXPECT_EQ(Session.PortSpeed, "");
         EXPECT_EQ(Session.LocalMode, 0);
         EXPECT_EQ(Session.NodeNumber, 1);
         EXPECT_EQ(Session.UserName, "ANN LEE");
       },
       "B\r\nS\r\nY\r\nCOM2\r\n9600\r\n0\r\nANN\r\nLEE\r\nX\r\n2\r\n 5\r\n 42\r\n"},
      // Port 16 is no port: local, and written back as COM0.
      {{"B", "S", "Y", "COM16", "9600 BAUD", "0", "ANN", "LEE", "X", "2", "5", "6"},
       "DORINFO2.DEF",
       [] {
         // The port number is checked against a range, not just read. "9600 BAUD" has a good speed
         // before its blank, yet BaudRate is "LOCAL" because there is no port to use it on.
         EXPECT_EQ(Session.ComPort, 0);
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.NodeNumber, 2);
       },
       "B\r\nS\r\nY\r\nCOM0\r\n9600 BAUD\r\n0\r\nANN\r\nLEE\r\nX\r\n2\r\n 5\r\n 42\r\n"},
  };
  for (auto& c : cases) {
    ResetSession();
    std::string name = c.path;
    WriteFile(name, Joined(c.lines));
    Read(c.path, ReadFormat<DropDorinfoDef>);
    c.check();
    EXPECT_EQ(Escaped(WrittenBack(name, WriteFormat<DropDorinfoDef>)), Escaped(c.writtenBack)) << c.path;
  }
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

const std::vector<std::string> kCallinfo = {
    "MARY SMITH",
    "3",
    "Boston, MA",
    "110",
    "60",
    "COLOR",
    "PASS",
    "17",
    "12",
    "L10",
    "14:05 stamp",
    "1,2,3",
    "4",
    "2048",
    "300",
    "16",
    "617-555-0100",
    "03/14/95 14:20",
    "N",
    "Z",
    "03/13/95",
    "42",
    "24",
    "L24",
    "5",
    "9",
    "L27",
    "L28",
    "COM2",
    "07/04/76",
    "38400",
    "L32",
    "MNP/V42",
    "L34",
    "3",
    "L36",
};

// The values in kCallinfo are mostly distinct and unused lines are named after their number, so a
// reader that is off by one line shows up in the golden session.
TEST_F(TextDropFileTest, CallinfoEveryLine) {
  WriteFile("CALLINFO.BBS", Joined(kCallinfo));
  Read("CALLINFO.BBS", ReadFormat<DropCallinfoBbs>);
  ExpectGoldenSession("dropfile/tests/golden/callinfo-every-line.session");
  // Written back line for line; only the minutes left change.
  std::vector<std::string> expected = kCallinfo;
  expected[4] = "42";
  EXPECT_EQ(Escaped(WrittenBack("CALLINFO.BBS", WriteFormat<DropCallinfoBbs>)), Escaped(Joined(expected)));
}

TEST_F(TextDropFileTest, CallinfoEdgeCases) {
  struct {
    const char* name;
    // Line numbers count from 1, as in the format. Each case starts from a fresh copy of
    // kCallinfo, so changes do not add up from case to case.
    std::vector<std::string> lines;  // changes to kCallinfo: "line=text"; "cut=n" keeps n lines
    std::function<void()> check;
    std::vector<std::string> writtenChanges;  // lines of the file written back that differ from what was read
  } cases[] = {
      {"speed code 5 is local",
       {"2=5"},
       [] {
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.LocalMode, 1);
       },
       {}},
      {"an unknown code stays", {"2=6"}, [] { EXPECT_EQ(Session.BaudRate, "6"); }, {}},
      {"speed as text", {"2=14400"}, [] { EXPECT_EQ(Session.BaudRate, "14400"); }, {}},
      {"line 28 LOCAL in any case",
       {"28=local"},
       [] {
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.LocalMode, 1);
       },
       {"2=5"}},
      {"no port is local",
       {"29=COM0"},
       [] {
         EXPECT_EQ(Session.ComPort, 0);
         EXPECT_EQ(Session.BaudRate, "LOCAL");
       },
       {"2=5"}},
      {"no MNP, user 1",
       {"33=V42BIS", "8=1", "6=MONO", "35=0"},
       [] {
         EXPECT_EQ(Session.ErrorCorrecting, 0);
         EXPECT_EQ(Session.IsSysop, 1);
         EXPECT_EQ(Session.ColourOn, 0);
         EXPECT_EQ(Session.NodeNumber, 1);
       },
       {"35=1"}},
      {"30 lines",
       {"cut=30"},
       [] {
         EXPECT_EQ(Session.NodeNumber, 1);
         EXPECT_EQ(Session.PortSpeed, "");
         EXPECT_EQ(Session.ErrorCorrecting, 0);
       },
       {"31=", "32=", "33=", "34=", "35=1", "36="}},
  };
  for (auto& c : cases) {
    ResetSession();
    std::vector<std::string> lines = kCallinfo;
    for (const std::string& change : c.lines) {
      size_t eq = change.find('=');
      // Tested before the general form, since "cut=30" also contains an equals sign and its left
      // side is no line number for stoul.
      if (change.rfind("cut=", 0) == 0) {
        lines.resize(std::stoul(change.substr(4)));
      } else {
        lines[std::stoul(change.substr(0, eq)) - 1] = change.substr(eq + 1);
      }
    }
    WriteFile("CALLINFO.BBS", Joined(lines));
    Read("CALLINFO.BBS", ReadFormat<DropCallinfoBbs>);
    c.check();
    lines.resize(36);
    lines[4] = "42";
    // Applied last, on top of the lines as read and the new minutes, so a case can override either
    // of them.
    for (const std::string& change : c.writtenChanges) {
      size_t eq = change.find('=');
      lines[std::stoul(change.substr(0, eq)) - 1] = change.substr(eq + 1);
    }
    EXPECT_EQ(Escaped(WrittenBack("CALLINFO.BBS", WriteFormat<DropCallinfoBbs>)), Escaped(Joined(lines)))
        << c.name;
  }
}

TEST_F(TextDropFileTest, CallinfoOfThreeLinesWithLfEnds) {
  WriteFile("callinfo.bbs", "ANN LEE\n0\nRome\n");
  // Set before the read, because the reader takes the logon time from the clock when the file has
  // none.
  clock.Set({2026, 12, 22, 9, 30, 0, 0});
  Read("CALLINFO.BBS", ReadFormat<DropCallinfoBbs>);
  EXPECT_EQ(Session.UserName, "ANN LEE");
  EXPECT_EQ(Session.BaudRate, "LOCAL");  // no port on line 29: code 0 gives way
  EXPECT_EQ(Session.Location, "Rome");
  EXPECT_EQ(Session.MinutesAllowed, 0);
  EXPECT_EQ(Session.LocalMode, 1);
  // No logon stamp: time is counted from now.
  EXPECT_EQ(Session.LogonTime, "09:30");
  // Minutes since midnight: 9 * 60 + 30 = 570.
  EXPECT_EQ(Session.LogonMinute, 570);
  std::string expected =
      "ANN LEE\n5\nRome\n0\n42\n\n\n0\n0\n\n\n\n0\n0\n0\n0\n\n\n\n\n\n0\n0\n\n0\n0\n\n\n\n\n\n\n\n\n1\n\n";
  EXPECT_EQ(Escaped(WrittenBack("callinfo.bbs", WriteFormat<DropCallinfoBbs>)), Escaped(expected));
}

// ---------------------------------------------------------------------------
// GTUSER.BBS

TEST_F(TextDropFileTest, GtuserFields) {
  struct {
    const char* line;
    // The level is one character, counted z = 1 up to a = 26, Z = 27 up to A = 52, 9 = 53 up to 0
    // = 62, and # = 63. The cases sit on the ends of these runs.
    int level;
    const char* first;
    // A last name of ";" reads as a single blank, so the full name in that case is "JOHN" followed
    // by two blanks.
    const char* last;
    const char* baud;
    // "19200,9600" holds the port speed before the comma and the caller's speed after it. Without
    // a comma the port speed stays empty.
    const char* portSpeed;
    // The minutes are the smaller of the two limits less the time since logon. At 14:10 a line
    // with 60, 45 and 14:00 gives 45 - 10 = 35. With 2, 3 and 14:20 the time since logon is -10,
    // which gives 2 + 10 = 12.
    int colour, sysop, minutes;
  } cases[] = {
      {"A JOHN SMITH X 2400 ANSI 03-14-95 60 45 14:00", 52, "JOHN", "SMITH", "2400", "", -1, 0, 35},
      {"0 JOHN ; SY 19200,9600 TTY 03-14-95 30 45 14:00", 62, "JOHN", " ", "9600", "19200", 0, 1, 20},
      {"# ANN LEE X LOCAL ANSI 01-01-26 50 90 13:50", 63, "ANN", "LEE", "LOCAL", "", -1, 0, 30},
      // A logon after the clock (a call from before midnight) adds minutes.
      {"z A B C 300 ANSI 1 2 3 14:20", 1, "A", "B", "300", "", -1, 0, 12},
      {"Z A B C 300 ANSI 1 2 3 14:20", 27, "A", "B", "300", "", -1, 0, 12},
      {"9 A B C 300 ANSI 1 2 3 14:20", 53, "A", "B", "300", "", -1, 0, 12},
  };
  for (auto& c : cases) {
    ResetSession();
    // Every expected minute count is worked out from this 14:10, so the clock must be set before
    // the line is read.
    clock.Set({2026, 12, 22, 14, 10, 0, 0});
    WriteFile("GTUSER.BBS", std::string(c.line) + "\r\n");
    Read("GTUSER.BBS", ReadFormat<DropGtuserBbs>);
    EXPECT_EQ(Session.DropFileType, DropGtuserBbs);
    EXPECT_EQ(Session.SecurityLevel, c.level) << c.line;
    EXPECT_EQ(Session.FirstName, c.first) << c.line;
    EXPECT_EQ(Session.LastName, c.last) << c.line;
    EXPECT_EQ(Session.UserName, std::string(c.first) + " " + c.last) << c.line;
    EXPECT_EQ(Session.BaudRate, c.baud) << c.line;
    EXPECT_EQ(Session.PortSpeed, c.portSpeed) << c.line;
    EXPECT_EQ(Session.ColourOn, c.colour) << c.line;
    EXPECT_EQ(Session.IsSysop, c.sysop) << c.line;
    EXPECT_EQ(Session.MinutesAllowed, c.minutes) << c.line;
    EXPECT_EQ(Session.LocalMode, std::string(c.baud) == "LOCAL" ? 1 : 0) << c.line;
    EXPECT_EQ(Session.LocalDisplay, -1);
  }
  // Session still holds the last case. The date is taken as plain text, so even "1" comes through
  // unchanged.
  EXPECT_EQ(Session.LastCallDate, "1");
  EXPECT_EQ(Session.LogonTime, "14:20");
}

// Each text has too few blanks to split into the ten fields. The reader must end the run with a
// report, not go on with half a session.
TEST_F(TextDropFileTest, GtuserLineWithoutItsBlanksIsAFatalReport) {
  for (const char* text : {"A JOHN SMITH X 2400 ANSI 03-14-95 60", "", "A JOHN SMITH X 2400 ANSI 0"}) {
    // Removed for each text, so that a report left by the one before cannot pass the check.
    std::remove("LINTEL.ERR");
    WriteFile("GTUSER.BBS", text);
    Session.DropFilePath = "GTUSER.BBS";
    EXPECT_EQ(RunToEnd(ReadFormat<DropGtuserBbs>), 0) << text;
    EXPECT_EQ(ReadFile("LINTEL.ERR").rfind(ReportStart(5, 45), 0), 0u) << ReadFile("LINTEL.ERR");
  }
}

TEST_F(TextDropFileTest, MissingFilesEndInTheOpenTestsReport) {
  struct {
    void (*reader)();
    const char* path;
    // The stage in the report, which tells the readers apart. The error number is 53 for all
    // three.
    int code;
  } cases[] = {{ReadFormat<DropDorinfoDef>, "DORINFO1.DEF", 40},
               {ReadFormat<DropCallinfoBbs>, "CALLINFO.BBS", 20},
               {ReadFormat<DropGtuserBbs>, "GTUSER.BBS", 45}};
  for (auto& c : cases) {
    std::remove("LINTEL.ERR");
    Session.DropFilePath = c.path;
    EXPECT_EQ(RunToEnd(c.reader), 0);
    EXPECT_EQ(ReadFile("LINTEL.ERR").rfind(ReportStart(53, c.code), 0), 0u) << ReadFile("LINTEL.ERR");
    // Opening a missing file must not leave an empty one behind under that name.
    EXPECT_FALSE(Exists(c.path));
  }
}

TEST_F(TextDropFileTest, GtuserTakesPortAndNodeFromTheConfiguration) {
  struct {
    const char* extra;
    int port, node;
  } cases[] = {{"", 1, 1}, {"2\r\n", 2, 1}, {"3\r\n4\r\n", 3, 4}, {"0\r\n-2\r\n", 1, 1}};
  for (auto& c : cases) {
    ResetSession();
    clock.Set({2026, 12, 22, 14, 10, 0, 0});
    WriteFile("GTUSER.BBS", "A JOHN SMITH X 2400 ANSI 03-14-95 60 45 14:00\r\n");
    WriteFile("DOOR.CFG", std::string("GTUSER.BBS\r\nTest BBS\r\nJane\r\nSysop\r\n") + c.extra);
    Session.CommandLine = "DOOR.CFG";
    // The whole start is run here and not just the reader, since it is the start that reads
    // DOOR.CFG.
    RunNoEnd(DoorStart);
    EXPECT_EQ(Session.ComPort, c.port) << c.extra;
    EXPECT_EQ(Session.NodeNumber, c.node) << c.extra;
    // Closes the port before the next case starts the door again on another one.
    SerialClose();
  }
}

}  // namespace
