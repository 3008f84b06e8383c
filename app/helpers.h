// The screen helpers every screen of the gallery is written with, and their
// shared variables.
#pragma once

#include <cstdint>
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
// exponents with E or D.
double AnswerValue(std::string_view text);
