// The PCBoard family: PCBOARD.SYS, USERS.SYS, PCBOARD.DAT and the BBS user
// file, read at start and written back at exit byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/tests/by_table.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/session_dump.h"

namespace {

// Bytes that no field would hold by chance, so a byte the door should not
// touch shows when it moves.
std::string Pattern(size_t n, int seed) {
  // Neighbouring bytes differ by 7 and the run repeats after 256 bytes. The seed shifts the start:
  // seed 11 begins with 341 % 256 = 85, seed 12 with 116, so records with different seeds cannot
  // be mistaken for each other.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31) % 256);
  return s;
}

// Builds a binary record field by field. Each setter overwrites bytes at an offset counted from 0
// and returns the image, so calls can be chained and a later one wins over an earlier one.
struct Image {
  std::string bytes;
  // Replaces as many bytes as the text has, so the length is kept as long as the field lies inside
  // the image. A text that runs over the end would make the image longer, and an offset past the
  // end throws.
  Image& Text(size_t offset, const std::string& text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
  // Fits the text to the field both ways: a short one is filled with pad, a long one is cut.
  // "Johnny" in a width of 3 becomes "Joh".
  Image& Padded(size_t offset, size_t width, const std::string& text, char pad = ' ') {
    std::string t = text;
    t.resize(width, pad);
    return Text(offset, t);
  }
  // Low byte first: 600 is 0x0258 and is stored as 58 02. Going through uint16_t lets the same
  // setter take negative numbers and day counts above 32767.
  Image& I16(size_t offset, int value) {
    auto u = static_cast<uint16_t>(value);
    return Text(offset, std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)});
  }
  Image& I32(size_t offset, int32_t value) {
    // Shifting the unsigned value gives the two's complement bytes of a negative number such as
    // -232232.
    auto u = static_cast<uint32_t>(value);
    std::string t(4, '\0');
    for (int i = 0; i < 4; ++i) t[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return Text(offset, t);
  }
  Image& Byte(size_t offset, int value) { return Text(offset, std::string(1, static_cast<char>(value))); }
};

// A whole PCBOARD.SYS record of 128 bytes. The user record number at 23 is 3 and must match the
// place of UserRecord in userFile. Bytes 66 to 79, 112 to 124 and the last two are not set and
// keep the pattern, so a writer that strays into them is noticed.
Image PcboardSys() {
  Image i{Pattern(128, 1)};
  i.Text(0, "-1 0-1 0")
      .Text(8, " ")
      .Text(9, "-1")
      .Text(11, "Y")
      .Text(12, "C")
      .Text(13, "38400")
      .Text(18, "14400")
      .I16(23, 3)
      .Padded(25, 15, "JOHN")
      .Padded(40, 12, "SECRET")
      .I16(52, 600)
      .I16(54, 5)
      .Text(56, "10:00")
      .I16(61, 90)
      .I16(63, 40)
      .Text(65, "7")
      .Text(80, "ENG ")
      .Padded(84, 25, "JOHN Q PUBLIC")
      .I16(109, 60)
      .Byte(111, 2)
      .Text(125, "1");
  return i;
}

// One 400-byte record of the user file. Byte 107 is the security level, which the writers change,
// and the six digits at 185 are the expiry date that a USERS.SYS session turns into a day count.
Image UserRecord() {
  Image i{Pattern(400, 7)};
  i.Padded(25, 24, "Springfield")
      .Padded(61, 13, "555-0101")
      .Padded(74, 13, "555-0100")
      .Text(87, "950314")
      .Text(98, "N")
      .Text(99, "Z")
      .Text(101, "950313")
      .Byte(107, 110)
      .I16(108, 42)
      .Byte(110, 24)
      .I16(111, 5)
      .I16(113, 9)
      .Padded(123, 30, "Likes doors")
      .I16(183, 20)
      .Text(185, "251231");
  return i;
}

// The fields up to byte 257 belong to both layouts, so length must be at least 258. Byte 258 is
// the alias marker and the 26 bytes after it are the alias, which makes 285 for the full longer
// layout.
Image UsersSys(int version, size_t length = 285) {
  Image i{Pattern(length, 5)};
  i.I16(0, version)
      .Padded(40, 26, "JOHN SMITH", '\0')
      .Padded(66, 25, "Shelbyville", '\0')
      .Padded(91, 13, "PW", '\0')
      .Padded(104, 14, "555-0201", '\0')
      .Padded(118, 14, "555-0200", '\0')
      .Text(134, std::string("09:00\0", 6))
      .Byte(140, 1)
      .Text(141, "X")
      .I16(145, 120)
      .I16(147, 77)
      .Byte(149, 23)
      .I16(150, 11)
      .I16(152, 12)
      .Text(154, std::string("\x01\x02\x03\x04", 4))
      .Padded(158, 31, "A comment", '\0')
      .I16(220, 20)
      .I16(226, 226)
      .I32(228, 228228)
      .I32(232, -232232)
      .Byte(236, 236)
      .I32(250, 250250)
      .I32(254, 4);
  // The alias, as far as the record reaches.
  if (length > 258) i.Text(258, "1");
  // The alias is cut to the bytes that are left: a length of 262 leaves 3 and gives "Joh". The
  // check on length also keeps the unsigned subtraction from wrapping around.
  if (length > 259) i.Padded(259, std::min<size_t>(26, length - 259), "Johnny", '\0');
  return i;
}

std::string PcboardDat(const std::string& userFile, const std::string& exitSwitch = "0") {
  std::string s;
  for (int n = 1; n <= 80; ++n) {
    s += n == 29 ? userFile : n == 78 ? exitSwitch : "line " + std::to_string(n);
    s += "\r\n";
  }
  return s;
}

class PcboardTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // A PCBDAT inherited from the environment would send the reader to another PCBOARD.DAT than
    // the one the test writes.
    unsetenv("PCBDAT");
    // Four records of 400 bytes. The third, at byte 800, is the caller's; its neighbours are
    // patterns that must never change.
    userFile = Pattern(400, 11) + Pattern(400, 12) + UserRecord().bytes + Pattern(400, 14);
  }
  void TearDown() override {
    // The environment belongs to the process, so a value set by one test would still be there for
    // the next.
    unsetenv("PCBDAT");
    DoorFixture::TearDown();
  }
  // The files of a session in the current directory.
  void WriteSession(const Image& pcboardSys, const std::string& dat = PcboardDat("PCBUSERS")) {
    WriteFile("PCBOARD.SYS", pcboardSys.bytes);
    WriteFile("PCBOARD.DAT", dat);
    WriteFile("PCBUSERS", userFile);
  }
  void Read(const std::string& path, void (*reader)()) {
    Session.DropFilePath = path;
    RunNoEnd(reader);
  }
  // Bytes of `after` that differ from `before`, as "offset:byte" pairs.
  static std::string Changes(const std::string& before, const std::string& after) {
    std::string out;
    // Checked first, because the loop below indexes both strings by the length of before. An empty
    // result means the two are the same.
    if (before.size() != after.size())
      return "sizes " + std::to_string(before.size()) + " and " + std::to_string(after.size());
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] != after[i]) out += std::to_string(i) + " ";
    }
    return out;
  }
  std::string Log() { return ReadFile("LINTEL.ERR"); }
  static std::string ReportStart(int number, int stage) {
    return "Lintel: ERROR # " + NumberText(number) + "  in Line" + NumberText(stage) + "  ON ";
  }
  // What the user file holds before the door runs. A test may change it ahead of WriteSession and
  // compare with it afterwards.
  std::string userFile;
};

TEST_F(PcboardTest, PcboardSysSessionReadsEveryField) {
  WriteSession(PcboardSys());
  Read("PCBOARD.SYS", ReadFormat<DropPcboardSys>);
  ExpectGoldenSession("dropfile/tests/golden/pcboard-sys-every-field.session");
}

TEST_F(PcboardTest, PcboardSysWriteBackChangesOnlyTheDoorsFields) {
  Image sys = PcboardSys();
  // A PCBOARD.SYS of 144 bytes: record 1 is the first 128, the rest stays.
  sys.bytes += Pattern(16, 9);
  WriteSession(sys);
  Read("PCBOARD.SYS", ReadFormat<DropPcboardSys>);
  // The changes a door can make during a call. Each one has to land in its own field, and the
  // comparisons below fail on any other byte that moves.
  Session.MinutesLeft = 42;
  Session.MinutesUsed = 18;
  Session.PcbExitFlag = "X";
  Session.PrinterOn = -1;
  Session.LocalDisplay = 0;
  Session.SecurityLevel = 120;  // the sysop raised it
  // Blanks around the text, to show that it is trimmed and then padded to the four bytes at offset
  // 80: " FR " is stored as "FR  ".
  Session.PcbLanguage = " FR ";
  RunNoEnd(WriteFormat<DropPcboardSys>);

  Image expected = sys;
  // The first eight bytes are four two-character flags: display, printer, page and alarm. Display
  // and printer change, page and alarm keep their "-1" and " 0", and the exit flag follows at byte
  // 8.
  expected.Text(0, " 0-1-1 0X").I16(54, 18).I16(109, 42).Text(80, "FR  ");
  EXPECT_EQ(Changes(expected.bytes, ReadFile("PCBOARD.SYS")), "");
  // The 40 at offset 63 is a minutes field the door must leave alone, even though the minutes at
  // 54 and 109 are rewritten.
  EXPECT_EQ(ReadFile("PCBOARD.SYS").substr(0, 128).substr(63, 2), std::string("\x28\x00", 2));

  Image record = UserRecord();
  // The raised security level goes to the user record, not to PCBOARD.SYS, and it is the one byte
  // of that record to change.
  record.Byte(107, 120);
  std::string users = ReadFile("PCBUSERS");
  // The two records before the caller's and the one after it are compared separately from it,
  // which would reveal a write at a wrong record offset.
  EXPECT_EQ(Changes(userFile.substr(0, 800), users.substr(0, 800)), "");
  EXPECT_EQ(Changes(record.bytes, users.substr(800, 400)), "");
  EXPECT_EQ(Changes(userFile.substr(1200), users.substr(1200)), "");
}

TEST_F(PcboardTest, PcboardSysFieldCases) {
  struct {
    const char* name;
    std::function<void(Image&)> change;
    std::function<void()> check;
  } cases[] = {
      {"local speed", [](Image& i) { i.Text(18, "Local"); },
       [] {
         // Any case of "Local" becomes "LOCAL" in the session, while the speed at offset 13 is
         // still read as the port speed.
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.PortSpeed, "38400");
       }},
      {"flags", [](Image& i) { i.Text(0, " 0-1 0-1N").Text(9, "0 ").Text(11, "N"); },
       [] {
         // The changed text " 0-1 0-1N" is read in pairs: display off, printer on, page off, alarm
         // on, and then N as the exit flag.
         EXPECT_EQ(Session.LocalDisplay, 0);
         EXPECT_EQ(Session.PrinterOn, -1);
         EXPECT_EQ(Session.PageOn, 0);
         EXPECT_EQ(Session.AlarmOn, -1);
         EXPECT_EQ(Session.PcbExitFlag, "N");
         EXPECT_EQ(Session.ErrorCorrecting, 0);
         EXPECT_EQ(Session.GraphicsMode, "N");
         EXPECT_EQ(Session.ColourOn, 0);
       }},
      {"sysop on node 3, port 2", [](Image& i) { i.I16(23, 1).Byte(111, 3).Text(125, "2"); },
       [] {
         // The caller in user record 1 is the sysop.
         EXPECT_EQ(Session.IsSysop, 1);
         EXPECT_EQ(Session.NodeNumber, 3);
         EXPECT_EQ(Session.ComPort, 2);
         EXPECT_EQ(Session.Location, "");  // record 1 is not the pattern's user record
       }},
  };
  for (auto& c : cases) {
    ResetSession();
    Image sys = PcboardSys();
    c.change(sys);
    // Record 1 is blanked because the last case points at it. Its location then reads as empty
    // text and not as pattern bytes.
    userFile.replace(0, 400, std::string(400, ' '));
    WriteSession(sys);
    Read("PCBOARD.SYS", ReadFormat<DropPcboardSys>);
    c.check();
    // Written back, a flag the door did not change keeps its text.
    Session.MinutesLeft = Session.MinutesAllowed;
    RunNoEnd(WriteFormat<DropPcboardSys>);
    // The comparison stops at byte 54, where the minutes used begin, since those are rewritten in
    // any session. It covers texts such as "Local" and the left-aligned "0 ", which must not be
    // put into another form.
    EXPECT_EQ(ReadFile("PCBOARD.SYS").substr(0, 54), sys.bytes.substr(0, 54)) << c.name;
  }
}

TEST_F(PcboardTest, ExitSwitchAndPcbdat) {
  struct {
    const char* flag;  // at offset 8
    const char* line78;
    const char* expected;
  } cases[] = {{" ", "-1", "X"}, {"N", "-1", "N"}, {" ", "0", ""}, {" ", " -1 ", "X"}};
  for (auto& c : cases) {
    ResetSession();
    Image sys = PcboardSys();
    sys.Text(8, c.flag);
    WriteSession(sys, PcboardDat("PCBUSERS", c.line78));
    Read("PCBOARD.SYS", ReadFormat<DropPcboardSys>);
    EXPECT_EQ(Session.PcbExitFlag, c.expected) << c.flag << c.line78;
  }
  // PCBDAT names the file wherever the drop file is.
  ASSERT_EQ(mkdir("conf", 0755), 0);
  WriteFile("conf/pcboard.dat", PcboardDat("PCBUSERS", "-1"));
  // The local copy left by the last case also switches the flag on, so it has to go before the X
  // below can prove that the file named by PCBDAT was read.
  std::remove("PCBOARD.DAT");
  setenv("PCBDAT", "conf/pcboard.dat", 1);
  ResetSession();
  Read("PCBOARD.SYS", ReadFormat<DropPcboardSys>);
  EXPECT_EQ(Session.PcbDatPath, "conf/pcboard.dat");
  EXPECT_EQ(Session.PcbExitFlag, "X");
}

TEST_F(PcboardTest, UsersSysLayouts) {
  struct {
    int version;
    size_t length;
    // "1" and a zero byte both let the alias be read, while "0" hides it. The zero byte needs the
    // length given, because std::string built from the bare literal would be empty.
    std::string marker;  // empty: the short layout has none
    const char* alias;
  } cases[] = {{1499, 258, "", ""},
               {1500, 285, "1", "Johnny"},
               {1500, 285, "0", ""},
               {1520, 300, std::string("\0", 1), "Johnny"},
               // Version words of the longer layout over a record filled only
               // as far as the shorter one, or cut inside the alias.
               {1530, 258, "", ""},
               {1530, 259, "1", ""},
               {1500, 262, "1", "Joh"}};
  for (auto& c : cases) {
    ResetSession();
    Image users = UsersSys(c.version, c.length);
    if (!c.marker.empty()) users.Text(258, c.marker);
    WriteSession(PcboardSys());
    WriteFile("USERS.SYS", users.bytes);
    Read("USERS.SYS", ReadFormat<DropUsersSys>);
    // The version word alone does not decide. An alias is read when the version is at least 1500
    // and the record really reaches past byte 259.
    EXPECT_EQ(Session.UsersSysVersion, c.version);
    EXPECT_EQ(Session.AliasName, c.alias) << c.version;
    // The golden files are numbered by the place in the table, counted from 1, so a new case
    // belongs at the end; one put in between would shift the files of those after it.
    ExpectGoldenSession("dropfile/tests/golden/users-sys-layout-" + std::to_string(&c - cases + 1) +
                        ".session");
  }
}

TEST_F(PcboardTest, UsersSysWriteBack) {
  struct {
    int version;
    size_t length;
  } cases[] = {{1499, 258}, {1499, 270}, {1500, 285}, {1530, 258}, {1500, 262}};
  for (auto& c : cases) {
    ResetSession();
    userFile = Pattern(400, 11) + Pattern(400, 12) + UserRecord().bytes + Pattern(400, 14);
    Image users = UsersSys(c.version, c.length);
    Image sys = PcboardSys();
    WriteSession(sys);
    WriteFile("USERS.SYS", users.bytes);
    Read("USERS.SYS", ReadFormat<DropUsersSys>);
    Session.TimeAdjust = -5;
    Session.MinutesLeft = 42;
    Session.MinutesUsed = 18;
    Session.SecurityLevel = 130;
    Session.AliasName = "Jo";
    // Moved between read and write, so the time stored at offset 134 can be told from the time the
    // session started.
    clock.Set({2026, 12, 22, 11, 25, 0, 0});
    RunNoEnd(WriteFormat<DropUsersSys>);

    Image expected = users;
    // The level goes to 145, and the field at 220 takes the adjustment: 20 - 5 = 15. The day count
    // at 222 is worked out from the expiry "251231" in the user record.
    expected.Byte(39, 1).Text(134, "11:25 ").I16(145, 130).I16(220, 15).I16(222, 46021);  // 31 December 2025
    // The alias is padded with blanks to the end of the room there is: three bytes in a record of
    // 262. Version 1499 with 270 bytes has the room, but its tail must stay untouched.
    if (c.version >= 1500 && c.length > 259) expected.Padded(259, c.length - 259, "Jo");
    EXPECT_EQ(Changes(expected.bytes, ReadFile("USERS.SYS")), "") << c.version << " " << c.length;

    // PCBOARD.SYS keeps its language; the user record takes the USERS.SYS
    // facts.
    Image expectedSys = sys;
    expectedSys.I16(54, 18).I16(109, 42);
    EXPECT_EQ(Changes(expectedSys.bytes, ReadFile("PCBOARD.SYS")), "");
    Image record = UserRecord();
    record.Padded(25, 24, "Shelbyville")
        .Padded(61, 13, "555-0201")
        .Padded(74, 13, "555-0200")
        .Text(98, "Y")
        .Text(99, "X")
        .Byte(107, 130)
        .I16(108, 77)
        .Byte(110, 23)
        .I16(111, 11)
        .I16(113, 12)
        .Padded(123, 30, "A comment");
    EXPECT_EQ(Changes(record.bytes, ReadFile("PCBUSERS").substr(800, 400)), "");
  }
}

TEST(UsersSysDayNumber, TwoDigitYearsFrom1980To2079) {
  struct {
    const char* date;
    long day;
  } cases[] = {
      {"950615", 34864}, {"991231", 36524}, {"251231", 46021}, {"000101", 36526}, {"791231", 65744},
      {"800101", 29221}, {"000000", 0},     {"      ", 0},     {"", 0},           {"951315", 34698 + 15},
  };
  for (auto& c : cases) EXPECT_EQ(UsersSysDayNumber(c.date), c.day) << c.date;
}

// An expiry the 16-bit day count cannot hold goes back as its last day.
TEST_F(PcboardTest, UsersSysExpiryPastTheCountsEnd) {
  struct {
    const char* expiry;
    int day;
  } cases[] = {{"790605", 65535}, {"790606", 65535}, {"791231", 65535}, {"790604", 65534}};
  for (auto& c : cases) {
    ResetSession();
    WriteSession(PcboardSys());
    WriteFile("USERS.SYS", UsersSys(1500).bytes);
    Read("USERS.SYS", ReadFormat<DropUsersSys>);
    // Changed after the read, so one valid session can be used to try each date in the writer.
    Session.ExpirationDate = c.expiry;
    RunNoEnd(WriteFormat<DropUsersSys>);
    Image expected;
    expected.bytes = std::string(2, '\0');
    expected.I16(0, c.day);
    EXPECT_EQ(ReadFile("USERS.SYS").substr(222, 2), expected.bytes) << c.expiry;
  }
}

// Each case damages one thing and expects one of three ends: a message on the screen, a report in
// LINTEL.ERR, or neither. In each case the four files must be afterwards as they were before the
// run.
TEST_F(PcboardTest, DamagedSessionsNeverCreateOrHalfWriteAFile) {
  struct {
    // Also the key for the damage done to the bytes further down, where the code compares these
    // names. A case that is renamed here must be renamed there too, or its files stay whole.
    const char* name;
    std::function<void()> prepare;  // after a whole USERS.SYS session is written
    const char* path;               // the drop file named
    const char* screen;             // on the local screen, or nullptr
    // In this table number 53 goes with a missing file, 62 with one that ends too early and 63
    // with record 0.
    int number, stage;              // the fatal report; 0: none
  } cases[] = {
      {"no PCBOARD.SYS beside USERS.SYS", [] { std::remove("PCBOARD.SYS"); }, "USERS.SYS",
       "Error reading PCBOARD.SYS", 0, 0},
      {"PCBOARD.SYS cut (USERS.SYS)", [] {}, "USERS.SYS", "Error reading PCBOARD.SYS", 0, 0},
      {"PCBOARD.SYS cut", [] {}, "PCBOARD.SYS", "Error reading PCBOARD.SYS", 0, 0},
      {"no PCBOARD.SYS", [] { std::remove("PCBOARD.SYS"); }, "PCBOARD.SYS", nullptr, 53, 50},
      {"no user file", [] { std::remove("PCBUSERS"); }, "PCBOARD.SYS", nullptr, 53, 50},
      {"no user file (USERS.SYS)", [] { std::remove("PCBUSERS"); }, "USERS.SYS", nullptr, 53, 55},
      {"no USERS.SYS", [] { std::remove("USERS.SYS"); }, "USERS.SYS", nullptr, 53, 55},
      {"no PCBOARD.DAT", [] { std::remove("PCBOARD.DAT"); }, "PCBOARD.SYS", nullptr, 53, 52},
      {"PCBOARD.DAT of 77 lines", [] {}, "PCBOARD.SYS", nullptr, 62, 52},
      {"user record past the end", [] {}, "PCBOARD.SYS", nullptr, 62, 50},
      {"user record 0", [] {}, "USERS.SYS", nullptr, 63, 55},
      {"USERS.SYS header cut", [] {}, "USERS.SYS", nullptr, 62, 55},
      {"no connect speed", [] {}, "PCBOARD.SYS", nullptr, 0, 0},
  };
  for (auto& c : cases) {
    ResetSession();
    // Clears the screen, so a message shown by an earlier case cannot be found again.
    platform::ConsoleReset();
    std::remove("LINTEL.ERR");
    Image sys = PcboardSys();
    std::string name = c.name;
    // One byte short of the 128-byte record. The name is matched at its start, so this applies to
    // both drop files but not to the cases where PCBOARD.SYS is missing.
    if (name.find("PCBOARD.SYS cut") == 0) sys.bytes.resize(127);
    // The user file has four records, so record 5 starts exactly at its end.
    if (name == "user record past the end") sys.I16(23, 5);
    if (name == "user record 0") sys.I16(23, 0);
    if (name == "no connect speed") sys.Text(18, "     ");
    std::string dat = PcboardDat("PCBUSERS");
    if (name == "PCBOARD.DAT of 77 lines") {
      size_t at = 0;
      for (int n = 0; n < 77; ++n) at = dat.find("\r\n", at) + 2;
      dat.resize(at);
    }
    WriteSession(sys, dat);
    std::string users = UsersSys(1500).bytes;
    // One byte less than the 258 that even the shorter layout needs.
    if (name == "USERS.SYS header cut") users.resize(257);
    WriteFile("USERS.SYS", users);
    SCOPED_TRACE(c.name);
    // Runs once everything is written, because most of these steps remove a file that WriteSession
    // has just made.
    c.prepare();
    std::vector<std::string> files = {"PCBOARD.SYS", "PCBOARD.DAT", "PCBUSERS", "USERS.SYS"};
    std::vector<std::string> before;
    // A missing file is noted as "(none)", so one that the door creates differs from the note just
    // as a changed one does.
    for (auto& f : files) before.push_back(Exists(f) ? ReadFile(f) : "(none)");

    Session.DropFilePath = c.path;
    EXPECT_EQ(
        RunToEnd(std::string(c.path) == "USERS.SYS" ? ReadFormat<DropUsersSys> : ReadFormat<DropPcboardSys>),
        0)
        << c.name;
    if (c.screen != nullptr) {
      std::string screen;
      for (int r = 1; r <= 25; ++r) screen += Row(r) + "\n";
      EXPECT_NE(screen.find(c.screen), std::string::npos) << c.name << "\n" << screen;
    }
    if (c.number == 0) {
      EXPECT_FALSE(Exists("LINTEL.ERR")) << c.name << ": " << Log();
    } else {
      EXPECT_EQ(Log().rfind(ReportStart(c.number, c.stage), 0), 0u) << c.name << ": " << Log();
    }
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(Exists(files[i]) ? ReadFile(files[i]) : "(none)", before[i]) << c.name << ": " << files[i];
    }
  }
}

TEST_F(PcboardTest, WriterFailures) {
  WriteSession(PcboardSys());
  Read("PCBOARD.SYS", ReadFormat<DropPcboardSys>);
  // A level that does not fit the user file's byte: nothing is written.
  Session.SecurityLevel = 256;
  EXPECT_EQ(RunToEnd(WriteFormat<DropPcboardSys>), 0);
  EXPECT_EQ(Log().rfind(ReportStart(5, 51), 0), 0u) << Log();
  // Neither file has changed, although PCBOARD.SYS could have been written without trouble: the
  // level has to be checked before the first write.
  EXPECT_EQ(ReadFile("PCBUSERS"), userFile);
  EXPECT_EQ(ReadFile("PCBOARD.SYS"), PcboardSys().bytes);

  // A user file that went away is not made again.
  std::remove("LINTEL.ERR");
  std::remove("PCBUSERS");
  // Back to a level that fits in a byte, so the missing user file is the one reason left to fail.
  Session.SecurityLevel = 10;
  EXPECT_EQ(RunToEnd(WriteFormat<DropPcboardSys>), 0);
  EXPECT_EQ(Log().rfind(ReportStart(53, 51), 0), 0u) << Log();
  EXPECT_FALSE(Exists("PCBUSERS"));
}

}  // namespace
