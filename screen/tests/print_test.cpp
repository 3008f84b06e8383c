// What the caller receives from DoorPrint and NewLines, byte for byte, and
// what the local console shows.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "door/door.h"
#include "screen/screen.h"
#include "session/session.h"
#include "tests/support/harness.h"

namespace {

// One row of the table behind SendsExactBytes: the arguments for one DoorPrint call, the session
// switches in force during it, and the bytes and cursor column it must leave. Values are
// positional, so a new field has to be added at the same place in each row.
struct PrintCase {
  const char* name;
  std::string text;
  int fg, bg, blink, beep, row, col, centre, codes;
  // These go into Session, not into the call: -1 is on and 0 is off for the first two, while
  // suppress is a request that one print uses up.
  int16_t ansi, colour, suppress;
  std::string sent;
  // Counts visible characters only and stops at 80: DarkSpan prints a, b and c from column 1 and
  // ends at 4, though its text is six characters long.
  int colAfter;
};

class PrintTest : public DoorFixture, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintTest, SendsExactBytes) {
  const PrintCase& c = GetParam();
  StartFakeRemote();
  // Empties the record first, because the comparison below is for the whole output and any earlier
  // byte would fail it.
  line->TakeSent();
  Session.AnsiOn = c.ansi;
  Session.ColourOn = c.colour;
  Session.SuppressCodes = c.suppress;
  // The two literal zeros are the line end after the text and the case mode, which have tests of
  // their own further down.
  RunNoEnd([&] { DoorPrint(c.text, c.fg, c.bg, c.blink, c.beep, c.row, c.col, 0, c.centre, 0, c.codes); });
  EXPECT_EQ(Escaped(line->TakeSent()), Escaped(c.sent));
  EXPECT_EQ(Session.CursorCol, c.colAfter);
  // The print clears the switch itself, so suppression covers one call. The Suppressed case starts
  // with 1, shows ^x^ literally although codes are on, and must still end with 0.
  EXPECT_EQ(Session.SuppressCodes, 0);
}

const std::string E = "\x1b";
// Lengths on both sides of the 80-column limit for centring. Ten characters start at (80 - 10) / 2
// = 35; 79 give 0, which is raised to column 1; 80 also start at 1; 81 do not fit, so the column
// passed in, 40, is used.
const std::string L79(79, 'x'), L80(80, 'x'), L81(81, 'x');

// A code character opens a colour span and the next code ends it, whichever it is: in ~a^b^c~ the
// c is back in the call's colour. A * before the code makes its colour dark, a % makes it blink.
// Blink takes the place of the bright digit in a sequence, so bright blinking text needs two:
// 1;31;40 and then 5;31;40. NoAnsiCaller shows that centring ignores codes: abc is three wide, (80
// - 3) / 2 = 38, and the cursor ends at 41.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTest,
    ::testing::Values(PrintCase{"Plain", "Hello", 12, 0, 0, 0, 5, 10, 0, 0, -1, -1, 0,
                                E + "[5;10f" + E + "[1;31;40mHello" + E + "[0m", 15},
                      PrintCase{"ColourOff", "Hello", 12, 3, 1, 0, 5, 10, 0, 1, -1, 0, 0,
                                E + "[5;10fHello" + E + "[0m", 15},
                      PrintCase{"BlinkNormal", "X", 4, 1, 1, 0, 1, 1, 0, 0, -1, -1, 0,
                                E + "[1;1f" + E + "[5;31;44mX" + E + "[0m", 2},
                      PrintCase{"BlinkBright", "X", 12, 0, 1, 0, 1, 1, 0, 0, -1, -1, 0,
                                E + "[1;1f" + E + "[1;31;40m" + E + "[5;31;40mX" + E + "[0m", 2},
                      PrintCase{"OutOfRangeColours", "X", 20, 9, 0, 0, 1, 1, 0, 0, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40mX" + E + "[0m", 2},
                      PrintCase{"DarkSpan", "a*^b^c", 7, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[0;37;40ma" + E + "[0m" + E + "[0;31;40mb" + E + "[0m" +
                                    E + "[0;37;40mc" + E + "[0m",
                                4},
                      PrintCase{"BlinkingSpan", "%~x~", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + E + "[1;34;40m" + E +
                                    "[5;34;40mx" + E + "[0m" + E + "[1;37;40m" + E + "[0m",
                                2},
                      PrintCase{"DarkBlinkingSpan", "%*~x~", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + E + "[5;34;40mx" + E + "[0m" + E +
                                    "[1;37;40m" + E + "[0m",
                                2},
                      PrintCase{"BlinkingDarkSpan", "*%~x~", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + E + "[5;34;40mx" + E + "[0m" + E +
                                    "[1;37;40m" + E + "[0m",
                                2},
                      PrintCase{"CallBlinkResumesAfterSpan", "a^b^c", 7, 0, 1, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[5;37;40ma" + E + "[0m" + E + "[1;31;40mb" + E + "[0m" +
                                    E + "[5;37;40mc" + E + "[0m",
                                4},
                      PrintCase{"InnerSpanEndsOuter", "~a^b^c~", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + E + "[1;34;40ma" + E + "[0m" + E +
                                    "[1;31;40mb" + E + "[0m" + E + "[1;37;40mc" + E + "[0m" + E +
                                    "[1;37;40m" + E + "[0m",
                                4},
                      PrintCase{"UnmatchedCode", "5^", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m5^" + E + "[0m", 3},
                      PrintCase{"DifferentBraces", "{a}", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m{a}" + E + "[0m", 4},
                      PrintCase{"Suppressed", "^x^", 15, 0, 0, 0, 1, 1, 0, 1, -1, -1, 1,
                                E + "[1;1f" + E + "[1;37;40m^x^" + E + "[0m", 4},
                      PrintCase{"CodesOff", "^x^", 15, 0, 0, 0, 1, 1, 0, 0, -1, -1, 0,
                                E + "[1;1f" + E + "[1;37;40m^x^" + E + "[0m", 4},
                      PrintCase{"CentreTen", "0123456789", 15, 0, 0, 0, 3, 0, 1, 0, -1, 0, 0,
                                E + "[3;35f0123456789" + E + "[0m", 45},
                      PrintCase{"Centre79", L79, 15, 0, 0, 0, 3, 40, 1, 0, -1, 0, 0,
                                E + "[3;1f" + L79 + E + "[0m", 80},
                      PrintCase{"Centre80", L80, 15, 0, 0, 0, 3, 40, 1, 0, -1, 0, 0,
                                E + "[3;1f" + L80 + E + "[0m", 80},
                      PrintCase{"Centre81NotCentred", L81, 15, 0, 0, 0, 3, 40, 1, 0, -1, 0, 0,
                                E + "[3;40f" + L81 + E + "[0m", 80},
                      PrintCase{"PositionLimits", "x", 15, 0, 0, 0, 30, 99, 0, 0, -1, 0, 0,
                                E + "[23;80fx" + E + "[0m", 80},
                      PrintCase{"NoAnsiCaller", "a*^b^c", 7, 0, 1, 0, 5, 10, 1, 1, 0, -1, 0, "abc", 41},
                      PrintCase{"Bell", "x", 15, 0, 0, 1, 1, 1, 0, 0, 0, -1, 0, "x\a", 2}),
    [](const ::testing::TestParamInfo<PrintCase>& p) { return std::string(p.param.name); });

using DoorPrintTest = DoorFixture;

// The tenth argument picks the case: 1 upper, -1 lower, and 2 leaves the text alone. The result is
// written back into the string passed in, so each call needs its own copy.
TEST_F(DoorPrintTest, CaseModeReplacesTheCallersString) {
  StartFakeRemote();
  std::string upper = "Hello There";
  std::string lower = "Hello There";
  std::string same = "Hello There";
  RunNoEnd([&] {
    DoorPrint(upper, 15, 0, 0, 0, 0, 0, 0, 0, 1, 0);
    DoorPrint(lower, 15, 0, 0, 0, 0, 0, 0, 0, -1, 0);
    DoorPrint(same, 15, 0, 0, 0, 0, 0, 0, 0, 2, 0);
  });
  EXPECT_EQ(upper, "HELLO THERE");
  EXPECT_EQ(lower, "hello there");
  EXPECT_EQ(same, "Hello There");
}

TEST_F(DoorPrintTest, LocalSessionSendsNothingButShowsTheTextInColour) {
  StartFakeLocal();
  line->TakeSent();
  RunNoEnd([] { DoorPrint("a*^b^c", 7, 1, 0, 1, 5, 10, 0, 0, 0, 1); });
  EXPECT_EQ(line->sent, "");
  EXPECT_EQ(Row(5), std::string(9, ' ') + "abc");
  // A cell holds the character in the low byte and the attribute above it, background times 16
  // plus foreground: 0x17 is 7 on 1. The dark span turns 12 into 4 and keeps the background,
  // giving 0x14.
  EXPECT_EQ(Cell(5, 10), 'a' | (0x17 << 8));
  EXPECT_EQ(Cell(5, 11), 'b' | (0x14 << 8));
  EXPECT_EQ(Cell(5, 12), 'c' | (0x17 << 8));
}

// One print of two million characters: the caller gets all of it, and the
// local screen model takes it without running out of stack.
TEST_F(DoorPrintTest, HugeTextReachesTheCallerWholeAndTheLocalScreen) {
  StartFakeRemote();
  line->TakeSent();
  // Two million is 25000 full rows of 80, so a print that starts in column 1 leaves END alone on a
  // row of its own, which the search below relies on.
  const std::string huge = std::string(2000000, 'x') + "END";
  RunNoEnd([&] { DoorPrint(huge, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
  // Looks for the text as one unbroken run: sequences may stand before or after it, but none may
  // split it.
  EXPECT_NE(line->sent.find(huge), std::string::npos);
  int endRow = 0;
  for (int r = 1; r <= 25; ++r) {
    if (Row(r) == "END") endRow = r;
  }
  // Must stop the test here, since the next check reads the row above and there is none above row
  // 1; endRow stays 0 when END is not found.
  ASSERT_GT(endRow, 1) << "the end of the text is not on the local screen";
  EXPECT_EQ(Row(endRow - 1), std::string(80, 'x'));
}

TEST_F(DoorPrintTest, LocalDisplayOffLeavesTheConsoleAlone) {
  StartFakeRemote();
  Session.LocalDisplay = 0;
  line->TakeSent();
  RunNoEnd([] { DoorPrint("hidden", 15, 0, 0, 0, 5, 1, 0, 0, 0, 0); });
  EXPECT_EQ(Row(5), "");
  EXPECT_NE(line->sent.find("hidden"), std::string::npos);
}

// Row 0 and column 0 mean the current position: abc fills columns 7 to 9, so de starts at 10. The
// 1 in the second call ends the line, which takes the cursor from row 4 to row 5, column 1.
TEST_F(DoorPrintTest, NextPrintContinuesWhereTheLastEnded) {
  StartFakeRemote();
  RunNoEnd([] {
    DoorPrint("abc", 15, 0, 0, 0, 4, 7, 0, 0, 0, 0);
    DoorPrint("de", 15, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  });
  EXPECT_EQ(Row(4), std::string(6, ' ') + "abcde");
  EXPECT_EQ(Session.CursorRow, 5);
  EXPECT_EQ(Session.CursorCol, 1);
}

TEST_F(DoorPrintTest, TypedPiecesShowTheirCharactersAndCostNoBytesOtherwise) {
  StartFakeRemote();
  line->TakeSent();
  // A typed value in a colour of its own goes out as the same bytes as the
  // colour span around the same value would.
  RunNoEnd([] {
    // A piece is its text, whether it was typed, and its colour. The ^ span also gives colour 12,
    // so both ways must send equal bytes.
    const PrintPiece pieces[] = {{"Alias:"}, {"MOON", true, 12}, {"in."}};
    DoorPrintPieces(pieces, 0, 7, 4, 22, 0);
  });
  std::string pieces = line->TakeSent();
  RunNoEnd([] { DoorPrint(std::string("Alias:^MOON^in."), 0, 7, 0, 0, 4, 22, 0, 0, 0, 1); });
  EXPECT_EQ(Escaped(pieces), Escaped(line->TakeSent()));

  // Code characters, their prefixes and a lone % in a typed piece are text:
  // no colour changes, every character shown and counted; the pieces around
  // it keep their codes.
  const std::string typed = "%~BLINK~ *^x^ {y} 50%";
  // With -1 a typed piece takes the call's own foreground, here 0; 12 gives it one of its own.
  for (int colour : {-1, 12}) {
    SCOPED_TRACE(colour);
    RunNoEnd([&] {
      const PrintPiece around[] = {{"@Job@:"}, {typed, true, colour}, {"."}};
      DoorPrintPieces(around, 0, 7, 5, 1, 0);
    });
    std::string sent = line->TakeSent();
    // Job: is four columns once its @ codes are gone, the typed text counts all 21 of its
    // characters and the full stop one: 1 + 4 + 21 + 1 = 27.
    EXPECT_EQ(Session.CursorCol, 1 + 4 + static_cast<int>(typed.size()) + 1);
    EXPECT_NE(sent.find(typed), std::string::npos) << Escaped(sent);
    // This is the form a blinking colour is sent in, and what %~ would produce if the typed text
    // were read as codes.
    EXPECT_FALSE(std::regex_search(sent, std::regex("\x1b\\[5;3[0-7];4[0-7]m")))
        << "blinks: " << Escaped(sent);
    EXPECT_EQ(Row(5), "Job:" + typed + ".");
    // The @ span is colour 11 on background 7, so 11 + 112 = 123: codes in the piece before the
    // typed one still work.
    EXPECT_EQ(Attr(5, 1), 11 + 7 * 16);
    const int value = colour < 0 ? 0 : colour;
    for (int c = 5; c < 5 + static_cast<int>(typed.size()); ++c) EXPECT_EQ(Attr(5, c), value + 7 * 16) << c;
  }
}

// A prefix goes together with the code right after it, while the closing code stays: a*^b^c
// becomes ab^c. Without a code behind it a prefix is plain text, as in 5* and %*a, and of two
// stars only the one next to the code is removed.
TEST_F(DoorPrintTest, StripModifierCodesRemovesPrefixWithItsCode) {
  struct {
    std::string in, out;
  } cases[] = {{"a*^b^c", "ab^c"}, {"%*~x~", "x~"}, {"*%~x~", "x~"}, {"%~x~", "x~"},
               {"5*", "5*"},       {"*a", "*a"},    {"**^x", "*x"},  {"%*a", "%*a"}};
  for (auto& c : cases) {
    std::string s = c.in;
    StripModifierCodes(s, 1);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

using NewLinesTest = DoorFixture;

// Row 23 is the lowest the cursor reaches. A move that would pass it sends one more line end than
// asked and stays there: 22 + 2 sends three. With a carriage return in InputText the extra one is
// left out.
TEST_F(NewLinesTest, CountsRowsAndScrollsWithAnExtraLineAtTheBottom) {
  StartFakeRemote();
  struct {
    int startRow, count;
    std::string input;
    std::string sent;
    int rowAfter;
  } cases[] = {
      {5, 2, "", "\r\n\r\n", 7},
      {23, 1, "", "\r\n\r\n", 23},
      {23, 1, "\r", "\r\n", 23},
      {22, 2, "", "\r\n\r\n\r\n", 23},
  };
  for (auto& c : cases) {
    Session.CursorRow = static_cast<int16_t>(c.startRow);
    // Any column but 1 will do, so that the check for 1 at the end proves the column was reset.
    Session.CursorCol = 40;
    Session.InputText = c.input;
    line->TakeSent();
    RunNoEnd([&] { NewLines(c.count); });
    EXPECT_EQ(Escaped(line->TakeSent()), Escaped(c.sent)) << c.startRow << "+" << c.count;
    EXPECT_EQ(Session.CursorRow, c.rowAfter);
    EXPECT_EQ(Session.CursorCol, 1);
  }
}

// Not even the column goes back to 1, which is why the cursor starts at 33.
TEST_F(NewLinesTest, ZeroOrNegativeDoesNothingAtAll) {
  StartFakeRemote();
  Session.CursorRow = 4;
  Session.CursorCol = 33;
  line->TakeSent();
  RunNoEnd([] {
    NewLines(0);
    NewLines(-2);
  });
  EXPECT_EQ(line->sent, "");
  EXPECT_EQ(Session.CursorRow, 4);
  EXPECT_EQ(Session.CursorCol, 33);
}

// The cursor is still tracked with no caller: one line down from row 23 is held at 23, as it is
// for a remote session.
TEST_F(NewLinesTest, LocalSessionOnlyGetsTheScrollLine) {
  StartFakeLocal();
  Session.CursorRow = 23;
  line->TakeSent();
  RunNoEnd([] { NewLines(1); });
  // Nothing is open, so even the extra line at the bottom goes nowhere.
  EXPECT_EQ(line->sent, "");
  EXPECT_EQ(Session.CursorRow, 23);
}

// The two pieces join into one sequence, so the first ends in a semicolon and the second in m.
// Foregrounds from 8 up are the bright form of the colour 8 lower: 14 is bright 6, giving 1;33. A
// foreground outside 0 to 15 becomes bright white and a background outside 0 to 7 becomes black.
TEST(AnsiColourTest, PiecesFollowTheColourTable) {
  ResetSession();
  Session.ColourOn = -1;
  struct {
    int fg, bg;
    const char *fgPiece, *bgPiece;
  } cases[] = {{0, 0, "\x1b[0;30;", "40m"},  {4, 4, "\x1b[0;31;", "41m"},  {6, 6, "\x1b[0;33;", "43m"},
               {7, 7, "\x1b[0;37;", "47m"},  {8, 1, "\x1b[1;30;", "44m"},  {14, 2, "\x1b[1;33;", "42m"},
               {15, 3, "\x1b[1;37;", "46m"}, {16, 5, "\x1b[1;37;", "45m"}, {-1, 8, "\x1b[1;37;", "40m"},
               {9, -2, "\x1b[1;34;", "40m"}};
  for (auto& c : cases) {
    std::string f, b;
    AnsiColour(c.fg, c.bg, f, b);
    EXPECT_EQ(f, c.fgPiece) << c.fg;
    EXPECT_EQ(b, c.bgPiece) << c.bg;
  }
  // With colour off the numbers are ignored and 4 on 4 comes out as bright white on black.
  // DoorPrint itself sends no colour sequence in that state, as the ColourOff case shows.
  Session.ColourOn = 0;
  std::string f, b;
  AnsiColour(4, 4, f, b);
  EXPECT_EQ(f + b, "\x1b[1;37;40m");
}

}  // namespace
