// QuickScan Profiles: every profile on one line, twelve to a page, so that a
// caller can find the record number to open with Scan Profiles.
#include <algorithm>
#include <string>
#include <vector>

#include "app/browse.h"
#include "door/door.h"

const char* const QuickScanHeader =
    " ALIAS                         STAT    FROM            AGE  HT. R#. HAIR WGT.";

namespace {

void PageHead() {
  DrawHeaderBars();
  MessageNewLine = 1;
  ShowFieldAt({QuickScanHeader, 2, 1, 1, 7});
  MessageBack = 0;
}

constexpr int16_t FirstRow = 4, LastRow = 15;

}  // namespace

// Drawn in this order, each field overwrites the end of the one before on an
// ANSI screen, so the location shows in columns 35-55 only. It is written as
// those 21 characters there: all 40 would leave their letters in the gaps
// between the numbers. The record number is what a caller reads the list
// for, so it is never covered: the hair moves on past it, a blank between,
// and gives up what no longer fits before the weight, which ends the line at
// column 80 (79 for a caller without ANSI, whose terminal may wrap at 80).
std::vector<PlacedField> QuickScanLine(int16_t row) {
  const ProfileRecord& p = Profile;
  const std::string number = NumberText(RecordNumber);
  constexpr int16_t NumberCol = 64, HairCol = 69;
  const int16_t lastCol = Session.AnsiOn != 0 ? 80 : 79, weightCol = static_cast<int16_t>(lastCol - 3);
  const auto hairCol = static_cast<int16_t>(std::max<size_t>(HairCol, NumberCol + number.size() + 1));
  const auto hairWidth = static_cast<size_t>(std::max(0, std::min(8, weightCol - hairCol)));
  // Every field is a value shown as stored, code characters and all.
  return {
      {"", row, 1, 12, 0, FieldWidth(p.Alias, 30)},
      {"", row, 31, 11, 0, FieldWidth(p.Status, 3)},
      {"", row, 35, 13, 0, FieldWidth(p.Location, 21)},
      {"", row, 56, 9, 0, NumberText(p.Age)},
      {"", row, 60, 15, 0, NumberText(p.Height)},
      {"", row, NumberCol, 10, 0, number},
      {"", row, hairCol, 14, 0, FieldWidth(p.Hair, 10).substr(0, hairWidth)},
      {"", row, weightCol, 12, 0,
       NumberText(p.Weight).substr(0, static_cast<size_t>(lastCol - weightCol + 1))},
  };
}

namespace {

// A caller without ANSI gets the line as the placed fields would show it,
// in blanks on one line of its own.
void ShowPlainLine(const std::vector<PlacedField>& fields) {
  std::string text;
  for (const PlacedField& field : fields) {
    const auto at = static_cast<size_t>(field.Col - 1);
    if (text.size() < at + field.Value.size()) text.resize(at + field.Value.size(), ' ');
    text.replace(at, field.Value.size(), field.Value);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  MessageNewLine = 1;
  ShowFieldAt({"", 0, 0, 15, 0, text});
}

}  // namespace

void QuickScan() {
  ClearScreen(0);
  if (RefusedWithoutOwnProfile()) return;
  OpenDataFile(DataFile::Profiles);
  RecordNumber = 1;
  PageHead();
  int16_t row = FirstRow;
  std::vector<ProfileRecord> page;
  while (RecordNumber <= RecordCount) {
    // A page's records are read at once, under one lock of their bytes.
    if (row == FirstRow)
      ReadProfiles(RecordNumber, std::min(LastRow - FirstRow + 1, RecordCount - RecordNumber + 1), page);
    Profile = page[static_cast<size_t>(row - FirstRow)];
    MessageNewLine = 1;
    if (Session.AnsiOn != 0) {
      ShowFieldsAt(QuickScanLine(row));
    } else {
      ShowPlainLine(QuickScanLine(row));
    }
    ++row;
    ++RecordNumber;
    if (row > LastRow) {
      MessageText = "[`M`]ore or [`Q`]uit : ";
      MessageColour = 2;
      MessageNewLine = 0;
      ShowMessage();
      AnswerMax = 1;
      ReadAnswer();
      // Anything else, the time-out answer too, is More.
      if (UpperCase(Session.InputText) == "Q") {
        CloseDataFile();
        return;
      }
      ClearScreen(0);
      PageHead();
      NewLines(3);
      MessageBack = 0;
      row = FirstRow;
    }
  }
  PressEnter();
  CloseDataFile();
}
