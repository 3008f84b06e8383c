/*
 * Moves a simulated clock by hand, so midnights, leap days and timed events pass without real
 * waiting, and compares the dates, elapsed seconds and timer ticks that result. One test also puts
 * that clock in use for the whole platform layer, so the free text and tick functions read it, and
 * takes it out again at its end. The last two tests do without it: one waits on a real pipe, the
 * other checks how errno values become error numbers, both returned and carried by a thrown fault.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using platform::DateTime;
using platform::TestClock;

TEST(TestClockTest, SleepsAndWaitsAdvanceTheClock) {
  TestClock clock(DateTime{2026, 12, 22, 10, 0, 0, 0});
  clock.Sleep(1.5);
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 1.5);
  // Descriptor -1 can never become readable, so the wait runs its full two seconds: 1.5 + 2.0
  // gives 10:00:03.500.
  EXPECT_FALSE(clock.WaitReadable({-1}, 2.0));
  DateTime now = clock.Now();
  EXPECT_EQ(now.second, 3);
  EXPECT_EQ(now.millisecond, 500);
  clock.Sleep(-4);  // a negative wait does not turn the clock back
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 3.5);
}

TEST(TestClockTest, EventsRunAtTheirMomentAndCutAWaitShort) {
  TestClock clock(DateTime{2026, 12, 22, 10, 0, 0, 0});
  std::vector<double> ranAt;
  clock.At(2, [&] { ranAt.push_back(clock.Elapsed()); });
  clock.At(5, [&] {
    ranAt.push_back(clock.Elapsed());
    // The delay counts from the running event, not from the clock's start: 5 + 1 runs at 6.
    clock.At(1, [&] { ranAt.push_back(clock.Elapsed()); });  // scheduled from an event
  });
  // With no descriptors at all, true can only mean that an event ended the wait.
  EXPECT_TRUE(clock.WaitReadable({}, 10));
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 2);  // the wait ended at the event
  clock.Sleep(10);                       // a sleep runs everything due on the way
  EXPECT_EQ(ranAt, (std::vector<double>{2, 5, 6}));
  EXPECT_DOUBLE_EQ(clock.Elapsed(), 12);
}

TEST(TestClockTest, DateRollsOverAtMidnightAndYearEnd) {
  struct Case {
    DateTime start;
    double seconds;
    DateTime want;
  };
  // 2100 divides by 100 but not by 400, so February ends on the 28th; 2000 divides by 400 and
  // keeps its 29th.
  const Case cases[] = {
      {{2026, 12, 22, 23, 59, 59, 0}, 2, {2026, 12, 23, 0, 0, 1, 0}},
      {{2026, 12, 31, 23, 59, 30, 0}, 45, {2027, 1, 1, 0, 0, 15, 0}},
      {{2028, 2, 28, 23, 0, 0, 0}, 3600, {2028, 2, 29, 0, 0, 0, 0}},  // leap year
      {{2100, 2, 28, 23, 0, 0, 0}, 3600, {2100, 3, 1, 0, 0, 0, 0}},   // a century is no leap year
      {{2000, 2, 28, 12, 0, 0, 0}, 86400, {2000, 2, 29, 12, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TestClock clock(c.start);
    clock.Advance(c.seconds);
    DateTime t = clock.Now();
    EXPECT_EQ(
        (std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
        (std::vector<int>{c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second}))
        << c.start.year << "-" << c.start.month << "-" << c.start.day;
  }
}

TEST(TestClockTest, TextsAndTimerTicksFollowTheClockInUse) {
  TestClock clock(DateTime{2026, 3, 12, 9, 5, 0, 0});
  platform::UseClock(&clock);
  EXPECT_EQ(platform::DateText(), "03-12-2026");
  EXPECT_EQ(platform::TimeText(), "09:05:00");
  long before = platform::TimerTicks();
  // 32700 seconds make about 595351.96 ticks; the cast drops the fraction, so rounding up to
  // 595352 would fail.
  EXPECT_EQ(before, static_cast<long>((9 * 3600 + 5 * 60) * 1193180.0 / 65536.0));
  clock.Advance(100);
  EXPECT_NEAR(static_cast<double>(platform::TimerTicks() - before), 1821, 1);  // 18.2065 ticks a second
  clock.Set(DateTime{2026, 3, 13, 0, 0, 0, 0});
  EXPECT_EQ(platform::TimerTicks(), 0);  // the count starts again at midnight
  EXPECT_EQ(platform::DateText(), "03-13-2026");
  // The clock is a local object, so it must be out of use before the test returns.
  platform::UseClock(nullptr);
}

TEST(RealClockTest, WaitReturnsWhenADescriptorIsReadable) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::Clock& real = platform::TheClock();
  EXPECT_FALSE(real.WaitReadable({fds[0]}, 0.02));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // The unusable -1 must not hide the readable descriptor after it.
  EXPECT_TRUE(real.WaitReadable({-1, fds[0]}, 5));
  close(fds[0]);
  close(fds[1]);
}

TEST(Errors, ErrnoValuesMapToTheDoorsErrorNumbers) {
  const std::pair<int, int> cases[] = {{ENOENT, 53}, {EACCES, 70},    {EPERM, 70},  {EROFS, 70},
                                       {ENOSPC, 61}, {EDQUOT, 61},    {EISDIR, 75}, {ENOTDIR, 75},
                                       {EEXIST, 58}, {EBADF, 52},     {EIO, 57},    {ENAMETOOLONG, 64},
                                       {ENXIO, 68},  {ETIMEDOUT, 24}, {ENOMEM, 7},  {EINVAL, 5}};
  for (auto [err, number] : cases) EXPECT_EQ(platform::ErrorNumberForErrno(err), number) << err;
  try {
    platform::RaiseErrno(ENOENT);
    FAIL() << "no fault raised";
  } catch (const platform::Fault& f) {
    EXPECT_EQ(f.number, 53);
  }
}

}  // namespace
