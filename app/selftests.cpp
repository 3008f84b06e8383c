// The two self-tests of profile entry: the personality test (28 statements,
// up to 5 points split between two choices, three scales) and the purity
// test (yes-or-no questions, a score from 100 down).
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/browse.h"
#include "app/entry.h"
#include "door/door.h"
#include "platform/platform.h"

namespace {

// Points as typed, A of question n at 2n - 1 and B at 2n. A "pertest.dat"
// with more questions than this holds ends the test when it is full; one
// with fewer leaves the rest at 0 (an empty text counts 0).
constexpr size_t PointsHeld = 100;
std::array<std::string, PointsHeld + 1> Points;

void ShowQuestionTitle(int n) {
  ClearScreen(0);
  DrawHeaderBars();
  ShowTestTitle("Question " + NumberText(n) + " of 28");
}

// The word of a scale: the first of the pair when A's points are at least
// B's.
std::string ScaleWord(int first, int last, const char* aWord, const char* bWord) {
  double a = 0;
  double b = 0;
  for (int n = first; n <= last; ++n) {
    a += AnswerValue(Points[static_cast<size_t>(2 * n - 1)]);
    b += AnswerValue(Points[static_cast<size_t>(2 * n)]);
  }
  return FieldWidth(std::nearbyint(a) >= std::nearbyint(b) ? aWord : bWord, 15);
}

}  // namespace

std::string PurityText(float score) {
  double whole = std::floor(score);
  // A clean 100 keeps all three digits; a "purity.dat" longer than 110
  // questions cannot take the score below 0.
  if (whole >= 100) return "100";
  if (whole < 0) whole = 0;
  return FieldWidth(NumberText(static_cast<long long>(whole)), 3);
}

void PersonalityTest() {
  // The questionnaire answers go into their slots; a caller who was not
  // offered the adult questionnaire gets blank slots 11-15.
  for (size_t k = 1; k <= 15; ++k) {
    Profile.Answers[k - 1] =
        FieldWidth(k > 10 && FoundFlag == "F" ? std::string() : EntryAnswers[18 + k], 10);
  }

  ClearScreen(0);
  DrawHeaderBars();
  ShowTestTitle("Personality Test");
  TextFile help;
  help.Open("aux1.asc");
  for (int i = 1; i <= 25; ++i) help.ReadLine();
  for (int i = 26; i <= 42; ++i) ShowLine(help.ReadLine(), 10);
  help.Close();
  PressEnter();

  Points = {};
  int n = 1;
  QuestionFile.Close();
  TextFile test;
  test.Open("pertest.dat");
  // A question's title is drawn only once its statement is there to follow
  // it: after the last one, the result comes straight on.
  while (!test.AtEnd() && static_cast<size_t>(2 * n) <= PointsHeld) {
    ShowQuestionTitle(n);
    ShowLine(test.ReadLine(), 15);
    ShowLine(test.ReadLine(), 9);
    ShowLine(test.ReadLine(), 9);
    NewLines(2);
    std::string a;
    std::string b;
    for (;;) {
      AskOnSameLine(" Points Assigned to A : ", 13, 1);
      a = Session.InputText;
      AskOnSameLine(" Points Assigned to B : ", 13, 1);
      b = Session.InputText;
      if (AnswerValue(a) + AnswerValue(b) <= 5) break;
      Notice("You have Exceed 5 Points per Question!");
    }
    Points[static_cast<size_t>(2 * n - 1)] = a;
    Points[static_cast<size_t>(2 * n)] = b;
    ++n;
  }
  test.Close();
  ClearScreen(0);

  Profile.PersonalityType[0] = ScaleWord(1, 10, "INTROVERT", "EXTROVERT");
  Profile.PersonalityType[1] = ScaleWord(11, 19, "INTUITIVE", "SENSITIVE");
  Profile.PersonalityType[2] = ScaleWord(20, 28, "THINKER", "FEELER");

  ClearScreen(0);
  ShowLine("@Personality Type@: " + Profile.PersonalityType[0] + " " + Profile.PersonalityType[1] + " " +
               Profile.PersonalityType[2],
           15);
  PressEnter();
}

void PurityTest() {
  if (FileMissing("purity.dat") != 0) {
    Profile.PurityScore = "N/A";
    return;
  }
  PurityFile.Open("purity.dat");
  // Single precision, as the score has always been kept: 100 less 0.909 for
  // each Y, so ten and eleven Y both give 90.
  float score = 100;
  int n = 1;
  ClearScreen(0);
  ShowLine("Purity Test - The following 110 Questions will give you your Purity Score.", 4);
  ShowLine("Answer Y or N to each question.", 4);
  PressEnter();
  while (!PurityFile.AtEnd()) {
    ClearScreen(0);
    ShowLine("Question " + NumberText(n) + " of 110", 9);
    ShowLine(PurityFile.ReadLine(), 15);
    NewLines(1);
    AskOnSameLine(" Y or N :", 13, 1);
    if (UpperCase(Session.InputText) == "Y") score += -0.909F;
    ++n;
  }
  Profile.PurityScore = PurityText(score);
  ClearScreen(0);
  ShowLine("@Purity score:@ " + Profile.PurityScore, 14);
  PressEnter();
}
