// Profile entry on the real binary with the shipped text files: a whole
// entry typed by a caller and the record it appends, checked byte for byte;
// Abort; a hang-up half-way; and the files whose absence ends the door.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// SetUp copies these into the test's own directory; some tests then rewrite one, remove it or put
// a directory in its place before the door starts.
const char* const kShipped[] = {"nfile.dat",  "aux1.asc",     "pertest.dat",
                                "purity.dat", "template.ans", "adult.lst"};

// Low byte first, whatever the byte order of the machine: 150 becomes hex 96 00. Going through
// uint16_t makes the shift well defined for negative values too.
std::string Int16Bytes(int v) {
  auto u = static_cast<uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
// Four bytes, low one first: 2147483647 becomes hex FF FF FF 7F.
std::string Int32Bytes(int64_t v) {
  auto u = static_cast<uint32_t>(v);
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((u >> (8 * i)) & 0xFF);
  return s;
}

class Entry : public DoorTest {
 protected:
  // The base SetUp comes first because it makes the directory that Path and WriteSession write
  // into. The 60 minutes set here are what the later calls of ExpectDoorSysWrittenBack count from.
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* f : kShipped) WriteBytes(Path(f), ShippedFile(f));
    WriteSession(DoorSysLines("John Caller", 60));
  }

  std::vector<std::string> NfileLines() { return SplitCrLf(ShippedFile("nfile.dat")); }

  // Waits for each question as the question file words it, then types the answer with the same
  // index. The caller must supply at least count answers. The assertion leaves only this helper,
  // so calls are wrapped in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void BasicQuestions(const std::vector<std::string>& answers, size_t count = 18) {
    auto lines = NfileLines();
    for (size_t q = 0; q < count; ++q) {
      const std::string& a = answers[q];
      // An answer of 80 characters is sent without Enter: the full field is expected to end by
      // itself, and an Enter would be left over for the next prompt.
      ASSERT_NO_FATAL_FAILURE(Step(Shown(lines[q]), a.size() >= 80 ? a : a + "\r"))
          << "basic question " << q + 1;
    }
  }
};

// Chosen for their edges: too long for the field, halves in both directions, a number beyond 32
// bits, an empty line. The record built in the test below shows what each becomes.
const std::vector<std::string> kBasics = {
    "an alias of thirty-five letters ok?",
    "24.5",
    "auburn",
    "hazel",
    "150.5",
    "69.5",
    "1E12",
    "scorpio",
    "single-ish",
    "ne",
    "usa",
    "16.5",
    "sysop",
    "I run a board",
    "and like old modems",
    "",
    "the fourth line",
    // 80 characters with blanks: the answer wraps on the screen and is cut
    // to 70 in the record.
    "now a fifth line that goes on and on until it has eighty characters in it, done!",
};

class WholeEntry : public Entry, public ::testing::WithParamInterface<LineKind> {};

TEST_P(WholeEntry, SaveAppendsTheRecordByteForByte) {
  ASSERT_EQ(kBasics[17].size(), 80u);
  // A record of another member stands first in the file, so the test can tell appending from
  // overwriting.
  const std::string before = ProfileBytes("MARY", "MARY OTHER", 1);
  WriteBytes(Path("qly.dat"), before);
  // The caller is on the adult list.
  WriteBytes(Path("adult.lst"), ShippedFile("adult.lst") + "john caller\r\n");
  // Taken before the door starts and again after it ends, so a run across midnight accepts either
  // day.
  LocalDate started = Today();
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("1");

  ASSERT_NO_FATAL_FAILURE(BasicQuestions(kBasics));
  // Ten answers for the general questions and five more that are asked because the caller is on
  // the adult list. Both "" and all ten letters occur.
  const std::vector<std::string> letters = {"acf", "b",  "ABCDEFGHIJ", "",  "j", "a",  "bb",   "c",
                                            "d",   "ij", "a",          "b", "c", "de", "fghij"};
  for (const auto& a : letters) {
    ASSERT_NO_FATAL_FAILURE(
        Step("Enter the letter in Brackets to All that Apply:", a.size() == 10 ? a : a + "\r"));
  }
  ASSERT_NO_FATAL_FAILURE(Step("to Continue", "\r"));
  // Extrovert (B wins 1-10), intuitive (A wins 11-19), feeler (B wins
  // 20-28); a first try of 3 + 3 is refused.
  ASSERT_NO_FATAL_FAILURE(Step(" Points Assigned to A : ", "3"));
  ASSERT_NO_FATAL_FAILURE(Step(" Points Assigned to B : ", "3"));
  // Empty keys mean wait only. 3 + 3 makes 6, more than the 5 points a question has, so question 1
  // is asked again and the loop below starts from 1.
  ASSERT_NO_FATAL_FAILURE(Step("You have Exceed 5 Points per Question!", ""));
  ASSERT_NO_FATAL_FAILURE(Step("to Continue", "\r"));
  for (int n = 1; n <= 28; ++n) {
    // The winning side gets 4 and the other 1, so each pair adds up to 5 and is accepted.
    bool aWins = n >= 11 && n <= 19;
    ASSERT_NO_FATAL_FAILURE(Step(" Points Assigned to A : ", aWins ? "4" : "1"));
    ASSERT_NO_FATAL_FAILURE(Step(" Points Assigned to B : ", aWins ? "1" : "4"));
  }
  // No key yet: the result must still be on the screen when it is checked, and the Enter after the
  // check moves on.
  ASSERT_NO_FATAL_FAILURE(Step("to Continue", ""));
  EXPECT_TRUE(door.Caller().Shows("Personality Type: EXTROVERT       INTUITIVE       FEELER"))
      << door.Caller().Dump();
  door.Type("\r");
  ASSERT_NO_FATAL_FAILURE(Step("to Continue", "\r"));  // the purity test's opening
  // Ten yes and 100 no: 100 of 110 is 90.9 percent, and 90 is expected both on the screen and in
  // the record.
  for (int n = 1; n <= 110; ++n) ASSERT_NO_FATAL_FAILURE(Step(" Y or N :", n <= 10 ? "y" : "n"));
  ASSERT_NO_FATAL_FAILURE(Step("to Continue", ""));
  EXPECT_TRUE(door.Caller().Shows("Purity score:  90")) << door.Caller().Dump();
  door.Type("\r");
  ASSERT_NO_FATAL_FAILURE(Step("Upload a Graphics File of Yourself", "n"));
  ASSERT_NO_FATAL_FAILURE(Step("bort Profile :", "s"));
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  // The file is read only after the door has ended, when nothing can still be added to it.
  EXPECT_EQ(door.WaitExit(10), 0);
  LocalDate ended = Today();

  std::string dat = ReadBytes(Path("qly.dat"));
  ASSERT_EQ(dat.size(), 2u * 766u);
  EXPECT_EQ(dat.substr(0, 766), before);
  std::string rec = dat.substr(766);
  // The date is taken when the basic questions are done: the day the test
  // started or ended.
  std::string date = rec.substr(100, 4);
  EXPECT_TRUE(date == Int32Bytes(JulianDay(started.year, started.month, started.day)) ||
              date == Int32Bytes(JulianDay(ended.year, ended.month, ended.day)));
  // The fields in file order, text in capitals and filled or cut to its width. Numbers ending in a
  // half go to the even neighbour: 24.5 gives 24, 150.5 gives 150, 69.5 gives 70 and 16.5 gives
  // 16. 1E12 stops at the largest 32-bit value, 2147483647.
  std::string want =
      Padded("AN ALIAS OF THIRTY-FIVE LETTER", 30) + Padded("JOHN CALLER", 30) +
      Padded("SPRINGFIELD, OR", 40) + date + Int16Bytes(24) + Padded("AUBURN", 10) + Padded("HAZEL", 10) +
      Int16Bytes(150) + Int16Bytes(70) + Int32Bytes(2147483647) + Padded("SCORPIO", 15) + "NE" +
      Padded("USA", 20) + " 90" + Padded("EXTROVERT", 15) + Padded("INTUITIVE", 15) + Padded("FEELER", 15) +
      Padded("I RUN A BOARD", 70) + Padded("AND LIKE OLD MODEMS", 70) + Padded("", 70) +
      Padded("THE FOURTH LINE", 70) +
      Padded("NOW A FIFTH LINE THAT GOES ON AND ON UNTIL IT HAS EIGHTY CHARACTERS IN IT, DONE!", 70) +
      Int16Bytes(16) + Padded("SYSOP", 30) + "SIN";
  // Fifteen fields of 10 bytes from offset 604; an empty answer is all blanks.
  for (const auto& a : letters) {
    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    want += Padded(upper, 10);
  }
  want += Padded("NONE", 12);
  // Checks the expectation itself: 604 + 150 + 12 = 766.
  ASSERT_EQ(want.size(), 766u);
  // Only the first difference is reported, since one field of the wrong width would shift
  // everything behind it.
  for (size_t at = 0; at < 766; ++at) {
    if (rec[at] != want[at]) {
      ADD_FAILURE() << "first difference at offset " << at << "\nsaved: " << rec.substr(at, 40)
                    << "\nwanted: " << want.substr(at, 40);
      break;
    }
  }
  ExpectDoorSysWrittenBack(60, started);
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Lines, WholeEntry, ::testing::Values(LineKind::Pty, LineKind::Socket), LineKindName);

TEST_F(Entry, AbortLeavesTheProfileFileAsItWas) {
  // A short test file keeps the walk brief; the basic questions and the
  // questionnaires are the shipped ones.
  WriteBytes(Path("pertest.dat"), OneStatementTest());
  // ShortEntry has no step for the purity test, so its file must be gone; the entry goes on
  // without it.
  std::remove(Path("purity.dat").c_str());
  // The ten extra bytes are no whole record, so a rewrite that kept only whole records would show.
  const std::string before = ProfileBytes("MARY", "MARY OTHER", 1) + std::string(10, '\x5a');
  WriteBytes(Path("qly.dat"), before);
  StartDoor(LineKind::Pty);
  for (const auto& [text, keys] :
       ShortEntry(std::vector<std::string>(18, "x"), std::vector<std::string>(10, "a"), 2, "N"))
    ASSERT_NO_FATAL_FAILURE(Step(text, keys));
  ASSERT_NO_FATAL_FAILURE(Step("bort Profile :", "a"));
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_EQ(ReadBytes(Path("qly.dat")), before);
  EXPECT_TRUE(door.NothingLeft());
}

TEST_F(Entry, CardViewShowsTheAnswersUnderTheirQuestions) {
  std::string member = ProfileBytes("MARY", "MARY OTHER", 1);
  // The answer fields start at offset 604, ten bytes each. The first ten get Q1 to Q10, so an
  // answer shown under the wrong question is noticed; the last five stay blank.
  for (size_t k = 0; k < 15; ++k)
    member.replace(604 + 10 * k, 10, Padded(k < 10 ? "Q" + std::to_string(k + 1) : "", 10));
  WriteBytes(Path("qly.dat"), member);
  const std::string prompt = "ownload Graphic Picture [";
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("5");
  ASSERT_NO_FATAL_FAILURE(Step("Enter Record Number to Start: ", "1\r"));
  ASSERT_NO_FATAL_FAILURE(Step(prompt, "v"));
  auto lines = NfileLines();
  // Not on the adult list: questions 1-10, an Enter each, then the card.
  for (int k = 1; k <= 10; ++k) {
    // Behind the 18 basic questions each questionnaire question takes 11 lines, its own text
    // first: question 1 is at index 18, question 2 at 29.
    ASSERT_NO_FATAL_FAILURE(Step(Shown(lines[static_cast<size_t>(18 + 11 * (k - 1))]), ""));
    ASSERT_NO_FATAL_FAILURE(Step("Answered: " + Padded("Q" + std::to_string(k), 10), ""));
    ASSERT_NO_FATAL_FAILURE(Step("to Continue", "\r"));
  }
  ASSERT_NO_FATAL_FAILURE(Step(prompt, "q"));
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  EXPECT_EQ(door.WaitExit(10), 0);
  // The whole transcript is searched, not just the screen, so a page that was shown and wiped
  // again would count too.
  EXPECT_EQ(door.Caller().Transcript().find("Adult Questionaire"), std::string::npos);
}

TEST_F(Entry, HangUpHalfWayWritesNoRecordAndHandsTheCallerBack) {
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("1");
  ASSERT_NO_FATAL_FAILURE(BasicQuestions(kBasics, 12));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(10), 0);
  std::string dat = ReadBytes(Path("qly.dat"));
  // ReadBytes gives an empty string for a missing file as well, so the door may have created the
  // file or not.
  EXPECT_TRUE(dat.empty()) << dat.size() << " bytes in qly.dat";
  ExpectDoorSysWrittenBack(60, started);
  EXPECT_TRUE(door.NothingLeft());
}

// One broken file, how far the caller gets before the door needs it, and the error number and text
// expected then.
struct FaultCase {
  const char* name;
  const char* file;  // removed, or made a directory
  bool directory;
  size_t basics;      // basic questions answered before the fault
  int questionnaire;  // questionnaire questions answered before it
  int error;
  const char* text;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class EntryFault : public Entry, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EntryFault, EndsInTheFatalReportWithoutWriteBack) {
  const FaultCase& c = GetParam();
  // Removed in both cases, because mkdir fails while a file of that name exists.
  std::remove(Path(c.file).c_str());
  if (c.directory) {
    ASSERT_EQ(mkdir(Path(c.file).c_str(), 0755), 0);
  }
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("1");
  ASSERT_NO_FATAL_FAILURE(BasicQuestions(std::vector<std::string>(18, "x"), c.basics));
  for (int k = 0; k < c.questionnaire; ++k) {
    ASSERT_NO_FATAL_FAILURE(Step("Enter the letter in Brackets to All that Apply:", "a\r"));
  }
  // A fatal error also ends with exit code 0; the log and the sysop's screen tell the difference.
  EXPECT_EQ(door.WaitExit(10), 0);
  std::string log = ReadBytes(Path("LINTEL.ERR"));
  // The pattern must cover the whole log, so a second report would fail the test.
  EXPECT_TRUE(std::regex_match(log, std::regex("Lintel: ERROR #  " + std::to_string(c.error) +
                                               "  in Line [0-9]+  ON [0-9]{2}-[0-9]{2}-[0-9]{4} AT "
                                               "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\r\n")))
      << "LINTEL.ERR: " << log;
  EXPECT_TRUE(door.Sysop().Shows(c.text)) << door.Sysop().Dump();
  // Still the bytes WriteSession put there: after a fatal error no minutes are written back.
  EXPECT_EQ(ReadBytes(Path("DOOR.SYS")), doorSysWritten);
  EXPECT_TRUE(ReadBytes(Path("qly.dat")).empty());
  EXPECT_TRUE(door.NothingLeft());
}

// The counts show when each file is first missed: the question file before any question, the
// status codes after eight, the adult list after all 18 and the ten general questionnaire answers.
INSTANTIATE_TEST_SUITE_P(
    Files, EntryFault,
    ::testing::Values(FaultCase{"NoQuestionFile", "nfile.dat", false, 0, 0, 53, "File not found"},
                      FaultCase{"NoStatusCodes", "aux1.asc", false, 8, 0, 53, "File not found"},
                      FaultCase{"AdultListIsADirectory", "adult.lst", true, 18, 10, 75,
                                "Path/File access error"}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
