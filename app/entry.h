// Profile entry: the 18 basic questions, the three questionnaires with the
// adult list, the personality and purity tests, and the last Save or Abort;
// and the questionnaire viewer of the record card.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Main menu 1: walks a caller without a profile through the whole entry and
// appends one profile on Save. Nothing reaches "qly.dat" before that.
void EnterProfile();

// The caller's answers in entry order, upper-cased as taken: 1-18 the basic
// questions, 19-33 the questionnaire answers 1-15 (index 0 is unused).
extern std::array<std::string, 34> EntryAnswers;

// The steps of the entry, in the order EnterProfile runs them. Each leaves
// the profile buffer and the open question files as the next one expects.
void EntryBasicQuestions();   // opens "nfile.dat", fills the basic fields
void EntryQuestionnaires();   // reads on in "nfile.dat"; leaves FoundFlag
void PersonalityTest();       // stores the answers, closes "nfile.dat"
void PurityTest();            // leaves "purity.dat" open when it ran
void EntryPictureQuestion();  // closes "purity.dat"
void SaveOrAbort();

// Shows the questionnaire answers of the profile in the buffer, with the
// questions beside them; the adult questionnaire only to a listed reader.
void ViewQuestionnaires();

// FoundFlag = "T" when the caller is on "adult.lst", else "F".
void CheckAdultList();

// Takes the caller's picture under the name in the profile buffer; leaves
// "NONE" there when no file arrives (app/picture.h).
void UploadPicture();

// A numeric answer for a field: rounded halves to even and held to the
// field's range (an age of 99999 is 32767, not an overflow).
int16_t AnswerInt16(std::string_view answer);
int32_t AnswerInt32(std::string_view answer);

// The purity field for a score: the whole part with the sign place, "100"
// for a clean 100, never below " 0 ".
std::string PurityText(float score);

// A sysop's text file walked line by line, the way the entry screens read
// "nfile.dat" and the test files. The whole file is read when it is opened;
// asking for a line past its end is the run-time error of a short file.
struct TextFile {
  std::vector<std::string> Lines;
  size_t Next = 0;
  bool IsOpen = false;

  void Open(const std::string& name);  // a missing file is the fatal FaultFileNotFound
  const std::string& ReadLine();
  bool AtEnd() const { return Next >= Lines.size(); }
  void Close();
};

// "nfile.dat" from the first basic question to the personality test, and
// "purity.dat" from the purity test to the picture question.
extern TextFile QuestionFile;
extern TextFile PurityFile;

// The print idioms of the entry screens: a line in a colour (with or without
// its line break), and a prompt answered on the same line.
void ShowLine(const std::string& text, int colour, int newLine = 1);
void AskOnSameLine(const std::string& prompt, int colour, int answerMax);
// The title of a test screen in the grey header bar.
void ShowTestTitle(const std::string& title);

// Puts the entry's state back to its start (tests).
void ResetEntry();
