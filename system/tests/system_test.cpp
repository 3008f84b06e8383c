// The small system routines: tick-counted waits, file tests, attribute
// arithmetic, banner letters and the local cursor.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "door/door.h"
#include "door/internal.h"
#include "tests/support/harness.h"

namespace {

using SystemTest = DoorFixture;

// Ticks are the unit, not clock time: 3 seconds must be exactly 3 * 18 = 54 ticks. Zero and
// negative seconds must return without a single tick passing.
TEST_F(SystemTest, DelayCountsEighteenTicksASecond) {
  struct {
    int seconds;
    long ticks;
  } cases[] = {{3, 54}, {1, 18}, {0, 0}, {-2, 0}};
  for (auto& c : cases) {
    long before = platform::TimerTicks();
    Delay(c.seconds);
    EXPECT_EQ(platform::TimerTicks() - before, c.ticks) << c.seconds;
  }
}

// The key is pushed before the wait starts, so a four-second wait has to end almost at once, and
// the key must be gone from the queue or it would cut the next wait short too.
TEST_F(SystemTest, DelayOrKeyEndsOnALocalKeyAndTakesIt) {
  keyboard.Push("q");
  DelayOrKey(4);
  EXPECT_LT(clock.Elapsed(), 0.1);
  EXPECT_EQ(keyboard.Pending(), 0u);
  DelayOrKey(1);
  // The clock is not reset between the waits, so this is their sum. Eighteen ticks at 18.2065 a
  // second are about 0.989 s, and the margin is just over one tick.
  EXPECT_NEAR(clock.Elapsed(), 18 / 18.2065, 0.06);
}

TEST_F(SystemTest, FileTestsNeverFailOnOddNames) {
  WriteFile("present.txt", "x");
  std::filesystem::create_directory("adir");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  struct {
    std::string name;
    // Both answers use -1 for yes and 0 for no. They are not opposites: a directory gives 0 and 0,
    // being neither missing nor readable.
    int missing, opens;
  } cases[] = {
      {"", -1, 0},
      {"present.txt", 0, -1},
      {"PRESENT.TXT", 0, -1},  // names are matched without regard to case
      {std::string("present.txt\0junk", 16), 0, -1},
      {"absent.txt", -1, 0},
      {"adir", 0, 0},  // exists, but is not a file to read
      {"fifo", 0, 0},  // nor is a FIFO: reading it would hang
      {std::string(100, 'a'), -1, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(FileMissing(c.name), c.missing) << c.name;
    EXPECT_EQ(FileOpens(c.name), c.opens) << c.name;
  }
}

// The cases run in order and depend on it: GONE.GRP removes the file written as gone.grp, so the
// later lower-case name must answer 2.
TEST_F(SystemTest, DeleteFileQuietReportsInsteadOfFailing) {
  WriteFile("gone.grp", "x");
  std::filesystem::create_directory("adir");
  // The codes are the system's own delete answers (2 file not found, 3 path
  // not found, 5 access denied), not the fatal-report numbers.
  struct {
    std::string name;
    int code;
  } cases[] = {
      {"GONE.GRP", 0}, {"", 2}, {"gone.grp", 2}, {"nodir\\x.grp", 3}, {"adir", 5},
  };
  for (auto& c : cases) {
    // Starts at a value no case expects, so a call that leaves the code unset cannot pass for
    // success.
    int code = -1;
    DeleteFileQuiet(c.name, code);
    EXPECT_EQ(code, c.code) << c.name;
  }
  EXPECT_FALSE(Exists("gone.grp"));
  EXPECT_TRUE(std::filesystem::is_directory("adir"));  // never removes a directory
}

TEST_F(SystemTest, DosVersionIsOneThatRunsUs) {
  int major = 0, minor = -1;
  DosVersion(major, minor);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 0);
  SetReportedDosVersion(0, 0);
  DosVersion(major, minor);
  EXPECT_EQ(major, 1);  // a major version of 0 counts as 1
}

// Foreground 16 to 31 means blink, kept in bit 7: 31 on 4 is 128 + 4 * 16 + 15 = 207. A background
// above 7 spills into that same bit, so 12 on 9 gives 0x9C and splits as 28 on 1, not as it went
// in.
TEST(AttributeTest, MakeAndSplit) {
  struct {
    int fg, bg, attribute, splitFg, splitBg;
  } cases[] = {
      {31, 4, 207, 31, 4}, {15, 0, 15, 15, 0}, {7, 1, 0x17, 7, 1}, {16, 0, 128, 16, 0}, {12, 9, 0x9C, 28, 1},
  };
  for (auto& c : cases) {
    int attribute = -1;
    MakeAttribute(c.fg, c.bg, attribute);
    EXPECT_EQ(attribute, c.attribute) << c.fg << "/" << c.bg;
    int fg = -1, bg = -1;
    SplitAttribute(fg, bg, attribute);
    EXPECT_EQ(fg, c.splitFg);
    EXPECT_EQ(bg, c.splitBg);
  }
}

TEST_F(SystemTest, BigTextCoversEightRowsOfEightCellsPerCharacter) {
  BigText("ERROR!", "#", 8, 20, 207);
  uint16_t cells[2000];
  platform::ConsoleReadScreen(cells);
  bool slotUsed[6] = {};
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      uint16_t cell = cells[(r - 1) * 80 + (c - 1)];
      if ((cell & 0xFF) != '#') continue;
      // Six characters of eight cells span columns 20 to 67. This must stop the test rather than
      // just record a failure, since column 68 would index slotUsed[6], past its end.
      ASSERT_TRUE(r >= 8 && r <= 15 && c >= 20 && c <= 67) << r << "," << c;
      EXPECT_EQ(cell >> 8, 207);
      slotUsed[(c - 20) / 8] = true;
    }
  }
  for (bool used : slotUsed) EXPECT_TRUE(used);
}

// Two characters from column 75 would need columns up to 90, and eight rows from 20 would reach
// row 27, so the text overruns both edges. The blank first row shows that nothing came round to
// the top.
TEST_F(SystemTest, BigTextWithoutFillUsesSolidBlocksAndClipsAtTheEdge) {
  BigText("HI", "", 20, 75, 0x0E);
  uint16_t cells[2000];
  platform::ConsoleReadScreen(cells);
  int blocks = 0;
  for (uint16_t cell : cells) blocks += (cell & 0xFF) == 219 ? 1 : 0;
  EXPECT_GT(blocks, 0);
  EXPECT_EQ(Row(1), "");
}

TEST_F(SystemTest, LocalBackspaceStepsBackOverTheRowStart) {
  struct {
    int row, col, toRow, toCol;
  } cases[] = {{3, 10, 3, 9}, {5, 1, 4, 80}, {1, 1, 1, 1}};
  for (auto& c : cases) {
    // Puts a letter in the target cell so that the blank found there later proves an erase. At 1,1
    // the cursor cannot move, yet the cell under it is still cleared.
    platform::ConsolePutCell(c.toRow, c.toCol, 'x', 15);
    platform::ConsoleSetCursor(c.row, c.col);
    int row = 0, col = 0;
    LocalBackspace(row, col);
    EXPECT_EQ(row, c.toRow);
    EXPECT_EQ(col, c.toCol);
    EXPECT_EQ(platform::ConsoleRowText(c.toRow)[c.toCol - 1], ' ');
    int curRow = 0, curCol = 0;
    platform::ConsoleGetCursor(curRow, curCol);
    EXPECT_EQ(curRow, c.toRow);
    EXPECT_EQ(curCol, c.toCol);
  }
}

TEST_F(SystemTest, ReadScreenRefusesNoBuffer) {
  EXPECT_EQ(RunToEnd([] { SaveScreen(nullptr, 0, 1); }), 0);
  EXPECT_NE(ReadFile("LINTEL.ERR").find("ERROR #  5 "), std::string::npos);
}

}  // namespace
