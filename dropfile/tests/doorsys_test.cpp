/*
 * Checks that DOOR.SYS, and a USERINFO.DAT laid over it, are read into the session and written
 * back without losing what the BBS put there. The tests put a file in the current directory, point
 * Session.DropFilePath at it and run the reader, then look at the global Session or run the writer
 * and compare the file. A read comes before a write, because the writer goes by the line count and
 * line end the reader left in Session.DropFile. Session outlives a case, so the loops over case
 * tables reset it where one read would colour the next. Failures show as an ended program and a
 * numbered report in LINTEL.ERR.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "door/door.h"
#include "dropfile/dropfile.h"
#include "dropfile/tests/by_table.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/session_dump.h"

namespace {

namespace fs = std::filesystem;

// A full DOOR.SYS with a distinct value on every line.
const std::vector<std::string> kDoorSys = {
    "COM2:",
    "19200",
    "8",
    "3",
    "38400",
    "Y",
    "N",
    "Y",
    "N",
    "JANE Q MEMBER",
    "Springfield, IL",
    "217-555-0101",
    "217-555-0102",
    "SECRET",
    "110",
    "42",
    "03/14/95",
    "5400",
    "90",
    "gr",
    "24",
    "N",
    "1,2,3",
    "7",
    "12/31/99",
    "17",
    "Z",
    "12",
    "34",
    "56",
    "2048",
    "07/04/76",
    "C:\\BBS\\",
    "C:\\BBS\\GEN\\",
    "Sam Sysop",
    "Janie",
    "02:30",
    "Y",
    "Y",
    "N",
    "11",
    "5",
    "03/13/95",
    "09:15",
    "18:40",
    "20",
    "2",
    "300",
    "4000",
    "Likes doors",
    "9",
    "77",
};

// The last line gets its end too, so "a" and "b" with "\n" give "a\nb\n", the shape a finished
// drop file has. No lines give an empty string.
std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// Undoes Joined: an end at the very end of the content adds no empty last line, while empty lines
// in between are kept. "a\r\n\r\nb" gives "a", "" and "b", the last taken although no end follows
// it. The end must not be empty, or pos would stop advancing.
std::vector<std::string> SplitLines(const std::string& content, const std::string& end) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t next = content.find(end, pos);
    if (next == std::string::npos) {
      lines.push_back(content.substr(pos));
      break;
    }
    lines.push_back(content.substr(pos, next - pos));
    pos = next + end.size();
  }
  return lines;
}

// Stands for a BBS that writes a shorter file. n may be at most the 52 lines of kDoorSys, as
// nothing checks it here.
std::vector<std::string> FirstLines(size_t n) {
  return {kDoorSys.begin(), kDoorSys.begin() + static_cast<std::ptrdiff_t>(n)};
}

class DoorSysTest : public DoorFixture {
 protected:
  // Writes the lines as the BBS would and reads them the way DoorStart does:
  // the configured path upper-cased.
  void ReadLinesAsDoorSys(const std::vector<std::string>& lines, const std::string& end = "\r\n",
                          const std::string& name = "DOOR.SYS") {
    // The file may go by another spelling than the path set next, as with "door.sys"; the reader
    // then has to find it whatever its case.
    WriteFile(name, Joined(lines, end));
    Session.DropFilePath = "DOOR.SYS";
    RunNoEnd([] { ReadFormat<DropDoorSys>(); });
  }
  std::string LintelErr() { return ReadFile("LINTEL.ERR"); }
  // The start of the log line of a fatal report on the fixture's date.
  static std::string ReportLine(int number, int stage) {
    return "Lintel: ERROR # " + NumberText(number) + "  in Line" + NumberText(stage) + "  ON 12-22-2026 AT ";
  }
};

TEST_F(DoorSysTest, EveryLineGoesToItsField) {
  ReadLinesAsDoorSys(kDoorSys);
  ExpectGoldenSession("dropfile/tests/golden/doorsys-every-line.session");
}

// Blanks inside a number are skipped, so " 1 10 " is 110; reading stops at the first other
// character, so "42abc" is 42; with no leading digits, "abc" is 0.
TEST_F(DoorSysTest, LinesAreTrimmedAndNumbersReadAsTheirLeadingNumber) {
  auto lines = kDoorSys;
  lines[9] = "   JANE Q MEMBER   ";
  lines[14] = " 1 10 ";
  lines[15] = "42abc";
  lines[20] = "abc";
  ReadLinesAsDoorSys(lines);
  EXPECT_EQ(Session.UserName, "JANE Q MEMBER");
  EXPECT_EQ(Session.SecurityLevel, 110);
  EXPECT_EQ(Session.TimesOn, 42);
  EXPECT_EQ(Session.PageLength, 0);
}

TEST_F(DoorSysTest, PortOnLineOneDecidesLocalOrRemote) {
  struct {
    const char* line1;
    const char* portName;
    int port;
    int localMode;
    const char* baud;
  } cases[] = {
      {"LOCAL", "COM0:", 0, 1, "LOCAL"},    {"local", "COM0:", 0, 1, "LOCAL"},
      {"COM0:", "COM0:", 0, 1, "LOCAL"},    {"COM1:", "COM1:", 1, 0, "19200"},
      {"COM10:", "COM10:", 10, 0, "19200"}, {"COM15:", "COM15:", 15, 0, "19200"},
      {"COM16:", "COM16:", 0, 1, "LOCAL"},  {"", "", 0, 1, "LOCAL"},
  };
  for (const auto& c : cases) {
    ResetSession();
    auto lines = kDoorSys;
    lines[0] = c.line1;
    ReadLinesAsDoorSys(lines);
    EXPECT_EQ(Session.ComPortName, c.portName) << c.line1;
    EXPECT_EQ(Session.ComPort, c.port) << c.line1;
    EXPECT_EQ(Session.LocalMode, c.localMode) << c.line1;
    EXPECT_EQ(Session.BaudRate, c.baud) << c.line1;
    EXPECT_EQ(Session.DoorSysBaudLine, "19200") << c.line1;
    RunNoEnd([] { WriteFormat<DropDoorSys>(); });
    auto written = SplitLines(ReadFile("DOOR.SYS"), "\r\n");
    EXPECT_EQ(written[0], c.portName) << c.line1;
    EXPECT_EQ(written[1], "19200") << c.line1;
  }
}

// One line of the full file is changed per case, so whatever the check sees comes from that line's
// conversion.
TEST_F(DoorSysTest, ConvertedFields) {
  struct {
    size_t line;  // 1-based
    const char* text;
    std::function<void()> check;
  } cases[] = {
      {17, "03/14/95", [] { EXPECT_EQ(Session.LastCallDate, "03-14-95"); }},
      {17, "01-01-1971", [] { EXPECT_EQ(Session.LastCallDate, "01-01-71"); }},
      {20, "rip",
       [] {
         EXPECT_EQ(Session.GraphicsMode, "RIP");
         // -1 is true here. Graphics text is upper-cased before it is judged, so "rip" turns
         // colour on, while "NG" and "Color" further down leave it off.
         EXPECT_EQ(Session.ColourOn, -1);
       }},
      {20, "NG",
       [] {
         EXPECT_EQ(Session.GraphicsMode, "NG");
         EXPECT_EQ(Session.ColourOn, 0);
       }},
      {20, "Color", [] { EXPECT_EQ(Session.ColourOn, 0); }},
      {26, "1",
       [] {
         EXPECT_EQ(Session.UserRecordNumber, 1);
         // Record number 1 marks the sysop; the 17 in kDoorSys and the 40000 of a later test do
         // not.
         EXPECT_EQ(Session.IsSysop, 1);
       }},
      {38, "N", [] { EXPECT_EQ(Session.ErrorCorrecting, 0); }},
      {6, "y", [] { EXPECT_EQ(Session.LocalDisplay, 0); }},
      {44, "4:59 pm",
       [] {
         EXPECT_EQ(Session.LogonTime, "4:59 pm");
         // The text is kept as read, but the minute of the day comes from the hour alone in this
         // form: 4 * 60 = 240, with neither the 59 nor the "pm" counted.
         EXPECT_EQ(Session.LogonMinute, 240);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + c.text + "\"");
    ResetSession();
    auto lines = kDoorSys;
    lines[c.line - 1] = c.text;
    ReadLinesAsDoorSys(lines);
    c.check();
  }
}

TEST_F(DoorSysTest, ShortFileLeavesTheRestEmptyAndLogsOnNow) {
  ReadLinesAsDoorSys(FirstLines(43));
  EXPECT_EQ(Session.LastFileScanDate, "03/13/95");
  EXPECT_EQ(Session.LogonTime, "10:00");
  EXPECT_EQ(Session.LogonMinute, 600);
  EXPECT_EQ(Session.LastCallTime, "");
  EXPECT_EQ(Session.MessagesLeft, 0);
  EXPECT_EQ(Session.DropFile.lineCount, 43);
}

TEST_F(DoorSysTest, LowerCaseFileOfALinuxBbsIsReadAndWrittenInPlace) {
  ReadLinesAsDoorSys(kDoorSys, "\n", "door.sys");
  EXPECT_EQ(Session.UserName, "JANE Q MEMBER");
  Session.MinutesLeft = 5;
  RunNoEnd([] { WriteFormat<DropDoorSys>(); });
  // A second file in upper case would leave the BBS reading its own door.sys with the old minutes.
  EXPECT_FALSE(Exists("DOOR.SYS"));
  EXPECT_EQ(SplitLines(ReadFile("door.sys"), "\n")[18], "5");
}

// The written file, line by line, against the lines read with the changes
// the conversions make.
TEST_F(DoorSysTest, WrittenBackAsReadExceptConvertedLines) {
  ReadLinesAsDoorSys(kDoorSys);
  // 30 minutes allowed and 12 spent in the door: 18 minutes go back.
  Session.MinutesAllowed = 30;
  // The start has to be noted before the clock moves, since UpdateTimes works out the time spent
  // from it. The writer puts out Session.MinutesLeft as it stands, so UpdateTimes must also run
  // before the write.
  Session.DoorStartMinute = ClockToMinute(ClockHhMm());
  clock.Advance(12 * 60);
  UpdateTimes();
  ASSERT_EQ(Session.MinutesLeft, 18);
  RunNoEnd([] { WriteFormat<DropDoorSys>(); });

  auto expected = kDoorSys;
  expected[16] = "03-14-95";
  expected[18] = "18";
  expected[19] = "GR";
  EXPECT_EQ(ReadFile("DOOR.SYS"), Joined(expected, "\r\n"));
}

// The count read decides the count written, not whether the directory lines hold text. 31 lines
// are filled up to 32, while 32 and 33 stay as they are; with a 34th line, even an empty one, the
// file goes back with all 52.
TEST_F(DoorSysTest, LineCountWrittenBack) {
  auto emptyDirectories = kDoorSys;
  emptyDirectories[32] = "";
  emptyDirectories[33] = "";
  auto onlyMain = FirstLines(34);
  onlyMain[33] = "";
  struct {
    const char* name;
    std::vector<std::string> lines;
    size_t written;
  } cases[] = {
      {"31 lines", FirstLines(31), 32},
      {"32 lines", FirstLines(32), 32},
      {"33 lines", FirstLines(33), 33},
      {"52 lines", kDoorSys, 52},
      // BBSes that leave both directory lines empty still get all 52 back.
      {"52 lines, 33 and 34 empty", emptyDirectories, 52},
      {"33 lines, 33 empty", {emptyDirectories.begin(), emptyDirectories.begin() + 33}, 33},
      {"34 lines, 34 empty", onlyMain, 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    ReadLinesAsDoorSys(c.lines);
    RunNoEnd([] { WriteFormat<DropDoorSys>(); });
    auto written = SplitLines(ReadFile("DOOR.SYS"), "\r\n");
    // Stops the test on a wrong count, because the loop below indexes written by the lines that
    // were read.
    ASSERT_EQ(written.size(), c.written);
    for (size_t i = 0; i < std::min<size_t>(c.lines.size(), 52); ++i) {
      if (i == 16 || i == 18 || i == 19) continue;  // date, minutes left, graphics
      EXPECT_EQ(written[i], c.lines[i]) << "line " << i + 1;
    }
    if (c.lines.size() == 31) {
      EXPECT_EQ(written[31], "");  // BirthDate, empty
    }
  }
}

// Fields are trimmed, but lines after the 52nd belong to no field and go back byte for byte, outer
// blanks and empty lines included. They do count in lineCount: 52 + 3 = 55.
TEST_F(DoorSysTest, LinesPastTheLastAreKeptAsRead) {
  auto lines = kDoorSys;
  lines.push_back("  extra one  ");
  lines.push_back("");
  lines.push_back("X");
  ReadLinesAsDoorSys(lines);
  EXPECT_EQ(Session.DropFile.lineCount, 55);
  EXPECT_EQ(Session.MessagesLeft, 77);  // line 52 still the last field
  RunNoEnd([] { WriteFormat<DropDoorSys>(); });
  auto written = SplitLines(ReadFile("DOOR.SYS"), "\r\n");
  ASSERT_EQ(written.size(), 55u);
  EXPECT_EQ(written[51], "77");
  EXPECT_EQ(written[52], "  extra one  ");
  EXPECT_EQ(written[53], "");
  EXPECT_EQ(written[54], "X");
}

// The style is taken from the file itself and used for the lines the writer adds as well. A file
// without any line end gives nothing to go by and gets CR LF.
TEST_F(DoorSysTest, LineEndStyleIsKept) {
  struct {
    const char* name;
    std::string content;
    std::string end;
  } cases[] = {
      {"LF", Joined(kDoorSys, "\n"), "\n"},
      {"CR", Joined(kDoorSys, "\r"), "\r"},
      {"CR LF", Joined(kDoorSys, "\r\n"), "\r\n"},
      {"no line end at all", "COM1:", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    WriteFile("DOOR.SYS", c.content);
    Session.DropFilePath = "DOOR.SYS";
    RunNoEnd([] { ReadFormat<DropDoorSys>(); });
    EXPECT_EQ(Session.DropFile.lineEnd, c.end);
    Session.MinutesLeft = 7;
    RunNoEnd([] { WriteFormat<DropDoorSys>(); });
    std::string out = ReadFile("DOOR.SYS");
    auto written = SplitLines(out, c.end);
    // Splitting by the wrong end would give a single long line, so this also guards the indexes
    // below.
    ASSERT_GE(written.size(), 32u);
    // The first five characters are the whole port name in all four cases, "COM2:" or "COM1:".
    EXPECT_EQ(written[0], c.content.substr(0, 5));
    EXPECT_EQ(written[18], "7");
    // No other line end crept in.
    for (const auto& l : written) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << Escaped(l);
  }
}

// ---------------------------------------------------------------------------
// Drop files from real BBSes.

// The generic round trip over every fixture is in roundtrip_test.cpp; these
// pin what the fixtures show about the file's length.

TEST_F(DoorSysTest, FilesWithEmptyDirectoryLinesKeepAllTheirLines) {
  struct {
    const char* file;
    const char* installed;
    size_t lines;
    const char* sysop;  // line 35
    const char* alias;  // line 36
  } cases[] = {
      {"mgadvent-door.sys", "door.sys", 52, "Sysop", "j0hnny a1pha"},
      {"spaceace-DOOR.SYS", "DOOR.SYS", 55, "", "Sysop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Both spellings go, or the door.sys of the first case would still lie beside the DOOR.SYS of
    // the second and could be read in its place.
    fs::remove("DOOR.SYS");
    fs::remove("door.sys");
    ResetSession();
    WriteFile(c.installed, ReadFile(FixturePath(std::string("dropfiles/DOOR.SYS/") + c.file)));
    Session.DropFilePath = "DOOR.SYS";
    RunNoEnd([] { ReadFormat<DropDoorSys>(); });
    EXPECT_EQ(Session.MainDirectory, "");
    EXPECT_EQ(Session.GenDirectory, "");
    EXPECT_EQ(Session.DropSysopName, c.sysop);
    EXPECT_EQ(Session.AliasName, c.alias);
    RunNoEnd([] { WriteFormat<DropDoorSys>(); });
    std::string out = ReadFile(c.installed);
    // Splits by the line end the reader found, as the fixture's own style is what the writer
    // keeps.
    auto written = SplitLines(out, Session.DropFile.lineEnd);
    ASSERT_EQ(written.size(), c.lines);
    EXPECT_EQ(written[34], c.sysop);
    EXPECT_EQ(written[35], c.alias);
  }
}

// The lines of this file are not in the usual order, so values land in fields they were not meant
// for, such as "Y" in the user name. What counts is that the read still completes, with 0 where a
// number field meets text.
TEST_F(DoorSysTest, NonstandardFileReadsAsItsLeadingNumbersWithoutAFault) {
  WriteFile("DOOR.SYS", ReadFile(FixturePath("dropfiles/DOOR.SYS/esterian-DOOR.SYS-nonstandard")));
  Session.DropFilePath = "DOOR.SYS";
  RunNoEnd([] { ReadFormat<DropDoorSys>(); });
  EXPECT_EQ(Session.ComPort, 1);
  EXPECT_EQ(Session.NodeNumber, 0);    // "N"
  EXPECT_EQ(Session.LocalDisplay, 0);  // "1"
  EXPECT_EQ(Session.UserName, "Y");
  EXPECT_EQ(Session.Location, "Sysop First Last");
  EXPECT_EQ(Session.TimesOn, 0);
  EXPECT_EQ(Session.SecondsLeftText, "9000");
  EXPECT_EQ(Session.DropFile.lineEnd, "\n");
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(DoorSysTest, NumberTooLargeForAFieldTheDoorComputesWithEndsInTheOverflowReport) {
  // A signed 16-bit field ends at 32767. The door computes with the minutes allowed, so a larger
  // value ends the program with error 6 instead of being cut down.
  auto lines = kDoorSys;
  lines[18] = "99999";  // minutes allowed, 16 bits
  WriteFile("DOOR.SYS", Joined(lines, "\r\n"));
  Session.DropFilePath = "DOOR.SYS";
  EXPECT_EQ(RunToEnd([] { ReadFormat<DropDoorSys>(); }), 0);
  // rfind from position 0 can match nowhere but at the start, so this asks whether the log begins
  // with the report.
  EXPECT_EQ(LintelErr().rfind(ReportLine(6, 30), 0), 0u) << Escaped(LintelErr());
  EXPECT_NE(LintelErr().find("\r\n"), std::string::npos);
}

// Counters the door only passes through: a BBS with many users or a long
// history writes them past 16 bits, and gets them back as it wrote them.
TEST_F(DoorSysTest, WidePassThroughNumbersAreWrittenBackAsRead) {
  // 40000 cut to signed 16 bits would come back as -25536, so these fields have to be wider.
  // 2000000000 still fits 32 bits, whose largest signed value is 2147483647.
  auto lines = kDoorSys;
  lines[15] = "123456";      // times on
  lines[25] = "40000";       // user record number
  lines[41] = "99999";       // time credit
  lines[50] = "2000000000";  // doors opened
  ReadLinesAsDoorSys(lines);
  EXPECT_EQ(Session.TimesOn, 123456);
  EXPECT_EQ(Session.UserRecordNumber, 40000);
  EXPECT_EQ(Session.IsSysop, 0);
  EXPECT_EQ(Session.DoorsOpened, 2000000000);
  RunNoEnd([] { WriteFormat<DropDoorSys>(); });
  auto written = SplitLines(ReadFile("DOOR.SYS"), "\r\n");
  ASSERT_EQ(written.size(), 52u);
  for (size_t i : {15, 25, 41, 50}) EXPECT_EQ(written[i], lines[i]) << "line " << i + 1;
}

TEST_F(DoorSysTest, MissingFileShowsTheSystemFileErrorAndReports53) {
  struct {
    const char* name;
    void (*reader)();
    int code;
  } cases[] = {
      {"DOOR.SYS", ReadFormat<DropDoorSys>, 30},
      {"USERINFO.DAT", ReadFormat<DropUserinfoDat>, 75},
      {"", ReadFormat<DropDoorSys>, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below look at the start of the log, so a report of the case before must not be
    // there.
    fs::remove("LINTEL.ERR");
    // A USERINFO.DAT session has its DOOR.SYS: the USERINFO.DAT is missing.
    if (std::string(c.name) == "USERINFO.DAT") WriteFile("DOOR.SYS", Joined(kDoorSys, "\r\n"));
    // The order of the cases matters. The first needs a directory without a DOOR.SYS; the second
    // leaves one behind, and so the third shows that an empty path is not quietly replaced by a
    // DOOR.SYS that does exist.
    Session.DropFilePath = c.name;
    std::string row19;
    // The row is copied by a callback of the test clock while the report runs, so it has to be set
    // up before RunToEnd.
    clock.At(1, [&] { row19 = Row(19); });
    auto reader = c.reader;
    EXPECT_EQ(RunToEnd([reader] { reader(); }), 0);
    EXPECT_EQ(row19, std::string(19, ' ') + "Error reading System File!!");
    EXPECT_EQ(LintelErr().rfind(ReportLine(53, c.code), 0), 0u) << Escaped(LintelErr());
  }
}

TEST_F(DoorSysTest, DirectoryIsNoDropFile) {
  // Read: a directory where the drop file should be does not open.
  fs::create_directory("DOOR.SYS");
  Session.DropFilePath = "DOOR.SYS";
  EXPECT_EQ(RunToEnd([] { ReadFormat<DropDoorSys>(); }), 0);
  EXPECT_EQ(LintelErr().rfind(ReportLine(53, 30), 0), 0u) << Escaped(LintelErr());

  // Write: the path became a directory during the session.
  fs::remove("DOOR.SYS");
  fs::remove("LINTEL.ERR");
  // The writer needs a session from a good read, so a real file stands here first and gives way to
  // the directory afterwards.
  ReadLinesAsDoorSys(kDoorSys);
  fs::remove("DOOR.SYS");
  fs::create_directory("DOOR.SYS");
  EXPECT_EQ(RunToEnd([] { WriteFormat<DropDoorSys>(); }), 0);
  // Here 75 is the error number and 31 the stage of the writer; in the USERINFO.DAT tests 75 is a
  // stage.
  EXPECT_EQ(LintelErr().rfind(ReportLine(75, 31), 0), 0u) << Escaped(LintelErr());
  EXPECT_TRUE(fs::is_directory("DOOR.SYS"));
}

TEST_F(DoorSysTest, AFifoIsNoDropFileAndNeverHangsTheStart) {
  // A named pipe where the drop file should be has no writer: reading it
  // would wait for ever. Run as a death test with an alarm, so a hang shows
  // as a failure.
  ASSERT_EQ(mkfifo("DOOR.SYS", 0644), 0);
  // The body runs in a child process, so neither the alarm nor _exit touches the other tests.
  // After 5 seconds SIGALRM kills the child, which is no normal exit and fails the match, as do
  // the codes 2 and 3.
  EXPECT_EXIT(
      {
        alarm(5);
        Session.DropFilePath = "DOOR.SYS";
        try {
          ReadFormat<DropDoorSys>();
        } catch (const platform::ProgramEnd&) {
          // 3: not the missing-file report.
          _exit(ReadFile("LINTEL.ERR").rfind(ReportLine(53, 30), 0) == 0 ? 0 : 3);
        }
        _exit(2);  // read as if it were a drop file
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DoorSysTest, FailedWriteLeavesTheOldFileWhole) {
  ReadLinesAsDoorSys(kDoorSys);
  std::string before = ReadFile("DOOR.SYS");
  // A disk that takes no file of that size (as root too, unlike a read-only
  // folder): the new content cannot be written in full.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the write fail
  // with an error the writer can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Just the soft limit is lowered; with the hard one left alone, a process without root rights
  // can raise it again. The full file is longer than these 100 bytes.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Session.MinutesLeft = 3;
  int code = RunToEnd([] { WriteFormat<DropDoorSys>(); });
  // Limit and handler belong to the whole process, so both are put back before the checks and
  // before later tests write files.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile("DOOR.SYS"), before);
  // Checks the stage of the writer and leaves the error number open.
  EXPECT_NE(LintelErr().find("  in Line 31  ON "), std::string::npos) << Escaped(LintelErr());
}

TEST_F(DoorSysTest, BinaryJunkNeverCrashes) {
  // Text fields keep the bytes; numbers read as their leading number.
  auto lines = kDoorSys;
  // The lengths are given because the text holds a NUL, at which a plain C string would end.
  lines[9] = std::string("\x01\xfe\x00Z\x1b[2J", 8);
  lines[2] = std::string("\x00", 1);
  lines[14] = std::string("12\xff\x00junk", 8);
  lines[19] = "\xb0\xb1";
  ReadLinesAsDoorSys(lines);
  EXPECT_EQ(Session.UserName, lines[9]);
  EXPECT_EQ(Session.DataBits, 0);
  // Reading stops at the byte 0xff, after "12".
  EXPECT_EQ(Session.SecurityLevel, 12);
  EXPECT_EQ(Session.GraphicsMode, "\xb0\xb1");
  RunNoEnd([] { WriteFormat<DropDoorSys>(); });
  EXPECT_EQ(SplitLines(ReadFile("DOOR.SYS"), "\r\n")[9], lines[9]);

  // Random bytes: each file either reads or ends in the fatal report.
  std::mt19937 random(1994);
  for (int round = 0; round < 40; ++round) {
    std::string junk(static_cast<size_t>(random() % 4000), '\0');
    for (char& c : junk) c = static_cast<char>(random() % 256);
    // Some files with digit runs that overflow their fields.
    if (round % 4 == 0) junk.insert(junk.size() / 2, "\r\n9999999999999\r\n");
    WriteFile("DOOR.SYS", junk);
    Session.DropFilePath = "DOOR.SYS";
    try {
      ReadFormat<DropDoorSys>();
      Session.MinutesLeft = 1;
      WriteFormat<DropDoorSys>();
      // Whatever was read, the writer fills the file up to at least 32 lines.
      EXPECT_GE(SplitLines(ReadFile("DOOR.SYS"), Session.DropFile.lineEnd).size(), 32u) << "round " << round;
    } catch (const platform::ProgramEnd&) {
      // The fatal report ended the program: acceptable for junk.
    }
  }
}

// ---------------------------------------------------------------------------
// USERINFO.DAT over the DOOR.SYS beside it.

const std::vector<std::string> kUserinfo = {
    "JANE Q PUBLIC", "14400",  "line three", "line four", "Y",  "08:45 12-22-26", "line seven", "45",
    "line 9",        "226",    "11",         "line 12",   "13", "line 14",        "Janie Too",  "line 16",
    "170000",        "180000", "12/21/26",
};

// Builds on DoorSysTest for its log helpers and because a USERINFO.DAT session always starts from
// a DOOR.SYS.
class UserinfoTest : public DoorSysTest {
 protected:
  // The line end applies to USERINFO.DAT alone; the DOOR.SYS keeps CR LF, so with "\n" a test can
  // tell whose style the session took.
  void ReadBoth(const std::vector<std::string>& userinfo, const std::string& end = "\r\n") {
    WriteFile("DOOR.SYS", Joined(kDoorSys, "\r\n"));
    WriteFile("USERINFO.DAT", Joined(userinfo, end));
    // The USERINFO.DAT reader reads the DOOR.SYS beside it first.
    Session.DropFilePath = "USERINFO.DAT";
    RunNoEnd([] { ReadFormat<DropUserinfoDat>(); });
  }
};

TEST_F(UserinfoTest, LaysItsValuesOverTheDoorSys) {
  ReadBoth(kUserinfo);
  ExpectGoldenSession("dropfile/tests/golden/userinfo-over-doorsys.session");
}

TEST_F(UserinfoTest, WrittenBackWithMinutesLeftAndTheDoorSysUntouched) {
  ReadBoth(kUserinfo);
  // Taken after the read and before the write, to show that the writer changes USERINFO.DAT and
  // leaves its neighbour alone.
  std::string doorSys = ReadFile("DOOR.SYS");
  Session.MinutesLeft = 21;
  RunNoEnd([] { WriteFormat<DropUserinfoDat>(); });
  auto expected = kUserinfo;
  expected[7] = "21";
  EXPECT_EQ(ReadFile("USERINFO.DAT"), Joined(expected, "\r\n"));
  EXPECT_EQ(ReadFile("DOOR.SYS"), doorSys);
}

TEST_F(UserinfoTest, OwnLineEndsAndExtraLinesKept) {
  auto lines = kUserinfo;
  lines[4] = "N";
  lines.push_back(" node extra ");
  lines.push_back("last");
  ReadBoth(lines, "\n");
  EXPECT_EQ(Session.ErrorCorrecting, 0);
  EXPECT_EQ(Session.DropFile.lineEnd, "\n");
  Session.MinutesLeft = 45;
  RunNoEnd([] { WriteFormat<DropUserinfoDat>(); });
  EXPECT_EQ(ReadFile("USERINFO.DAT"), Joined(lines, "\n"));
}

TEST_F(UserinfoTest, ShortFileWithoutAStampKeepsTheDoorSysLogonTime) {
  ReadBoth({"JANE Q PUBLIC", "14400", "", "", "Y"});
  EXPECT_EQ(Session.LogonStamp, "");
  EXPECT_EQ(Session.LogonTime, "09:15");
  EXPECT_EQ(Session.LogonMinute, 555);
  EXPECT_EQ(Session.MinutesAllowed, 0);
  Session.MinutesLeft = 0;
  RunNoEnd([] { WriteFormat<DropUserinfoDat>(); });
  auto written = SplitLines(ReadFile("USERINFO.DAT"), "\r\n");
  // Five lines were read, and the writer fills the file up to its full 19.
  ASSERT_EQ(written.size(), 19u);
  EXPECT_EQ(written[4], "Y");
  EXPECT_EQ(written[5], "");
  EXPECT_EQ(written[7], "0");
}

TEST_F(UserinfoTest, NumberTooLargeEndsInTheOverflowReport) {
  auto lines = kUserinfo;
  lines[7] = "99999";
  WriteFile("DOOR.SYS", Joined(kDoorSys, "\r\n"));
  WriteFile("USERINFO.DAT", Joined(lines, "\r\n"));
  Session.DropFilePath = "USERINFO.DAT";
  EXPECT_EQ(RunToEnd([] { ReadFormat<DropUserinfoDat>(); }), 0);
  EXPECT_EQ(LintelErr().rfind(ReportLine(6, 75), 0), 0u) << Escaped(LintelErr());
}

}  // namespace
