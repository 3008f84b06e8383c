// Text and number conversions shared by every drop-file reader and writer.
// They follow the BBS world's own habits: numbers are read the way BASIC's
// VAL reads them (the leading number, blanks inside it ignored, 0 when there
// is none) and stored rounded half to even; numbers are written with a sign
// place unless a line wants them trimmed.

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "session/session.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks from position i.
size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

}  // namespace

double TextToNumber(std::string_view text) {
  size_t i = SkipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i = SkipBlanks(text, i + 1);
  }

  std::string intDigits, fracDigits;
  while (i < text.size() && IsDigit(text[i])) {
    intDigits += text[i];
    i = SkipBlanks(text, i + 1);
  }
  if (i < text.size() && text[i] == '.') {
    i = SkipBlanks(text, i + 1);
    while (i < text.size() && IsDigit(text[i])) {
      fracDigits += text[i];
      i = SkipBlanks(text, i + 1);
    }
  }
  if (intDigits.empty() && fracDigits.empty()) return 0;

  // Exponent: E or D (BASIC's double-precision letter), optional sign, digits.
  // A letter without digits after it is not part of the number.
  long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = SkipBlanks(text, i + 1);
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      j = SkipBlanks(text, j + 1);
    }
    bool any = false;
    while (j < text.size() && IsDigit(text[j])) {
      any = true;
      // Anything past a few thousand is out of range either way.
      if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
      j = SkipBlanks(text, j + 1);
    }
    if (any && expNegative) exponent = -exponent;
  }

  // Where the first significant digit sits decides overflow against
  // underflow when the value does not fit a double.
  size_t firstInt = intDigits.find_first_not_of('0');
  long magnitude;
  if (firstInt != std::string::npos) {
    magnitude = static_cast<long>(intDigits.size() - firstInt) + exponent;
  } else {
    size_t firstFrac = fracDigits.find_first_not_of('0');
    if (firstFrac == std::string::npos) return negative ? -0.0 : 0.0;
    magnitude = -static_cast<long>(firstFrac) + exponent;
  }

  std::string clean = (intDigits.empty() ? "0" : intDigits) + "." + (fracDigits.empty() ? "0" : fracDigits) +
                      "e" + std::to_string(exponent);
  double value = 0;
  auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

int16_t RoundToInt16(double value) {
  if (!std::isfinite(value)) platform::RaiseFault(FaultOverflow);
  double r = std::nearbyint(value);
  if (r < -32768.0 || r > 32767.0) platform::RaiseFault(FaultOverflow);
  return static_cast<int16_t>(r);
}

int32_t RoundToInt32(double value) {
  if (!std::isfinite(value)) platform::RaiseFault(FaultOverflow);
  double r = std::nearbyint(value);
  if (r < -2147483648.0 || r > 2147483647.0) platform::RaiseFault(FaultOverflow);
  return static_cast<int32_t>(r);
}

int16_t TextToInt16(std::string_view text) { return RoundToInt16(TextToNumber(text)); }
int32_t TextToInt32(std::string_view text) { return RoundToInt32(TextToNumber(text)); }

std::string NumberText(long long value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

std::string TrimmedNumber(long long value) { return std::to_string(value); }

int16_t ClockToMinute(std::string_view hhmm) {
  std::string_view hours = hhmm.substr(0, 2);
  std::string_view minutes = hhmm.size() > 2 ? hhmm.substr(hhmm.size() - 2) : hhmm;
  return RoundToInt16(TextToNumber(hours) * 60 + TextToNumber(minutes));
}

std::string ClockHhMm() { return platform::TimeText().substr(0, 5); }

std::string TodayShort() {
  std::string date = platform::DateText();  // mm-dd-yyyy
  return date.substr(0, 6) + date.substr(8, 2);
}

bool YesFlag(std::string_view text) { return text == "Y"; }

std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string NameKey(std::string_view text) {
  std::string key = UpperCase(text);
  size_t last = key.find_last_not_of(' ');
  key.erase(last == std::string::npos ? 0 : last + 1);
  return key;
}

void ApplyFirstNameRule() {
  if (!Session.FirstName.empty()) return;
  size_t blank = Session.UserName.find(' ');
  if (blank != std::string::npos) Session.FirstName = Session.UserName.substr(0, blank);
}
