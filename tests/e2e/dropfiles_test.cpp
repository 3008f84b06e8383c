// A caller's session from each drop-file format a BBS may write: the door
// starts from it on a pseudo-terminal line, shows the menu, quits, and gives
// the file back with only what the door changes changed.
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The hour wraps at 24, so 1439 gives "23:59" and 1440 gives "00:00"; 75 gives "01:15".
std::string Hhmm(int minuteOfDay) {
  char text[8];
  snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60 % 24, minuteOfDay % 60);
  return text;
}

// Low byte first, whatever the machine's own order: 1500 is 0x05DC and becomes DC 05. The unsigned
// cast lets values above 32767 through, and the braces build exactly two characters, so a zero
// byte stays part of the string.
std::string Int16(int value) {
  auto u = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

// A record of `length` bytes with texts and numbers at offsets, blanks
// elsewhere.
struct Record {
  std::string bytes;
  explicit Record(size_t length, char fill = ' ') : bytes(length, fill) {}
  // Overwrites in place, so the record keeps its length only while the text ends inside it; a
  // longer text would grow the string, and an offset past the end throws. Returning the record
  // lets calls be chained, a later one winning where two overlap.
  Record& At(size_t offset, const std::string& text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
};

// What a written-back file must hold: the bytes as the test wrote them,
// except the minutes left (a line of a text file, or a 16-bit field), lines
// the door writes differently and bytes it sets from the clock or the
// session.
struct Written {
  // Must match a name returned by the format's files function exactly, since the test looks up the
  // original bytes by it.
  std::string file;
  // Any value above zero selects the line-by-line comparison, and the two binary fields below are
  // then not looked at.
  int minutesLine = -1;                            // 1-based, text files
  // Zero means that no minutes field is checked, so a field at the very start of a file cannot be
  // described here.
  size_t minutesOffset = 0;                        // binary files, when no line
  std::vector<std::pair<int, std::string>> lines;  // lines that read differently
  std::vector<std::pair<size_t, size_t>> free;     // offset, length: any value
};

// Leaves the defaults in place, which the test takes as a demand for byte-for-byte equality.
Written Unchanged(const std::string& file) {
  Written w;
  w.file = file;
  return w;
}
Written TextBack(const std::string& file, int minutesLine,
                 std::vector<std::pair<int, std::string>> lines = {}) {
  Written w = Unchanged(file);
  w.minutesLine = minutesLine;
  w.lines = std::move(lines);
  return w;
}
// An offset of 0 with a non-empty free list still gets the binary comparison, just without a
// minutes check. USERS.SYS is described that way.
Written BinaryBack(const std::string& file, size_t minutesOffset,
                   std::vector<std::pair<size_t, size_t>> free) {
  Written w = Unchanged(file);
  w.minutesOffset = minutesOffset;
  w.free = std::move(free);
  return w;
}

struct Format {
  const char* name;
  const char* dropFile;
  std::vector<std::string> configExtra;
  // A function and not ready-made bytes, because several formats hold the current time of day,
  // which has to be taken when the test runs.
  std::vector<std::pair<std::string, std::string>> (*files)(const LocalDate& today);
  std::vector<Written> written;
};

// GoogleTest finds this by argument lookup and prints the format's name in its messages instead of
// a dump of the object's bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// PCBOARD.SYS has to stay first in the result, as the exit-flag test reads it as files[0]. In
// PCBUSERS the caller is the second 400-byte record, behind one filled with 'S', so reading the
// wrong record does not yield JOHN CALLER.
std::vector<std::pair<std::string, std::string>> PcboardFiles(const LocalDate& today) {
  Record sys(128);
  sys.At(0, "-1 0 0 0").At(9, " 0").At(11, "Y").At(12, "N").At(13, "38400").At(18, "38400");
  sys.At(23, Int16(2)).At(25, "JOHN").At(40, "SECRET").At(52, Int16(today.minuteOfDay));
  sys.At(54, Int16(0)).At(56, Hhmm(today.minuteOfDay)).At(61, Int16(60)).At(63, Int16(1024));
  sys.At(65, "1").At(80, "ENG ").At(84, "JOHN CALLER").At(109, Int16(60)).At(111, std::string(1, '\1'));
  sys.At(125, "1");
  Record user(400);
  user.At(0, "JOHN CALLER").At(25, "Springfield, OR").At(61, "555-0101").At(74, "555-0100");
  user.At(87, "261220").At(98, "N").At(99, "Z").At(101, "261219").At(107, std::string(1, '\x32'));
  user.At(108, Int16(17)).At(110, std::string(1, '\x18')).At(111, Int16(3)).At(113, Int16(9));
  user.At(123, "Likes ANSI art").At(183, Int16(20)).At(185, "271231");
  std::string dat;
  for (int n = 1; n <= 80; ++n) dat += (n == 29 ? "PCBUSERS" : n == 78 ? "0" : "x") + std::string("\r\n");
  return {{"PCBOARD.SYS", sys.bytes}, {"PCBUSERS", std::string(400, 'S') + user.bytes}, {"PCBOARD.DAT", dat}};
}

// Adds USERS.SYS to the full PCBoard set, so one session covers the write-back of both .SYS files.
std::vector<std::pair<std::string, std::string>> UsersSysFiles(const LocalDate& today) {
  auto files = PcboardFiles(today);
  // Zero bytes and not blanks fill the gaps in this record.
  Record users(285, '\0');
  users.At(0, Int16(1500)).At(39, std::string(1, '\1')).At(40, "JOHN CALLER").At(66, "Springfield, OR");
  users.At(91, "SECRET").At(104, "555-0101").At(118, "555-0100").At(141, "Z").At(145, Int16(50));
  users.At(147, Int16(17)).At(149, std::string(1, '\x18')).At(150, Int16(3)).At(152, Int16(9));
  users.At(158, "Likes ANSI art")
      .At(220, Int16(20))
      .At(222, Int16(46751));  // 31 December 2027, as the user record says
  // Six letters and twenty blanks make 26 bytes, from 259 up to the record's last byte at 284; one
  // more would lengthen the file.
  users.At(258, "1").At(259, std::string("Johnny") + std::string(20, ' '));
  files.push_back({"USERS.SYS", users.bytes});
  return files;
}

std::vector<std::pair<std::string, std::string>> DoorSysFiles(const LocalDate&) {
  return {{"DOOR.SYS", JoinCrLf(DoorSysLines("JOHN CALLER", 60))}};
}

// DOOR.SYS lies beside USERINFO.DAT and also says 60 minutes, but the table expects only
// USERINFO.DAT to change. Fillers such as "L3" carry their own line number, so a shifted line is
// easy to recognise in a failure.
std::vector<std::pair<std::string, std::string>> UserinfoFiles(const LocalDate& today) {
  auto files = DoorSysFiles(today);
  files.push_back({"USERINFO.DAT", JoinCrLf({"JOHN CALLER", "38400", "L3", "L4", "Y",
                                             Hhmm(today.minuteOfDay) + " stamp", "L7", "60", "L9", "10", "11",
                                             "L12", "13", "L14", "Johnny", "L16", "17", "18", "12-19-26"})});
  return files;
}

// Lines end in a bare LF, which the door must keep when it writes the file back. The name is in
// lower case while the configuration says DORINFO1.DEF, so on a case-sensitive file system the
// door has to find it despite the difference.
std::vector<std::pair<std::string, std::string>> DorinfoFiles(const LocalDate&) {
  return {{"dorinfo1.def",
           "Test BBS\nJane\nSysop\nCOM1:\n38400 BAUD,N,8,1\n0\nJOHN\nCALLER\nSpringfield, OR\n1\n50\n60\n"}};
}

std::vector<std::pair<std::string, std::string>> CallinfoFiles(const LocalDate& today) {
  std::vector<std::string> lines = {"JOHN CALLER",
                                    "3",
                                    "Springfield, OR",
                                    "50",
                                    "60",
                                    "COLOR",
                                    "SECRET",
                                    "42",
                                    "0",
                                    "L10",
                                    Hhmm(today.minuteOfDay) + " stamp",
                                    "1,2,3",
                                    "2",
                                    "2048",
                                    "120",
                                    "16",
                                    "555-0100",
                                    "12/20/26 20:15",
                                    "N",
                                    "Z",
                                    "12/19/26",
                                    "17",
                                    "24",
                                    "L24",
                                    "3",
                                    "9",
                                    "L27",
                                    "L28",
                                    "COM1",
                                    "04/01/80",
                                    "38400",
                                    "L32",
                                    "V42",
                                    "L34",
                                    "1",
                                    "L36"};
  return {{"CALLINFO.BBS", JoinCrLf(lines)}};
}

// A single line holds the whole session, and the table expects it back untouched, minutes
// included.
std::vector<std::pair<std::string, std::string>> GtuserFiles(const LocalDate& today) {
  return {{"GTUSER.BBS", "A JOHN CALLER X 38400 ANSI 12-20-26 60 90 " + Hhmm(today.minuteOfDay) + "\r\n"}};
}

std::vector<std::pair<std::string, std::string>> SfdoorsFiles(const LocalDate&) {
  std::vector<std::string> lines = {
      "42",  "JOHN CALLER", "SECRET", "JOHN", "38400", "1",   "60",       "8",
      "L9",  "TRUE",        "50",     "3",    "9",     "60",  "36000",    "16",
      "L17", "L18",         "L19",    "L20",  "TRUE",  "L22", "L23",      "1",
      "25",  "2",           "2048",   "120",  "300",   "900", "555-0100", "Springfield, OR"};
  return {{"SFDOORS.DAT", JoinCrLf(lines)}};
}

// Joined with LF alone, unlike most of the text formats here, so the line-end check also covers a
// file without CR.
std::vector<std::pair<std::string, std::string>> TribbsFiles(const LocalDate&) {
  std::vector<std::string> lines = {
      "42",       "JOHN CALLER", "SECRET", "50",    "N",     "Y",   "60", "555-0100", "Springfield, OR",
      "04/01/80", "1",           "1",      "38400", "38400", "L15", "Y",  "Test BBS", "Jane Sysop"};
  std::string text;
  for (auto& l : lines) text += l + "\n";
  return {{"TRIBBS.SYS", text}};
}

const Format kFormats[] = {
    {"PcboardSys",
     "PCBOARD.SYS",
     {},
     PcboardFiles,
     {BinaryBack("PCBOARD.SYS", 109, {{54, 2}}), Unchanged("PCBUSERS")}},
    {"UsersSys",
     "USERS.SYS",
     {},
     UsersSysFiles,
     {BinaryBack("PCBOARD.SYS", 109, {{54, 2}}), Unchanged("PCBUSERS"),
      BinaryBack("USERS.SYS", 0, {{134, 6}})}},
    {"DoorSys", "DOOR.SYS", {}, DoorSysFiles, {TextBack("DOOR.SYS", 19)}},
    {"UserinfoDat", "USERINFO.DAT", {}, UserinfoFiles, {TextBack("USERINFO.DAT", 8), Unchanged("DOOR.SYS")}},
    {"DorinfoDef", "DORINFO1.DEF", {}, DorinfoFiles, {TextBack("dorinfo1.def", 12, {{11, " 50"}})}},
    {"CallinfoBbs", "CALLINFO.BBS", {}, CallinfoFiles, {TextBack("CALLINFO.BBS", 5)}},
    {"GtuserBbs", "GTUSER.BBS", {"1", "1"}, GtuserFiles, {Unchanged("GTUSER.BBS")}},
    {"SfdoorsDat", "SFDOORS.DAT", {}, SfdoorsFiles, {TextBack("SFDOORS.DAT", 7)}},
    {"TribbsSys", "TRIBBS.SYS", {}, TribbsFiles, {TextBack("TRIBBS.SYS", 7)}},
};

// Lines of a file with either line end.
std::vector<std::string> Lines(const std::string& text) {
  // Splits at LF and drops one CR before it. Empty lines in the middle are kept, a final line end
  // adds no extra line, and a last line without one still counts: "a\r\n\r\nb" gives "a", "" and
  // "b".
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Every session in the table starts with 60 minutes, so this allows up to three to pass during the
// run and rejects any gain.
bool MinutesLeftPlausible(int minutes) { return minutes >= 57 && minutes <= 60; }

class DropFileSession : public DoorTest, public ::testing::WithParamInterface<Format> {};

// The bytes built at the start serve twice, as the door's input and as the reference for the
// comparison after it has exited.
TEST_P(DropFileSession, StartsQuitsAndWritesTheFileBack) {
  const Format& f = GetParam();
  LocalDate today = Today();
  std::vector<std::string> config = {Path(f.dropFile), "Quillory Test BBS", "Jane", "Sysop"};
  // Extra lines go after the four common ones, so a format that needs them does not shift the
  // others.
  config.insert(config.end(), f.configExtra.begin(), f.configExtra.end());
  WriteBytes(Path("door.cfg"), JoinCrLf(config));
  auto files = f.files(today);
  for (auto& [name, bytes] : files) WriteBytes(Path(name), bytes);

  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(door.WaitForSysop("JOHN CALLER", 5)) << door.Sysop().Dump();
  door.Type("6");
  EXPECT_EQ(door.WaitExit(15), 0);
  EXPECT_TRUE(door.NothingLeft());
  // Exit status 0 is not enough to show a normal end, since the door also returns 0 after its
  // fatal report, which it writes to this file.
  EXPECT_EQ(ReadBytes(Path("LINTEL.ERR")), "");

  for (const Written& w : f.written) {
    std::string before;
    for (auto& [name, bytes] : files) {
      if (name == w.file) before = bytes;
    }
    std::string after = ReadBytes(Path(w.file));
    // All three conditions are needed: USERS.SYS has neither a minutes line nor an offset, and
    // only its free range keeps it out of this exact comparison.
    if (w.minutesLine < 0 && w.minutesOffset == 0 && w.free.empty()) {
      EXPECT_EQ(after, before) << w.file;
      continue;
    }
    if (w.minutesLine > 0) {
      std::vector<std::string> in = Lines(before), out = Lines(after);
      // Guards the indexing of out below. A failed ASSERT leaves the whole test, so the format's
      // remaining files are then not compared.
      ASSERT_EQ(out.size(), in.size()) << w.file << ": " << after;
      EXPECT_EQ(after.find("\r\n") != std::string::npos, before.find("\r\n") != std::string::npos) << w.file;
      for (auto& [n, text] : w.lines) in[static_cast<size_t>(n - 1)] = text;
      for (size_t i = 0; i < in.size(); ++i) {
        if (static_cast<int>(i) + 1 == w.minutesLine) {
          // Only the number counts here, as stoi skips leading blanks: " 59" and "59" both pass.
          EXPECT_TRUE(MinutesLeftPlausible(std::stoi(out[i]))) << w.file << " minutes left: " << out[i];
        } else {
          EXPECT_EQ(out[i], in[i]) << w.file << " line " << i + 1;
        }
      }
      continue;
    }
    ASSERT_EQ(after.size(), before.size()) << w.file;
    std::string expected = before;
    if (w.minutesOffset != 0) {
      // The unsigned casts stop a byte of 0x80 or more from spreading its sign over the other
      // half. Bytes 3B 00 give 59, while FF FF gives -1 and fails the range check.
      int minutes = static_cast<int16_t>(static_cast<uint8_t>(after[w.minutesOffset]) |
                                         static_cast<uint8_t>(after[w.minutesOffset + 1]) << 8);
      EXPECT_TRUE(MinutesLeftPlausible(minutes)) << w.file << " minutes left: " << minutes;
      // Once judged, the door's own value is copied into the expectation, so the byte loop below
      // reports only differences elsewhere. The free ranges are handled the same way.
      expected.replace(w.minutesOffset, 2, after.substr(w.minutesOffset, 2));
    }
    for (auto [offset, length] : w.free) expected.replace(offset, length, after.substr(offset, length));
    // One check per byte makes a failure name the offset that differs.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], expected[i]) << w.file << " byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DropFileSession, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) { return p.param.name; });

// The sysop's Alt-X on a PCBoard session: the flag shows on the status line
// and goes back in PCBOARD.SYS, the rest of the record as the BBS wrote it.
TEST_F(DoorTest, PcboardExitFlagSetBySysopIsWrittenBack) {
  LocalDate today = Today();
  WriteBytes(Path("door.cfg"), JoinCrLf({Path("PCBOARD.SYS"), "Quillory Test BBS", "Jane", "Sysop"}));
  auto files = PcboardFiles(today);
  for (auto& [name, bytes] : files) WriteBytes(Path(name), bytes);

  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  // Escape followed by x is how a terminal sends Alt-X. The hex escape ends at 1b because x is no
  // hex digit.
  door.SysopType("\x1bx");
  // Waiting for the flag makes sure the door has handled the key before the caller quits;
  // otherwise the two inputs, on separate lines, could race.
  EXPECT_TRUE(door.WaitUntil([&] { return door.Sysop().Text(24, 74, 1) == "X"; }, 5)) << door.Sysop().Dump();
  door.Type("6");
  EXPECT_EQ(door.WaitExit(15), 0);

  std::string before = files[0].second, after = ReadBytes(Path("PCBOARD.SYS"));
  ASSERT_EQ(after.size(), before.size());
  // Offset 8 was a blank in the record as written, between the text at 0 and the one at 9.
  EXPECT_EQ(after[8], 'X');
  // The three ranges cover 9 to 53, 56 to 108 and 111 to the end. They step over the two bytes at
  // 54, which may take any value, and the minutes left at 109.
  EXPECT_EQ(after.substr(9, 45), before.substr(9, 45));
  EXPECT_EQ(after.substr(56, 53), before.substr(56, 53));
  EXPECT_EQ(after.substr(111), before.substr(111));
}

}  // namespace
}  // namespace e2e
