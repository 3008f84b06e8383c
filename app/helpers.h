// The screen helpers every screen of the gallery is written with, and their
// shared variables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

extern std::string MessageText;
extern int16_t MessageColour, MessageBack, MessageRow, MessageCol, MessageNewLine;
extern int16_t AnswerMax;

void ShowMessage();
void ShowMessageAt();
void ReadAnswer();
void DrawHeaderBars();
// The numeric value of an answer: blanks anywhere skipped, &H and &O,
// exponents with E or D; a leading "$" and thousands separators ("40,000")
// ignored.
double AnswerValue(std::string_view text);

// A notice: the text in light red on its own line, then the wait for Enter.
void Notice(const std::string& text);

// A text at its place on the screen. ShowFieldsAt draws each in turn with
// ShowMessageAt; MessageNewLine stays as the caller set it, so a caller
// without ANSI gets the fields one after another (or one a line).
// A field may hold a value that is shown just as it is stored, never read
// for colour codes (a member's own words may hold the code characters), in
// a colour of its own (-1: the field's), and then the rest of its text.
struct PlacedField {
  std::string Text;
  int16_t Row, Col, Colour, Back;
  std::string Value = {};
  int16_t ValueColour = -1;
  std::string After = {};
};
void ShowFieldAt(const PlacedField& field);
void ShowFieldsAt(std::span<const PlacedField> fields);

// The browsing screens may be closed to callers without a profile of their
// own ("*" on the command line): true, after the notice, when the caller is
// refused. Looked up afresh each time.
bool RefusedWithoutOwnProfile();
