// Profile entry (main menu 1): its start, the 18 basic questions and the
// fields they fill, the picture question and the last Save or Abort. The
// questionnaires and the two tests between them live beside this file.
#include "app/entry.h"

#include <cmath>
#include <limits>
#include <string>

#include "app/app.h"
#include "app/browse.h"
#include "app/picture.h"
#include "door/door.h"
#include "platform/platform.h"

std::array<std::string, 34> EntryAnswers;
TextFile QuestionFile;
TextFile PurityFile;

// ---------------------------------------------------------------------------
// Text files and print idioms shared by the entry screens.

void TextFile::Open(const std::string& name) {
  Close();
  // A sysop who copied the files from DOS may have them in capitals.
  std::string path = name;
  try {
    path = platform::ResolvePath(name);
  } catch (const platform::Fault&) {
  }
  Lines = platform::ReadLines(path);
  Next = 0;
  IsOpen = true;
}

const std::string& TextFile::ReadLine() {
  // A file that is not open is a bad file number; one read past its last
  // line is input past end.
  if (!IsOpen) platform::RaiseFault(FaultBadFileNumber);
  if (AtEnd()) platform::RaiseFault(FaultInputPastEnd);
  return Lines[Next++];
}

void TextFile::Close() {
  Lines.clear();
  Next = 0;
  IsOpen = false;
}

void ShowLine(const std::string& text, int colour, int newLine) {
  MessageText = text;
  MessageColour = static_cast<int16_t>(colour);
  MessageNewLine = static_cast<int16_t>(newLine);
  ShowMessage();
}

void AskOnSameLine(const std::string& prompt, int colour, int answerMax) {
  ShowLine(prompt, colour, 0);
  AnswerMax = static_cast<int16_t>(answerMax);
  ReadAnswer();
}

void ShowTestTitle(const std::string& title) {
  DoorPrint(title, 1, 7, 0, 0, 2, 1, 1, 1, 0, 1);
  NewLines(2);
}

// ---------------------------------------------------------------------------
// Field conversions.

namespace {

// Rounded halves to even, then held to [low, high]; a value that is no
// number at all (an infinity read from 1E999 stays one) takes its end.
double Clamped(double value, double low, double high) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(value);
  if (r < low) return low;
  if (r > high) return high;
  return r;
}

}  // namespace

int16_t AnswerInt16(std::string_view answer) {
  return static_cast<int16_t>(
      Clamped(AnswerValue(answer), std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t AnswerInt32(std::string_view answer) {
  return static_cast<int32_t>(
      Clamped(AnswerValue(answer), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// ---------------------------------------------------------------------------
// The entry.

void EnterProfile() {
  ClearScreen(0);
  OpenDataFile(DataFile::Profiles);
  FindOwnProfile();
  CloseDataFile();
  if (FoundFlag == "T") {
    Notice("You Already Have Your Profile Entered.  Delete it To Enter it Again.");
    return;
  }
  ResetEntry();
  // An uploaded picture goes with the entry unless the profile is saved.
  PendingPictureGuard picture;
  // The look-up's miss left nothing meaningful in the buffer; every field
  // is filled below, so a saved record never carries another's data.
  Profile = ProfileRecord{};
  Profile.PictureFile = FieldWidth("NONE", 12);
  EntryBasicQuestions();
  ClearScreen(0);
  EntryQuestionnaires();
  PersonalityTest();
  PurityTest();
  EntryPictureQuestion();
  SaveOrAbort();
}

void EntryBasicQuestions() {
  ClearScreen(0);
  ShowLine("Basic Questions about Yourself:", 15);
  NewLines(1);
  QuestionFile.Open("nfile.dat");
  for (int q = 1; q <= 18; ++q) {
    if (q == 9) {
      ClearScreen(0);
      TextFile codes;
      codes.Open("aux1.asc");
      for (int i = 1; i <= 15; ++i) ShowLine(codes.ReadLine(), 2);
      codes.Close();
    }
    // Questions 1-13 are answered after the question, the about-lines on a
    // line of their own.
    ShowLine(QuestionFile.ReadLine(), 10, q <= 13 ? 0 : 1);
    AnswerMax = 80;
    ReadAnswer();
    EntryAnswers[static_cast<size_t>(q)] = UpperCase(Session.InputText);
    if (q == 9) ClearScreen(0);
  }

  auto answer = [](int q) -> const std::string& { return EntryAnswers[static_cast<size_t>(q)]; };
  Profile.Alias = FieldWidth(answer(1), 30);
  Profile.Age = AnswerInt16(answer(2));
  Profile.Hair = FieldWidth(answer(3), 10);
  Profile.Eyes = FieldWidth(answer(4), 10);
  Profile.Weight = AnswerInt16(answer(5));
  Profile.Height = AnswerInt16(answer(6));
  Profile.Money = AnswerInt32(answer(7));
  Profile.Zodiac = FieldWidth(answer(8), 15);
  Profile.Status = FieldWidth(answer(9), 3);
  Profile.Region = FieldWidth(answer(10), 2);
  Profile.Country = FieldWidth(answer(11), 20);
  Profile.Education = AnswerInt16(answer(12));
  Profile.Job = FieldWidth(answer(13), 30);
  for (size_t i = 0; i < 5; ++i) Profile.About[i] = FieldWidth(answer(14 + static_cast<int>(i)), 70);
  Profile.UserName = FieldWidth(UpperCase(Session.UserName), 30);
  Profile.Location = FieldWidth(UpperCase(Session.Location), 40);
  TodayDayNumber();
  Profile.DateEntered = static_cast<int32_t>(std::nearbyint(DayNumber));
}

void EntryPictureQuestion() {
  AskOnSameLine("Upload a Graphics File of Yourself [^Y^]es or [^N^]o : ", 3, 1);
  if (UpperCase(Session.InputText) == "Y") {
    // The name is taken before the upload, so that no other node's upload
    // can take it; a door directory that takes no new file gets no picture.
    const std::string name = ReservePictureName();
    if (!name.empty()) {
      Profile.PictureFile = name;
      UploadPicture();
    }
  }
  PurityFile.Close();
}

void SaveOrAbort() {
  ClearScreen(0);
  AskOnSameLine("[^S^]ave or [^A^]bort Profile :", 11, 1);
  if (UpperCase(Session.InputText) != "A") {
    AppendProfile();
    KeepPendingPicture();
    return;
  }
  DropPendingPicture();
  // An uploaded picture does not stay behind an aborted profile.
  std::string picture = Profile.PictureFile;
  picture.erase(picture.find_last_not_of(' ') + 1);
  if (!picture.empty() && picture != "NONE") {
    int code = 0;
    if (FileMissing(picture) == 0) DeleteFileQuiet(picture, code);
  }
}

void ResetEntry() {
  EntryAnswers = {};
  QuestionFile.Close();
  PurityFile.Close();
}
