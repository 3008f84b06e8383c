// The four wrappers every screen of the gallery is written with, their
// shared variables, the numeric reading of an answer, and the idioms the
// screens share: the notice, fields at their places, the own-profile rule.
#include <string>
#include <utility>

#include "app/app.h"
#include "door/door.h"

std::string MessageText;
int16_t MessageColour = 0, MessageBack = 0, MessageRow = 0, MessageCol = 0, MessageNewLine = 1;
int16_t AnswerMax = 1;

void ShowMessage() {
  DoorPrint(std::as_const(MessageText), MessageColour, MessageBack, 0, 0, 0, 0, MessageNewLine, 0, 0, 1);
  MessageBack = 0;
  MessageNewLine = 1;
}

void ShowMessageAt() {
  DoorPrint(std::as_const(MessageText), MessageColour, MessageBack, 0, 0, MessageRow, MessageCol,
            MessageNewLine, 0, 0, 1);
}

void ReadAnswer() { DoorInput(AnswerMax, 180, 14, 1, 1, "", 0, 0, 0, 0, 1); }

void DrawHeaderBars() {
  if (Session.AnsiOn == 0) return;
  MessageText = std::string(80, '\xDC');
  MessageColour = 8;
  ShowMessage();
  MessageText = std::string(80, '\xDB');
  MessageColour = 7;
  ShowMessage();
  MessageText = std::string(80, '\xDF');
  MessageColour = 8;
  ShowMessage();
}

void Notice(const std::string& text) {
  MessageText = text;
  MessageColour = 12;
  ShowMessage();
  PressEnter();
}

void ShowFieldAt(const PlacedField& field) {
  MessageText = field.Text;
  MessageColour = field.Colour;
  MessageBack = field.Back;
  MessageRow = field.Row;
  MessageCol = field.Col;
  const PrintPiece pieces[] = {{field.Text}, {field.Value, true, field.ValueColour}, {field.After}};
  DoorPrintPieces(pieces, MessageColour, MessageBack, MessageRow, MessageCol, MessageNewLine);
}

void ShowFieldsAt(std::span<const PlacedField> fields) {
  for (const PlacedField& field : fields) ShowFieldAt(field);
}

bool RefusedWithoutOwnProfile() {
  if (!OwnProfileRule) return false;
  OpenDataFile(DataFile::Profiles);
  FindOwnProfile();
  CloseDataFile();
  if (FoundFlag == "T") return false;
  Notice("SysOp Requests you ENTER your OWN Profile First.");
  return true;
}

namespace {

bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

double RadixValue(const std::string& s, size_t i, int radix) {
  double value = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    if (digit >= radix) break;
    value = value * radix + digit;
  }
  return value;
}

bool DigitAt(const std::string& s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Callers write amounts as people do, "$40,000": a leading dollar sign and
// the commas between the groups of three digits of the whole part are no
// part of the number. Any other comma still ends it.
std::string WithoutMoneySigns(std::string s) {
  if (!s.empty() && s[0] == '$') s.erase(0, 1);
  for (size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0; i < s.size(); ++i) {
    if (DigitAt(s, i)) continue;
    const bool separator = s[i] == ',' && i > 0 && DigitAt(s, i - 1) && DigitAt(s, i + 1) &&
                           DigitAt(s, i + 2) && DigitAt(s, i + 3) && !DigitAt(s, i + 4);
    if (!separator) break;
    s.erase(i, 1);
  }
  return s;
}

}  // namespace

double AnswerValue(std::string_view text) {
  std::string s;
  for (char c : text)
    if (!Skipped(c)) s += c;
  if (s.size() >= 2 && s[0] == '&') {
    if (s[1] == 'H' || s[1] == 'h') return RadixValue(s, 2, 16);
    if (s[1] == 'O' || s[1] == 'o') return RadixValue(s, 2, 8);
    return 0;
  }
  // The rest is the number reading the drop files use (sign, digits,
  // decimal point, exponent with E or D), once the blanks are gone.
  return TextToNumber(WithoutMoneySigns(s));
}
