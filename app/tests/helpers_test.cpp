// The screen helpers' shared-variable rules and the numeric reading of answers.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "door/door.h"
#include "tests/support/app_harness.h"

namespace {

// Blanks, tabs and line ends inside a number are skipped, so " 1 2" reads as 12 and "1 E 3" as
// 1000. Reading stops at the first character that cannot continue the number: "&O19" gives 1
// because 9 is no octal digit, and "1.2.3" gives 1.2. Text that starts with no number gives 0.
TEST(AnswerValue, Table) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {" 1 2", 12}, {"1\t2\n3", 123}, {"&H1F", 31},   {"&h1f", 31},  {"&O17", 15},   {"&O19", 1},
      {"&H", 0},    {"1E2", 100},     {"2.5D0", 2.5}, {"2.5d1", 25}, {"1E", 1},      {"1E+2x", 100},
      {"abc", 0},   {"", 0},          {"-3.5", -3.5}, {"+7", 7},     {"- 4", -4},    {".5", 0.5},
      {"5.", 5},    {"-", 0},         {"12abc", 12},  {"3-4", 3},    {"1.2.3", 1.2}, {"-1", -1},
      {"0007", 7},  {"1 E 3", 1000},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(AnswerValue(c.text), c.value) << '"' << c.text << '"';
}

// A leading dollar sign and the commas between groups of three digits are
// skipped; a comma anywhere else still ends the number.
TEST(AnswerValue, AmountsAsPeopleWriteThem) {
  // "1,000,00" keeps 1000 because only two digits follow its second comma; "1,2345" stops at 1
  // because four follow.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"$40,000", 40000}, {"40,000", 40000}, {"$ 1,234,567.5", 1234567.5},
      {"-1,000", -1000},  {"$", 0},          {"$$5", 0},
      {"5$", 5},          {"1,5", 1},        {"12,34", 12},
      {"1,2345", 1},      {",000", 0},       {"1,000,00", 1000},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(AnswerValue(c.text), c.value) << '"' << c.text << '"';
}

class Helpers : public AppFixture {};

TEST_F(Helpers, ShowMessageResetsBackAndNewLineShowMessageAtKeepsThem) {
  StartFakeRemote();
  MessageText = "one";
  MessageColour = 14;
  MessageBack = 4;
  MessageNewLine = 0;
  ShowMessage();
  EXPECT_EQ(MessageBack, 0);
  EXPECT_EQ(MessageNewLine, 1);
  EXPECT_EQ(MessageColour, 14);

  // Both values differ from the 0 and 1 that ShowMessage leaves, so a reset by ShowMessageAt would
  // show.
  MessageBack = 7;
  MessageNewLine = 0;
  MessageRow = 5;
  MessageCol = 10;
  MessageText = "field";
  ShowMessageAt();
  EXPECT_EQ(MessageBack, 7);
  EXPECT_EQ(MessageNewLine, 0);
  // Screen columns count from 1 and string offsets from 0, so column 10 is offset 9.
  EXPECT_EQ(Row(5).substr(9, 5), "field");
}

TEST_F(Helpers, HeaderBarsOnlyForAnsiCallers) {
  StartFakeRemote();
  Session.AnsiOn = 0;
  // Drops what the start already sent, so the next TakeSent sees the header bars' output alone.
  line->TakeSent();
  int row = Session.CursorRow, col = Session.CursorCol;
  DrawHeaderBars();
  EXPECT_EQ(line->TakeSent(), "");
  EXPECT_EQ(Session.CursorRow, row);
  EXPECT_EQ(Session.CursorCol, col);

  Session.AnsiOn = -1;
  ClearScreen(0);
  DrawHeaderBars();
  EXPECT_EQ(Row(1), std::string(80, '\xDC'));
  EXPECT_EQ(Row(2), std::string(80, '\xDB'));
  EXPECT_EQ(Row(3), std::string(80, '\xDF'));
  // Dark grey, grey, dark grey, all on black.
  for (int edge : {1, 80}) {
    EXPECT_EQ(Attr(1, edge), 8);
    EXPECT_EQ(Attr(2, edge), 7);
    EXPECT_EQ(Attr(3, edge), 8);
  }
}

TEST_F(Helpers, ReadAnswerTakesOneKeyAndTimesOutWithMinusOne) {
  StartFakeRemote();
  // With a limit of one character the answer ends without Enter.
  AnswerMax = 1;
  line->Type("x");
  ReadAnswer();
  EXPECT_EQ(Session.InputText, "x");

  // The typed key is echoed in yellow on blue where the answer starts.
  ClearScreen(0);
  line->Type("q");
  ReadAnswer();
  // A cell holds the character in its low byte and the colours above it: 0x1E is background 1,
  // foreground 14.
  EXPECT_EQ(Cell(1, 1), 'q' | (0x1E << 8));

  // Nothing is typed now, so the read can end only by its time-out, measured from here in seconds.
  double before = clock.Elapsed();
  ReadAnswer();
  EXPECT_EQ(Session.InputText, "-1");
  EXPECT_GE(clock.Elapsed() - before, 180);
}

}  // namespace
