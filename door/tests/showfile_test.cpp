// ANSI file display: pieces, who receives them, and files that cannot be
// shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

// Writes small ANSI files, shows them with ShowFile and compares what the fake caller and the
// local console received. SetUp also records the line's writes one by one, so a test can judge how
// the bytes were cut as well as what they say when joined. The classes with a parameter reuse this
// fixture and run one body for each row of their table.
class ShowFileTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartFakeRemote();
    // Anything sent while the line started is dropped before recording begins, so the first entry
    // in writes belongs to the test.
    line->TakeSent();
    line->onWrite = [this](FakeLine&, std::string_view bytes) { writes.emplace_back(bytes); };
  }
  // Every byte value, so nothing is translated or stopped on the way.
  static std::string Bytes(size_t n) {
    std::string s;
    // 7 shares no factor with 256, so 256 bytes in a row hold each value once: the series runs 3,
    // 10, 17, reaches 255 at i = 36 and goes on with 6. Shorter contents hold only some of the
    // values.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) % 256);
    return s;
  }
  std::vector<std::string> writes;
};

struct PieceCase {
  size_t size;
  // The expected size of each write, in order; an empty list means that nothing may be written.
  std::vector<size_t> pieces;
};

class ShowFilePieceTest : public ShowFileTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(ShowFilePieceTest, SentInPiecesOf256EndingWithTheLastByte) {
  const std::string content = Bytes(GetParam().size);
  WriteFile("card.ans", content);
  // A position away from the defaults, so the checks at the end can tell that showing a file
  // leaves the session's cursor fields as they were.
  Session.CursorRow = 7;
  Session.CursorCol = 12;
  ShowFile(std::string("card.ans"));
  std::vector<size_t> sizes;
  std::string joined;
  for (const std::string& w : writes) {
    sizes.push_back(w.size());
    joined += w;
  }
  EXPECT_EQ(sizes, GetParam().pieces);
  EXPECT_EQ(joined, content);
  EXPECT_EQ(Session.CursorRow, 7);
  EXPECT_EQ(Session.CursorCol, 12);
}

// 256 and 257 sit on either side of the limit: a file of exactly 256 bytes must not be followed by
// an empty write, and the 257th byte goes out alone. 600 is cut as 256 + 256 + 88.
INSTANTIATE_TEST_SUITE_P(Sizes, ShowFilePieceTest,
                         ::testing::Values(PieceCase{300, {256, 44}}, PieceCase{256, {256}},
                                           PieceCase{257, {256, 1}}, PieceCase{1, {1}}, PieceCase{0, {}},
                                           PieceCase{600, {256, 256, 88}}));

TEST_F(ShowFileTest, NameIsTrimmedInPlace) {
  WriteFile("card.ans", "hello");
  // A named string, not a temporary, so that the trimming done to the caller's own variable can be
  // seen.
  std::string name = "  card.ans  ";
  ShowFile(name);
  EXPECT_EQ(name, "card.ans");
  EXPECT_EQ(line->TakeSent(), "hello");
}

TEST_F(ShowFileTest, TheLocalConsoleInterpretsTheFile) {
  // Clears the screen and writes row 24 before row 1, so the text lands right only if the console
  // obeys the cursor positions.
  WriteFile("card.ans", "\x1b[2J\x1b[24;1HBottom\x1b[1;1HTop");
  ShowFile(std::string("card.ans"));
  EXPECT_EQ(Row(1), "Top");
  EXPECT_EQ(Row(24), "Bottom") << "the whole screen is the window while a file is shown";
}

struct AudienceCase {
  // -1 turns the local screen on and 0 turns it off. With localMode 1 there is no remote caller to
  // send to.
  int16_t localDisplay;
  int16_t localMode;
  bool callerGetsIt;
  bool consoleShowsIt;
};

class ShowFileAudienceTest : public ShowFileTest, public ::testing::WithParamInterface<AudienceCase> {};

TEST_P(ShowFileAudienceTest, OnlyTheScreensThatAreOnGetTheFile) {
  WriteFile("card.ans", "\x1b[5;1HVisible");
  Session.LocalDisplay = GetParam().localDisplay;
  Session.LocalMode = GetParam().localMode;
  ShowFile(std::string("card.ans"));
  EXPECT_EQ(line->TakeSent().find("Visible") != std::string::npos, GetParam().callerGetsIt);
  // The row must hold exactly the word, so escape codes printed as text would fail here too.
  EXPECT_EQ(Row(5) == "Visible", GetParam().consoleShowsIt);
}

INSTANTIATE_TEST_SUITE_P(Audiences, ShowFileAudienceTest,
                         ::testing::Values(AudienceCase{-1, 0, true, true}, AudienceCase{0, 0, true, false},
                                           AudienceCase{-1, 1, false, true}));

TEST_F(ShowFileTest, UnshowableFilesGiveFileNotFound) {
  // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
  // here.
  ASSERT_EQ(mkfifo("pipe.ans", 0600), 0);
  ASSERT_EQ(mkdir("folder.ans", 0700), 0);
  WriteFile("locked.ans", "secret");
  ASSERT_EQ(chmod("locked.ans", 0), 0);
  // Permission bits do not stop root. When the test runs as root the locked file can be shown, and
  // its case is skipped below.
  const bool rootReadsAnyway = ReadFile("locked.ans") == "secret";
  for (const char* name : {"missing.ans", "pipe.ans", "folder.ans", "", "   ", "locked.ans"}) {
    if (rootReadsAnyway && std::string(name) == "locked.ans") continue;
    SCOPED_TRACE(name);
    const double start = clock.Elapsed();
    ShowFile(std::string(name));
    const std::string sent = line->TakeSent();
    const size_t text = sent.find("File not found!");
    ASSERT_NE(text, std::string::npos) << Escaped(sent);
    EXPECT_NE(sent.find('\a', text), std::string::npos) << "with a bell";
    // Measured on the fixture's clock as a difference, because the pauses of earlier names have
    // already moved it on.
    EXPECT_GT(clock.Elapsed() - start, 1.9) << "and a pause";
    EXPECT_EQ(sent.find("secret"), std::string::npos);
  }
}

// The last file shown is kept and read again only when it has changed. A
// change that keeps the size and puts the modification time back is not
// seen: the kept bytes go out, which shows the file was not read again.
TEST_F(ShowFileTest, TheLastFileShownIsReadAgainOnlyWhenItChanged) {
  auto timesOf = [](const char* name) {
    struct stat st {};
    stat(name, &st);
    return st.st_mtim;
  };
  auto putTimes = [](const char* name, timespec modified) {
    // Access and modification time are both set, to the nanosecond; the file's change time still
    // moves on.
    const timespec times[2] = {modified, modified};
    utimensat(AT_FDCWD, name, times, 0);
  };
  struct Change {
    const char* what;
    std::function<void()> make;
    std::string shown;
  };
  WriteFile("card.ans", "first");
  ShowFile(std::string("card.ans"));
  ASSERT_EQ(line->TakeSent(), "first");
  // Taken before any change, so that the first case can put back exactly this time.
  const timespec first = timesOf("card.ans");
  // The order matters, since each change starts from the file the one before it left. "second!",
  // "third!!" and "fourth!" are all 7 bytes long, so in the later cases the size cannot give the
  // change away.
  const std::vector<Change> changes = {
      {"the same bytes' place rewritten, time put back",
       [&] {
         // "FIRST" has the 5 bytes of "first", and the time is put back, so neither size nor
         // modification time differs. A check of the change time would notice the rewrite and fail
         // this case.
         WriteFile("card.ans", "FIRST");
         putTimes("card.ans", first);
       },
       "first"},
      {"another size", [&] { WriteFile("card.ans", "second!"); }, "second!"},
      {"another modification time",
       [&] {
         WriteFile("card.ans", "third!!");
         // Ten seconds past the first file's time, so the difference does not depend on how fast
         // the test runs.
         putTimes("card.ans", timespec{first.tv_sec + 10, 0});
       },
       "third!!"},
      {"another file under the name, size and time alike",
       [&] {
         const timespec before = timesOf("card.ans");
         WriteFile("other.ans", "fourth!");
         putTimes("other.ans", before);
         // The rename puts a different file under the name. Size and modification time match the
         // old one, so the change has to be noticed by the file's identity.
         std::rename("other.ans", "card.ans");
       },
       "fourth!"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    ShowFile(std::string("card.ans"));
    EXPECT_EQ(line->TakeSent(), c.shown);
  }
}

}  // namespace
