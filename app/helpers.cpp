// The four wrappers every screen of the gallery is written with, their
// shared variables, and the numeric reading of an answer.
#include <cmath>
#include <cstdlib>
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
  // Collect the longest number at the start in a form strtod reads, with D
  // standing for E.
  std::string number;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) number += s[i++];
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    number += s[i++];
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    number += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      number += s[i++];
      digits = true;
    }
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    bool expDigits = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      exponent += s[j++];
      expDigits = true;
    }
    if (expDigits) number += exponent;
  }
  return std::strtod(number.c_str(), nullptr);
}
