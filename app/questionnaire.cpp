// The three questionnaires (cultural 1-5, general 6-10, adult 11-15): asked
// during profile entry, shown beside a member's answers from the record
// card, and the adult list that decides who meets questions 11-15.
#include <string>

#include "app/app.h"
#include "app/browse.h"
#include "app/entry.h"
#include "door/door.h"
#include "platform/platform.h"

namespace {

// A question block of "nfile.dat": the question line, then its ten choices.
void ShowQuestionBlock(TextFile& file) {
  ShowLine(file.ReadLine(), 10);
  for (int i = 0; i < 10; ++i) ShowLine(file.ReadLine(), 2);
}

const char* EntryHeader(int k) {
  if (k <= 5) return "Cultural Questionaire   Question ";
  if (k <= 10) return "General Questionaire   Question ";
  return "Adult Questionaire   Question ";
}

}  // namespace

void EntryQuestionnaires() {
  for (int k = 1; k <= 15; ++k) {
    ClearScreen(0);
    ShowLine(EntryHeader(k) + NumberText(k) + " of 15", 15);
    ShowQuestionBlock(QuestionFile);
    NewLines(1);
    AskOnSameLine("Enter the letter in Brackets to All that Apply:", 13, 10);
    EntryAnswers[static_cast<size_t>(18 + k)] = UpperCase(Session.InputText);
    FoundFlag = "";
    if (k == 10) {
      CheckAdultList();
      if (FoundFlag == "F") return;
    }
  }
}

void ViewQuestionnaires() {
  TextFile questions;
  questions.Open("nfile.dat");
  for (int i = 0; i < 18; ++i) questions.ReadLine();
  ClearScreen(0);
  for (size_t k = 1; k <= 15; ++k) {
    ClearScreen(0);
    if (k <= 5) {
      ShowLine("Cultural Questionaire", 15);
    } else {
      // The general and adult headers keep the colour of the line before,
      // the light blue of "Answered:".
      ShowLine(k <= 10 ? "General Questionaire" : "Adult Questionaire ", 9);
    }
    ShowQuestionBlock(questions);
    // The answers are the member's letters, shown as stored.
    MessageNewLine = 1;
    ShowFieldAt({"Answered: ", 0, 0, 9, 0, FieldWidth(Profile.Answers[k - 1], 10)});
    FoundFlag = "";
    if (k == 10) {
      // The reader's own standing decides, not the profile owner's.
      CheckAdultList();
      if (FoundFlag == "F") {
        questions.Close();
        PressEnter();
        return;
      }
    }
    PressEnter();
  }
  questions.Close();
  PressEnter();
}

void CheckAdultList() {
  if (FileMissing("adult.lst") != 0) {
    FoundFlag = "F";
    return;
  }
  // Read afresh at every check, so the sysop's edits count at once.
  TextFile list;
  list.Open("adult.lst");
  const std::string caller = NameKey(Session.UserName);
  FoundFlag = "F";
  while (!list.AtEnd()) {
    if (NameKey(list.ReadLine()) == caller) {
      FoundFlag = "T";
      break;
    }
  }
  list.Close();
}
