// Day numbers from the clock and back to dates.
#include <gtest/gtest.h>

#include "app/app.h"
#include "tests/support/app_harness.h"

namespace {

// The fake clock is set to noon of a date, TodayDayNumber turns it into the shared variable
// DayNumber, and DayNumberToDate turns that back into DateYear, DateMonth and DateDay. Results
// pass through these variables, so they must be read before the next conversion overwrites them.
class DayNumbers : public AppFixture {
 protected:
  double Today(int year, int month, int day) {
    clock.Set(platform::DateTime{year, month, day, 12, 0, 0, 0});
    TodayDayNumber();
    return DayNumber;
  }
};

TEST_F(DayNumbers, KnownDates) {
  struct Case {
    int year, month, day;
    double jdn;
  } cases[] = {
      {2000, 1, 1, 2451545},   {1996, 2, 29, 2450143}, {1996, 3, 1, 2450144},
      {2099, 12, 31, 2488069}, {1995, 3, 12, 2449789}, {1980, 1, 1, 2444240},
      {1900, 3, 1, 2415080},   {2000, 2, 29, 2451604}, {2026, 12, 22, 2461397},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Today(c.year, c.month, c.day), c.jdn) << c.month << "-" << c.day << "-" << c.year;
  }
}

TEST_F(DayNumbers, EveryDayFrom1900To2099RoundTripsAndFollowsTheDayBefore) {
  double previous = 0;
  int checked = 0;
  for (int year = 1900; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        // The sweep starts at March 1, 1900, day 2415080, the lower bound of the count at the end.
        if (year == 1900 && month < 3) continue;
        static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        int length = lengths[month - 1] + (month == 2 && leap ? 1 : 0);
        if (day > length) continue;
        double n = Today(year, month, day);
        // 0 marks the first day, which has no predecessor to compare with.
        if (previous != 0) {
          ASSERT_EQ(n, previous + 1) << month << "-" << day << "-" << year;
        }
        previous = n;
        DayNumberToDate();
        ASSERT_EQ(DateYear, year);
        ASSERT_EQ(DateMonth, month);
        ASSERT_EQ(DateDay, day);
        ++checked;
      }
    }
  }
  // Both ends belong to the range, hence the + 1: 72990 days.
  EXPECT_EQ(checked, 2488069 - 2415080 + 1);  // no day of the range was skipped
}

TEST_F(DayNumbers, ConversionDependsOnlyOnTheDayNumber) {
  // Leaves December 31, 2099 in the date variables, so anything carried over would spoil the
  // second result.
  DayNumber = 2488069;
  DayNumberToDate();
  DayNumber = 2450143;
  DayNumberToDate();
  EXPECT_EQ(DateMonth, 2);
  EXPECT_EQ(DateDay, 29);
  EXPECT_EQ(DateYear, 1996);
}

}  // namespace
