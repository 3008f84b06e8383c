// The record card and the two ways of paging through it: Scan Profiles from
// a record number the caller picks, New Profiles Search over the profiles
// entered since the caller's last visit.
#include "app/browse.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "door/door.h"

namespace {

// A text field at its stored width, without its trailing blanks.
std::string Trimmed(const std::string& text, size_t width) {
  std::string out = FieldWidth(text, width);
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string Number(double value) { return NumberText(std::llround(value)); }

const char* const Prompt =
    "[@P@]revious [@N@]ext [@V@]iew Questionaires [@D@]ownload Graphic Picture [^Q^]uit:";

}  // namespace

std::string FieldWidth(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::vector<PlacedField> CardFields() {
  const ProfileRecord& p = Profile;
  DayNumber = p.DateEntered;
  DayNumberToDate();
  // Each value is shown as stored: what a member typed may hold the colour
  // code characters, and they are the member's text, not colours.
  constexpr int16_t Red = 12, Blue = 9, Cyan = 11;
  std::vector<PlacedField> fields = {
      {"Record #", 3, 6, 15, 4},
      {"", 4, 9, 15, 4, NumberText(RecordNumber)},
      {"RealName:", 3, 22, 0, 7, Trimmed(p.UserName, 30), Red},
      {"Age   :", 3, 58, 0, 7, NumberText(p.Age), Blue},
      {"Alias:", 4, 22, 0, 7, Trimmed(p.Alias, 30), Red},
      {"Status:", 4, 58, 0, 7, FieldWidth(p.Status, 3), Blue},
      {"Location:", 5, 22, 0, 7, Trimmed(p.Location, 40), Red},
      {"Date Entered:", 6, 22, 0, 7,
       " " + Number(DateMonth) + " - " + Number(DateDay) + " - " + Number(DateYear), Red},
      {"Weight:", 7, 22, 0, 7, TrimmedNumber(p.Weight), Cyan},
      {"Height:", 7, 33, 0, 7, TrimmedNumber(p.Height), Cyan, "in."},
      {"Hair:", 7, 47, 0, 7, FieldWidth(p.Hair, 10), Cyan},
      {"Eyes:", 7, 63, 0, 7, Trimmed(p.Eyes, 10), Cyan},
      {"Geographic Region:", 8, 22, 0, 7, FieldWidth(p.Region, 2), Cyan},
      {"Country:", 8, 44, 0, 7, FieldWidth(p.Country, 20), Cyan},
      {"Education:", 8, 63, 0, 7, NumberText(p.Education), Cyan},
      {"Zodiac:", 9, 22, 0, 7, FieldWidth(p.Zodiac, 15), Cyan},
      {"Money:", 9, 61, 0, 7, NumberText(p.Money), Cyan},
      {"Profession/Job:", 10, 22, 0, 7, FieldWidth(p.Job, 30), Cyan},
      {"Purity Score:", 11, 2, 0, 7, FieldWidth(p.PurityScore, 3), Red},
  };
  // The about-me lines in the field's own blue on the grey box: bright
  // white on grey is hard to read on VGA's palette and more so on xterm's,
  // whose grey is lighter; blue on grey reads well on both.
  for (int16_t k = 0; k < 5; ++k)
    fields.push_back(
        {"", static_cast<int16_t>(13 + k), 3, 1, 7, FieldWidth(p.About[static_cast<size_t>(k)], 70)});
  const int16_t personalityCols[3] = {12, 36, 61};
  for (size_t k = 0; k < 3; ++k)
    fields.push_back({"", 21, personalityCols[k], 0, 7, FieldWidth(p.PersonalityType[k], 15), Red});
  return fields;
}

namespace {

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// The card for a caller without ANSI, where nothing can be placed: lines of
// labels and values, twenty with the browse prompt, none past column 79.
// The values are shown as stored, like the placed card's.
std::vector<std::string> PlainCardLines() {
  const ProfileRecord& p = Profile;
  DayNumber = p.DateEntered;
  DayNumberToDate();
  std::vector<std::string> lines = {
      "Record #" + NumberText(RecordNumber),
      Padded("RealName: " + Trimmed(p.UserName, 30), 46) + "Age: " + TrimmedNumber(p.Age),
      Padded("Alias: " + Trimmed(p.Alias, 30), 46) + "Status: " + Trimmed(p.Status, 3),
      "Location: " + Trimmed(p.Location, 40),
      "Date Entered: " + Number(DateMonth) + " - " + Number(DateDay) + " - " + Number(DateYear),
      Padded("Weight: " + TrimmedNumber(p.Weight), 16) +
          Padded("Height: " + TrimmedNumber(p.Height) + "in.", 19) +
          Padded("Hair: " + Trimmed(p.Hair, 10), 18) + "Eyes: " + Trimmed(p.Eyes, 10),
      Padded("Geographic Region: " + Trimmed(p.Region, 2), 24) +
          Padded("Country: " + Trimmed(p.Country, 20), 31) + "Education: " + TrimmedNumber(p.Education),
      Padded("Zodiac: " + Trimmed(p.Zodiac, 15), 26) + "Money: " + TrimmedNumber(p.Money),
      "Profession/Job: " + Trimmed(p.Job, 30),
      "Purity Score: " + Trimmed(p.PurityScore, 3),
      "",
  };
  for (const std::string& about : p.About) lines.push_back("  " + Trimmed(about, 70));
  lines.push_back("");
  lines.push_back("Personality Type: " + Trimmed(p.PersonalityType[0], 15) + " " +
                  Trimmed(p.PersonalityType[1], 15) + " " + Trimmed(p.PersonalityType[2], 15));
  lines.push_back("");
  return lines;
}

}  // namespace

void ShowProfileCard() {
  ClearScreen(0);
  if (Session.AnsiOn == 0) {
    MessageNewLine = 1;
    for (const std::string& text : PlainCardLines()) ShowFieldAt({"", 0, 0, 15, 0, text});
    MessageNewLine = 0;
    return;
  }
  ShowFile(std::string("template.ans"));
  MessageNewLine = 0;
  ShowFieldsAt(CardFields());
}

bool BrowsePrompt() {
  ShowProfileCard();
  MessageNewLine = 0;
  ShowFieldAt({Prompt, 23, 3, 3, 0});
  AnswerMax = 1;
  ReadAnswer();
  MessageNewLine = 1;

  std::string key = UpperCase(Session.InputText);
  if (key == "Q") {
    CloseDataFile();
    return false;
  }
  // The viewer and the download run with the card's record in the buffer
  // and come back to the same card, whatever they walk through meanwhile.
  int32_t shown = RecordNumber;
  if (key == "D") {
    if (UpperCase(Trim(Profile.PictureFile)) == "NONE") {
      ClearScreen(0);
      Notice("No Photo Attached.");
    } else {
      DownloadPicture();
    }
  } else if (key == "V") {
    ViewQuestionnaires();
  }
  RecordNumber = shown;
  if (key == "P" && --RecordNumber < 1) RecordNumber = 1;
  if (key == "N") ++RecordNumber;
  return true;
}

void ScanProfiles() {
  ClearScreen(0);
  if (RefusedWithoutOwnProfile()) return;
  OpenDataFile(DataFile::Profiles);
  if (RecordCount <= 0) {
    Notice("No Records. Enter Your Profile.");
    CloseDataFile();
    return;
  }
  ClearScreen(0);
  MessageText = "Profiles Range from 1 to " + NumberText(RecordCount) + ". Enter Record Number to Start: ";
  MessageColour = 13;
  MessageNewLine = 0;
  ShowMessage();
  // Five digits, or as many as the last record number has, so that every
  // record offered can be typed.
  AnswerMax = static_cast<int16_t>(std::max<size_t>(5, std::to_string(RecordCount).size()));
  ReadAnswer();
  // Compared before it becomes a record number, so that no answer (a large
  // exponent, &HFFFF) can overflow it.
  double wanted = std::nearbyint(AnswerValue(Session.InputText));
  if (!(wanted >= 1 && wanted <= RecordCount)) {
    Notice("NO SUCH RECORD PROFILE!");
    CloseDataFile();
    return;
  }
  RecordNumber = static_cast<int32_t>(wanted);
  for (;;) {
    ReadProfile(RecordNumber);
    if (!BrowsePrompt()) return;
    if (RecordNumber > RecordCount) break;
  }
  CloseDataFile();
  ClearScreen(0);
  Notice("End of Records.");
}

void NewProfilesSearch() {
  ClearScreen(0);
  if (RefusedWithoutOwnProfile()) return;
  OpenDataFile(DataFile::LastSeen);
  FindLastSeen();
  // A caller whose visit record has gone (the file was removed meanwhile)
  // is treated as one who never quit: every profile is new.
  double lastVisit = FoundFlag == "T" ? LastSeen.DayNumber : 0;
  CloseDataFile();
  OpenDataFile(DataFile::Profiles);
  if (RecordCount <= 0) {
    Notice("No Records. Enter Your Profile.");
    CloseDataFile();
    return;
  }
  // From the current record on, the next new one; P onto an old profile
  // thus comes back to the new one the caller left.
  RecordNumber = 1;
  for (;;) {
    int32_t next = FindProfileEnteredSince(RecordNumber, RecordCount, lastVisit);
    if (next == 0) break;
    RecordNumber = next;
    if (!BrowsePrompt()) return;
  }
  CloseDataFile();
  ClearScreen(0);
  Notice("End of Records.");
}
