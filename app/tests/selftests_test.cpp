// The personality test and the purity test: the 5-point rule, the three
// scales and their ties, odd-sized test files, the purity score and its
// field.
#include <string>

#include "app/entry.h"
#include "app/tests/entry_fixture.h"

namespace {

// The tests queue keys on the fixture's line, or type them from clock callbacks when a wait must
// run first, then judge the run by the fields of Profile, the bytes in line->sent and the rows on
// the screen.
class SelfTests : public EntryTest {
 protected:
  // The personality test alone: the instructions' Enter, the points, the
  // result's Enter.
  void RunPersonality(const std::string& points) {
    line->Type("\r" + points + "\r");
    RunNoEnd([] { PersonalityTest(); });
    // Leftover keys mean the test asked for fewer answers than it was given, so points must hold
    // exactly two keys for each pair of prompts, a refused pair included.
    EXPECT_TRUE(line->incoming.empty()) << line->incoming.size() << " keys left";
  }
  // The fields are joined with their padding, so a comparison also checks that each is filled to
  // its width.
  std::string Words() {
    return Profile.PersonalityType[0] + "|" + Profile.PersonalityType[1] + "|" + Profile.PersonalityType[2];
  }
  // Two keys a statement, A's points and then B's.
  static std::string Zeros(int statements) { return std::string(static_cast<size_t>(2 * statements), '0'); }
};

TEST_F(SelfTests, MoreThanFivePointsAreRefusedAndAskedAgain) {
  WriteFile("pertest.dat", Lines(PertestLines(2)));
  // 3 + 3 refused (Enter at the notice), then 5 + 0; 0 + 0 for the second.
  RunPersonality(
      "33\r50"
      "00");
  EXPECT_EQ(Count(line->sent, "You have Exceed 5 Points per Question!"), 1);
  // Three prompts for two statements: the refused pair is asked again from A, not from B alone.
  EXPECT_EQ(Count(line->sent, " Points Assigned to A : "), 3);
  EXPECT_EQ(Count(line->sent, " Points Assigned to B : "), 3);
  // The 5 for A decides the first scale. The other two stand at 0 to 0, and a tie gives the A
  // word.
  EXPECT_EQ(Words(), Padded("INTROVERT", 15) + "|" + Padded("INTUITIVE", 15) + "|" + Padded("THINKER", 15));
}

// The cases sit on the edges of the scales: statements 1 to 10 count for the first, 11 to 19 for
// the second and 20 to 28 for the third.
TEST_F(SelfTests, EachScaleCoversItsOwnStatements) {
  const struct {
    int statement;  // the one statement that gets B 5; 0 = none (ties)
    const char* words;
  } cases[] = {
      {0, "INTROVERT|INTUITIVE|THINKER"},  {1, "EXTROVERT|INTUITIVE|THINKER"},
      {10, "EXTROVERT|INTUITIVE|THINKER"}, {11, "INTROVERT|SENSITIVE|THINKER"},
      {19, "INTROVERT|SENSITIVE|THINKER"}, {20, "INTROVERT|INTUITIVE|FEELER"},
      {28, "INTROVERT|INTUITIVE|FEELER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string points = Zeros(28);
    // B's key of statement n is at index 2n - 1, as A's comes before it: statement 1 is at 1,
    // statement 11 at 21.
    if (c.statement > 0) points[static_cast<size_t>(2 * c.statement - 1)] = '5';
    RunPersonality(points);
    std::string want = c.words;
    std::string got = Words();
    std::string trimmed;
    for (const std::string& w : Profile.PersonalityType) {
      ASSERT_EQ(w.size(), 15u);
      trimmed += (trimmed.empty() ? "" : "|") + w.substr(0, w.find(' '));
    }
    EXPECT_EQ(trimmed, want) << got;
  }
  // Sums of points: A 2 on three statements outweighs B 5 on one.
  std::string points = Zeros(28);
  // A's key of statement n is at 2n - 2, so these are indexes 0, 2 and 4. Index 7 below is B of
  // statement 4, which makes the scale 6 to 5 for A.
  for (int n : {1, 2, 3}) points[static_cast<size_t>(2 * n - 2)] = '2';
  points[7] = '5';
  RunPersonality(points);
  EXPECT_EQ(Profile.PersonalityType[0], Padded("INTROVERT", 15));
}

TEST_F(SelfTests, ScreensShowTheInstructionsStatementsAndResult) {
  WriteFile("pertest.dat", Lines(PertestLines(1)));
  std::vector<std::string> help, question, result;
  std::vector<int> colours;
  // Each callback reads its screen before it types the keys that leave it. The colours gather in
  // one list across all three callbacks, so their order must match the list compared at the end.
  clock.At(1, [&] {
    for (int r = 1; r <= 22; ++r) help.push_back(Row(r));
    colours.push_back(Attr(2, 1));
    // find counts from 0 and screen columns from 1, hence the + 1.
    colours.push_back(Attr(2, static_cast<int>(Row(2).find("Personality")) + 1));
    colours.push_back(Attr(5, 1));
    line->Type("\r");
  });
  clock.At(2, [&] {
    for (int r = 1; r <= 10; ++r) question.push_back(Row(r));
    colours.push_back(Attr(5, 1));
    colours.push_back(Attr(6, 1));
    colours.push_back(Attr(10, 2));
    // A 1 and B 4 stay within the five points and make the first word EXTROVERT.
    line->Type("14");
  });
  clock.At(3, [&] {
    result.push_back(Row(1));
    colours.push_back(Attr(1, 1));
    line->Type("\r");
  });
  RunNoEnd([] { PersonalityTest(); });
  ASSERT_EQ(help.size(), 22u);
  EXPECT_EQ(help[0], std::string(80, '\xDC'));
  // The title sits in the grey bar, centred.
  size_t title = help[1].find("Personality Test");
  ASSERT_NE(title, std::string::npos) << help[1];
  // A title of 16 characters on 80 columns leaves 64, so 32 on the left; one column either way is
  // accepted.
  EXPECT_NEAR(static_cast<double>(title), 32, 1);
  EXPECT_EQ(help[1].substr(0, title), std::string(title, '\xDB'));
  EXPECT_EQ(help[1].size(), 80u);
  EXPECT_EQ(help[2], std::string(80, '\xDF'));
  EXPECT_EQ(help[3], "");
  for (int i = 26; i <= 42; ++i)
    EXPECT_EQ(help[static_cast<size_t>(i - 22)], "aux line " + std::to_string(i));
  ASSERT_EQ(question.size(), 10u);
  // The total in the title stays 28 although this file holds one statement.
  EXPECT_NE(question[1].find("Question  1 of 28"), std::string::npos) << question[1];
  // No title of a question that does not follow the last one.
  EXPECT_EQ(line->sent.find("Question  2 of 28"), std::string::npos);
  EXPECT_EQ(question[4], "Statement 1");
  EXPECT_EQ(question[5], "(A) first 1");
  EXPECT_EQ(question[6], "(B) second 1");
  EXPECT_EQ(question[9], " Points Assigned to A :");
  ASSERT_EQ(result.size(), 1u);
  // Each word fills 15 characters and one space parts them, which gives seven spaces after
  // EXTROVERT.
  EXPECT_EQ(result[0], "Personality Type: EXTROVERT       INTUITIVE       THINKER");
  // An attribute is the foreground plus 16 times the background: the title is 1 on 7, the same 7
  // that colours the bar's blocks.
  EXPECT_EQ(colours, (std::vector<int>{7, 1 + 7 * 16, 10, 15, 9, 13, 11}));
}

TEST_F(SelfTests, TestFilesOfOtherSizesNeitherOverrunNorInventPoints) {
  // Fewer statements: the missing ones count 0.
  WriteFile("pertest.dat", Lines(PertestLines(3)));
  RunPersonality(
      "05"
      "00"
      "00");
  EXPECT_EQ(Profile.PersonalityType[0], Padded("EXTROVERT", 15));
  EXPECT_EQ(Profile.PersonalityType[2], Padded("THINKER", 15));
  // More than the points list holds: the test ends when it is full.
  WriteFile("pertest.dat", Lines(PertestLines(60)));
  // The counts below must cover this run alone.
  line->sent.clear();
  // Keys for 50 of the 60 statements: if the test asked for a 51st, its prompts would be in the
  // sent text.
  RunPersonality(Zeros(50));
  EXPECT_EQ(Count(line->sent, " Points Assigned to A : "), 50);
  EXPECT_EQ(line->sent.find("Statement 51"), std::string::npos);
  EXPECT_NE(line->sent.find("Question  50 of 28"), std::string::npos);
  EXPECT_EQ(line->sent.find("Question  51 of 28"), std::string::npos);
  // A statement cut short is a short file.
  WriteFile("pertest.dat", "Statement 1\r\n(A) only\r\n");
  line->Type("\r00\r");
  // The error ends the program through the trap with exit code 0, so the log is what tells this
  // end from a normal one.
  EXPECT_EQ(RunToEnd([] { WithApplicationTrap([] { PersonalityTest(); }); }), 0);
  EXPECT_EQ(ReadFile("LINTEL.ERR").substr(0, 22), "Lintel: ERROR #  62  i");
}

TEST_F(SelfTests, TimedOutPointsCountMinusOne) {
  WriteFile("pertest.dat", Lines(PertestLines(1)));
  // A times out (-1), so B may be 6: 5 in all.
  line->Type("\r");
  // By now A's wait has run out, so the 6 answers B's prompt: -1 + 6 = 5 is not refused, and B
  // leads 6 to -1.
  clock.At(200, [&] { line->Type("6\r"); });
  RunNoEnd([] { PersonalityTest(); });
  EXPECT_EQ(Count(line->sent, "Exceed"), 0);
  EXPECT_EQ(Profile.PersonalityType[0], Padded("EXTROVERT", 15));
}

// The score is cut, not rounded: 10 yes answers leave 100 - 9.09 = 90.91, stored as 90. It depends
// on the yes answers and not on the number of questions, so 2 of 3 gives 98, and 130 yes answers
// stop at 0 instead of going negative.
TEST_F(SelfTests, PurityScoreLosesPointNineOhNineForEachYes) {
  const struct {
    int questions, yes;
    const char* field;
  } cases[] = {
      {110, 0, "100"},   {110, 1, " 99"}, {110, 10, " 90"},  {110, 11, " 90"},
      {110, 110, " 0 "}, {3, 2, " 98"},   {130, 130, " 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.yes) + " of " + std::to_string(c.questions));
    WriteFile("purity.dat", Lines(PurityLines(c.questions)));
    std::string keys;
    // Yes is typed in both cases, and the no answers mix N with x to show that another key counts
    // as a no.
    for (int n = 0; n < c.questions; ++n) keys += n < c.yes ? (n % 2 ? "y" : "Y") : (n % 3 ? "N" : "x");
    line->sent.clear();
    line->Type("\r" + keys + "\r");
    RunNoEnd([] { PurityTest(); });
    EXPECT_TRUE(line->incoming.empty());
    EXPECT_EQ(Profile.PurityScore, c.field);
    // The escape right after the colon means a colour change comes before the score, so the label
    // and the score cannot be searched for as one string.
    EXPECT_NE(line->sent.find(std::string("Purity score:") + "\x1b"), std::string::npos);
    EXPECT_EQ(Count(line->sent, " Y or N :"), c.questions);
  }
}

TEST_F(SelfTests, PurityQuestionScreenAndTimeOut) {
  WriteFile("purity.dat", Lines(PurityLines(2)));
  std::vector<std::string> rows;
  std::vector<int> colours;
  line->Type("\r");
  clock.At(1, [&] {
    for (int r = 1; r <= 4; ++r) rows.push_back(Row(r));
    // The prompt starts with a space, so its colour is read from column 2.
    colours = {Attr(1, 1), Attr(2, 1), Attr(4, 2)};
  });
  // The first question times out (no), the second is a yes.
  clock.At(200, [&] { line->Type("Y\r"); });
  RunNoEnd([] { PurityTest(); });
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Question  1 of 110");
  EXPECT_EQ(rows[1], "Purity 1?");
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], " Y or N :");
  EXPECT_EQ(colours, (std::vector<int>{9, 15, 13}));
  // One yes gives 99; had the timed-out question counted as a yes too, this would be 98.
  EXPECT_EQ(Profile.PurityScore, " 99");
}

TEST_F(SelfTests, NoPurityFileGivesNotApplicableWithoutAScreen) {
  // No key is queued, as the test must return before it shows or asks anything.
  RunNoEnd([] { PurityTest(); });
  EXPECT_EQ(Profile.PurityScore, "N/A");
  EXPECT_TRUE(line->sent.empty());
}

}  // namespace
