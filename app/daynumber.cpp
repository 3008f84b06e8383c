// Day numbers: every date of the gallery is a Julian day number, so that
// "new since the last visit" is a single comparison.
#include <cmath>
#include <string>

#include "app/app.h"
#include "platform/platform.h"

double DayNumber = 0;
double DateMonth = 0, DateDay = 0, DateYear = 0;

void TodayDayNumber() {
  // The last-visit records hold days in this count, so it must stay the
  // count they were written in. Its leap-year shortcut is exact only from
  // March 1900 to the end of 2099, and the clock reports no date outside.
  std::string date = platform::DateText();
  if (date.size() < 10) platform::RaiseFault(FaultIllegalFunctionCall);
  double year = AnswerValue(date.substr(date.size() - 4));
  double month = AnswerValue(date.substr(0, 2));
  double day = AnswerValue(date.substr(3, 2));
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int m = static_cast<int>(month);
  if (m < 1 || m > 12) platform::RaiseFault(FaultSubscriptOutOfRange);
  double y = year - 1900;
  double dayOfYear = day + before[m - 1];
  double t = 365 * y + std::floor(y / 4);
  if (year > 1999) t -= 2;
  double n = t + 15020 + dayOfYear;
  if (y / 4 == std::floor(y / 4) && month < 3) n -= 1;
  n = n + 2400000 - std::floor(y / 100);
  if (year > 1999) n += 3;
  DayNumber = n;
}

void DayNumberToDate() {
  // Julian day number to the Gregorian calendar (Fliegel and Van Flandern).
  auto jdn = static_cast<long long>(std::llround(DayNumber));
  long long l = jdn + 68569;
  long long n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  long long i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  long long j = 80 * l / 2447;
  long long d = l - 2447 * j / 80;
  l = j / 11;
  long long m = j + 2 - 12 * l;
  long long y = 100 * (n - 49) + i + l;
  DateMonth = static_cast<double>(m);
  DateDay = static_cast<double>(d);
  DateYear = static_cast<double>(y);
}
