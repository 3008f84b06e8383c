// The real clock (local time, poll-based waits) and the test clock that only
// moves when the door sleeps or waits.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {

// Days from 1 Jan 1900 for a proleptic Gregorian date (month 1-12).
long DaysFrom1900(int year, int month, int day) {
  // Shift the year so that it starts in March; leap days then fall at its end.
  long y = year - (month <= 2 ? 1 : 0);
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long mp = (month + 9) % 12;
  long doy = (153 * mp + 2) / 5 + day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long fromEpoch0 = era * 146097 + doe;  // days since 1 Mar of year 0
  return fromEpoch0 - 693901;            // 1 Jan 1900 is day 693901 of that count
}

void DateFromDays(long days, int& year, int& month, int& day) {
  long z = days + 693901;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

double SecondsOf(const DateTime& t) {
  return static_cast<double>(DaysFrom1900(t.year, t.month, t.day)) * 86400.0 + t.hour * 3600.0 +
         t.minute * 60.0 + t.second + t.millisecond / 1000.0;
}

DateTime DateTimeOf(double seconds) {
  // Whole milliseconds first, so 0.999999 never shows as a second of 60.
  long long ms = std::llround(seconds * 1000.0);
  long long days = ms / 86400000LL;
  long long rest = ms % 86400000LL;
  if (rest < 0) {
    rest += 86400000LL;
    --days;
  }
  DateTime t;
  DateFromDays(static_cast<long>(days), t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000LL);
  t.minute = static_cast<int>(rest / 60000LL % 60);
  t.second = static_cast<int>(rest / 1000LL % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::vector<pollfd> PollSet(const std::vector<int>& fds) {
  std::vector<pollfd> set;
  for (int fd : fds) {
    if (fd >= 0) set.push_back(pollfd{fd, POLLIN, 0});
  }
  return set;
}

std::function<void()> beforeWait;

// The descriptors KnownQuiet answers for; a pass looks at a handful.
std::array<int, 8> quietFds{};
size_t quietCount = 0;
int quietPasses = 0;

void RunBeforeWaitHook() {
  quietCount = 0;
  if (beforeWait) beforeWait();
}

class RealClock : public Clock {
 public:
  DateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The door asks the time many times in each pass of its input loop; the
    // local time of a second is worked out once.
    if (ts.tv_sec != localSecond_) {
      localtime_r(&ts.tv_sec, &local_);
      localSecond_ = ts.tv_sec;
    }
    const tm& local = local_;
    DateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = std::min(local.tm_sec, 59);  // a leap second reads as :59
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
  }

  void Sleep(double seconds) override {
    BeforeWait();
    const double end = MonotonicSeconds() + std::max(seconds, 0.0);
    for (double left = seconds; left > 0; left = end - MonotonicSeconds()) {
      poll(nullptr, 0, static_cast<int>(std::ceil(left * 1000.0)));
    }
  }

  bool WaitReadable(const std::vector<int>& fds, double seconds) override {
    // The caller sees everything drawn so far while the door waits; the
    // sysop too, within a few milliseconds: a paint put off is made when
    // it is due, if nothing has come by then.
    RunBeforeWaitHook();
    double consoleDue = ConsoleFlushSoon(MonotonicSeconds());
    std::vector<pollfd> set = PollSet(fds);
    const double end = MonotonicSeconds() + std::max(seconds, 0.0);
    for (;;) {
      const double now = MonotonicSeconds();
      double left = end - now;
      if (consoleDue >= 0) left = std::min(left, consoleDue - now);
      int ms = left > 0 ? static_cast<int>(std::ceil(left * 1000.0)) : 0;
      int n = poll(set.empty() ? nullptr : set.data(), static_cast<nfds_t>(set.size()), ms);
      quietCount = 0;
      if (n > 0) return true;
      if (n == 0 && consoleDue >= 0) {
        consoleDue = ConsoleFlushSoon(MonotonicSeconds());
        continue;
      }
      if (n == 0) return false;
      // A signal ends the wait too: the door looks at once at what it said
      // (a hang-up, a request to end).
      return errno == EINTR;
    }
  }

 private:
  time_t localSecond_ = -1;
  tm local_{};
};

RealClock& Real() {
  static RealClock clock;
  return clock;
}

Clock* current = nullptr;

}  // namespace

void SetBeforeWait(std::function<void()> hook) { beforeWait = std::move(hook); }

void BeforeWait() {
  RunBeforeWaitHook();
  ConsoleFlush();
}

QuietPass::QuietPass() { ++quietPasses; }

QuietPass::~QuietPass() {
  --quietPasses;
  quietCount = 0;
}

bool KnownQuiet(int fd) {
  const auto end = quietFds.begin() + static_cast<std::ptrdiff_t>(quietCount);
  return quietPasses > 0 && fd >= 0 && std::find(quietFds.begin(), end, fd) != end;
}

void NoteQuiet(int fd) {
  if (quietPasses > 0 && fd >= 0 && quietCount < quietFds.size() && !KnownQuiet(fd))
    quietFds[quietCount++] = fd;
}

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TestClock::TestClock(DateTime start) : base_(SecondsOf(start)) {}

DateTime TestClock::Now() { return DateTimeOf(base_ + elapsed_); }

void TestClock::Sleep(double seconds) {
  BeforeWait();
  Advance(seconds);
}

bool TestClock::WaitReadable(const std::vector<int>& fds, double seconds) {
  BeforeWait();
  // Real descriptors (a pty in a test) can be ready without the clock moving.
  std::vector<pollfd> set = PollSet(fds);
  if (!set.empty() && poll(set.data(), static_cast<nfds_t>(set.size()), 0) > 0) return true;
  const double target = elapsed_ + std::max(seconds, 0.0);
  double next = target;
  bool eventDue = false;
  for (const Event& e : events_) {
    if (e.due <= next) {
      next = e.due;
      eventDue = true;
    }
  }
  Advance(std::max(next - elapsed_, 0.0));
  return eventDue;
}

void TestClock::Set(const DateTime& when) { base_ = SecondsOf(when) - elapsed_; }

void TestClock::Advance(double seconds) {
  const double target = elapsed_ + std::max(seconds, 0.0);
  for (;;) {
    // The earliest event due by the target runs first, with the clock at its
    // moment; an action may schedule further events.
    auto due = std::min_element(events_.begin(), events_.end(),
                                [](const Event& a, const Event& b) { return a.due < b.due; });
    if (due == events_.end() || due->due > target) break;
    elapsed_ = std::max(elapsed_, due->due);
    std::function<void()> action = std::move(due->action);
    events_.erase(due);
    action();
  }
  elapsed_ = std::max(elapsed_, target);
}

void TestClock::At(double secondsFromNow, std::function<void()> action) {
  events_.push_back(Event{elapsed_ + std::max(secondsFromNow, 0.0), std::move(action)});
}

void TestClock::RunDue() { Advance(0); }

Clock& TheClock() { return current != nullptr ? *current : Real(); }

void UseClock(Clock* clock) { current = clock; }

std::string DateText() {
  DateTime t = TheClock().Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string TimeText() {
  DateTime t = TheClock().Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

long TimerTicks() {
  DateTime t = TheClock().Now();
  double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
  return static_cast<long>(seconds * 1193180.0 / 65536.0);
}

}  // namespace platform
