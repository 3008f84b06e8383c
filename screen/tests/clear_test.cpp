// ClearScreen and ClearToEndOfLine: the bytes the caller gets, the caller's
// background variable, and the local screen.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "screen/screen.h"
#include "session/session.h"
#include "tests/support/harness.h"

namespace {

using ClearScreenTest = DoorFixture;

// ClearScreen reduces the background by its remainder modulo 8 and writes it back, so 40 becomes 0
// and 31 becomes 7. A negative value keeps its sign: -3 stays -3 in the variable, and AnsiColour
// turns a background below 1 into black, which is why 40m is sent. The last case shows that
// switching colour off changes the bytes but not the variable.
TEST_F(ClearScreenTest, FoldsTheBackgroundInTheCallersVariable) {
  StartFakeRemote();
  struct {
    int bg;
    int16_t colour;
    int folded;
    std::string sent;
  } cases[] = {
      {9, -1, 1, "\x1b[1;37;44m\x1b[2J"},   {40, -1, 0, "\x1b[1;37;40m\x1b[2J"},
      {-3, -1, -3, "\x1b[1;37;40m\x1b[2J"}, {17, -1, 1, "\x1b[1;37;44m\x1b[2J"},
      {31, -1, 7, "\x1b[1;37;47m\x1b[2J"},  {4, -1, 4, "\x1b[1;37;41m\x1b[2J"},
      {1, 0, 1, "\x1b[1;37;40m\x1b[2J"},
  };
  for (auto& c : cases) {
    Session.ColourOn = c.colour;
    Session.CursorRow = 9;
    Session.CursorCol = 9;
    int bg = c.bg;
    // Drops the bytes of the previous round, so that the comparison below sees this call alone.
    line->TakeSent();
    // A plain int variable selects the int& overload, the one whose folding the caller can see.
    // The tests that pass a literal go through the const int& overload.
    RunNoEnd([&] { ClearScreen(bg); });
    EXPECT_EQ(bg, c.folded) << c.bg;
    EXPECT_EQ(Escaped(line->TakeSent()), Escaped(c.sent)) << c.bg;
    EXPECT_EQ(Session.CursorRow, 1);
    EXPECT_EQ(Session.CursorCol, 1);
  }
}

TEST_F(ClearScreenTest, CallerWithoutAnsiGetsOneFormFeedAndTheLocalScreenIsStillCleared) {
  StartFakeRemote();
  Session.AnsiOn = 0;
  RunNoEnd([] { DoorPrint("old text", 15, 0, 0, 0, 5, 1, 0, 0, 0, 0); });
  // Without this the form feed would be compared together with the bytes of "old text".
  line->TakeSent();
  RunNoEnd([] { ClearScreen(0); });
  EXPECT_EQ(line->TakeSent(), "\f");
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(Row(r), "") << r;
  EXPECT_NE(Row(24).find("JOHN CALLER"), std::string::npos);  // status line drawn again
}

// Background 9 folds to 1. The Z put on row 24 stands for a damaged status row: it must be gone
// from the first column afterwards, so the status rows are really redrawn and not merely left
// alone.
TEST_F(ClearScreenTest, AnsiCallerClearsTheLocalScreenInTheBackgroundAndRedrawsTheStatusRows) {
  StartFakeRemote();
  RunNoEnd([] { DoorPrint("old text", 15, 0, 0, 0, 5, 1, 0, 0, 0, 0); });
  platform::ConsolePutCell(24, 1, 'Z', 0x07);
  RunNoEnd([] { ClearScreen(9); });
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(Row(r), "") << r;
  // The high half of an attribute byte holds the background, so the shift leaves 1 for blue.
  EXPECT_EQ(Attr(5, 1) >> 4, 1) << "row 5 cleared in blue";
  EXPECT_EQ(Row(24).substr(0, 21), "1 (38400) JOHN CALLER");
  EXPECT_NE(Row(25).find("HOME=Help"), std::string::npos);
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
}

TEST_F(ClearScreenTest, NextPrintStartsAtTheTopLeft) {
  StartFakeRemote();
  RunNoEnd([] {
    DoorPrint("old text", 15, 0, 0, 0, 12, 30, 0, 0, 0, 0);
    ClearScreen(0);
  });
  line->TakeSent();
  // Row 0 and column 0 mean "keep the current position", so this text lands wherever ClearScreen
  // left the cursor fields. The six characters compared are exactly the positioning sequence for
  // 1;1.
  RunNoEnd([] { DoorPrint("top", 15, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
  EXPECT_EQ(line->TakeSent().substr(0, 6), "\x1b[1;1f");
  EXPECT_EQ(Row(1), "top");
  EXPECT_EQ(Row(12), "");
}

TEST_F(ClearScreenTest, LocalSessionSendsNothing) {
  StartFakeLocal();
  line->TakeSent();
  RunNoEnd([] { ClearScreen(0); });
  EXPECT_EQ(line->sent, "");
}

using ClearToEndOfLineTest = DoorFixture;

// "keep this " fills columns 1 to 10, so clearing from column 11 removes "and drop this". The
// caller is positioned both before and after the erase sequence. Each move has the form of an
// empty print in colour 0 on 0: position, colour, reset.
TEST_F(ClearToEndOfLineTest, PositionsTheCallerAndClears) {
  StartFakeRemote();
  Session.CursorRow = 5;
  Session.CursorCol = 5;
  RunNoEnd([] { DoorPrint("keep this and drop this", 15, 0, 0, 0, 23, 1, 0, 0, 0, 0); });
  line->TakeSent();
  RunNoEnd([] { ClearToEndOfLine(23, 11, 0); });
  const std::string moveThere = "\x1b[23;11f\x1b[0;30;40m\x1b[0m";
  EXPECT_EQ(Escaped(line->TakeSent()), Escaped(moveThere + "\x1b[1;37;40m\x1b[0K" + moveThere));
  EXPECT_EQ(Row(23), "keep this");
  EXPECT_EQ(Session.CursorRow, 23);
  EXPECT_EQ(Session.CursorCol, 11);
  // The output window did not scroll.
  EXPECT_EQ(Row(22), "");
}

// The cursor fields keep 3 and 4 here, whereas the remote test above ends with them at the cleared
// position.
TEST_F(ClearToEndOfLineTest, LocalSessionKeepsTheCursorFields) {
  StartFakeLocal();
  RunNoEnd([] { DoorPrint("keep this and drop this", 15, 0, 0, 0, 7, 1, 0, 0, 0, 0); });
  Session.CursorRow = 3;
  Session.CursorCol = 4;
  line->TakeSent();
  RunNoEnd([] { ClearToEndOfLine(7, 10, 0); });
  EXPECT_EQ(line->sent, "");
  EXPECT_EQ(Row(7), "keep this");
  EXPECT_EQ(Session.CursorRow, 3);
  EXPECT_EQ(Session.CursorCol, 4);
}

// The accepted range is rows 1 to 23 and columns 1 to 80, and the cases step just outside each
// edge. Row 24 is refused because it belongs to the status line.
TEST_F(ClearToEndOfLineTest, OutOfRangeDoesNothing) {
  StartFakeRemote();
  RunNoEnd([] { DoorPrint("still here", 15, 0, 0, 0, 1, 1, 0, 0, 0, 0); });
  Session.CursorRow = 6;
  Session.CursorCol = 7;
  struct {
    int row, col;
  } cases[] = {{24, 1}, {0, 1}, {1, 81}, {1, 0}, {-1, 5}};
  for (auto& c : cases) {
    line->TakeSent();
    RunNoEnd([&] { ClearToEndOfLine(c.row, c.col, 0); });
    EXPECT_EQ(line->sent, "") << c.row << "," << c.col;
    EXPECT_EQ(Session.CursorRow, 6);
    EXPECT_EQ(Session.CursorCol, 7);
  }
  EXPECT_EQ(Row(1), "still here");
}

using SaveScreenTest = DoorFixture;

// A cell is stored as character in the low byte and attribute in the high byte, row by row. Row
// 12, column 40 is therefore index 11 * 80 + 39 = 919, and row 25, column 80 is the last index,
// 1999.
TEST_F(SaveScreenTest, CopiesEveryCellWithItsAttribute) {
  StartFakeLocal();
  platform::ConsolePutCell(1, 1, 'A', 0x1E);
  platform::ConsolePutCell(25, 80, 'Z', 0x4F);
  RunNoEnd([] { DoorPrint("mid", 12, 0, 0, 0, 12, 40, 0, 0, 0, 0); });
  uint16_t saved[2000] = {};
  RunNoEnd([&] { SaveScreen(saved, 0, 1); });
  uint16_t direct[2000];
  platform::ConsoleReadScreen(direct);
  EXPECT_EQ(saved[0], 'A' | (0x1E << 8));
  EXPECT_EQ(saved[1999], 'Z' | (0x4F << 8));
  EXPECT_EQ(saved[11 * 80 + 39], 'm' | (0x0C << 8));
  EXPECT_TRUE(std::equal(saved, saved + 2000, direct));
}

}  // namespace
