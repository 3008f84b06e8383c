#include "platform/platform.h"

namespace platform {
TestClock::TestClock(DateTime) : base_(0) {}
DateTime TestClock::Now() { throw Fault{5}; }
void TestClock::Sleep(double) { throw Fault{5}; }
bool TestClock::WaitReadable(const std::vector<int>&, double) { throw Fault{5}; }
void TestClock::Set(const DateTime&) { throw Fault{5}; }
void TestClock::Advance(double) { throw Fault{5}; }
void TestClock::At(double, std::function<void()>) { throw Fault{5}; }
void TestClock::RunDue() { throw Fault{5}; }
Clock& TheClock() { throw Fault{5}; }
void UseClock(Clock*) {}
std::string DateText() { throw Fault{5}; }
std::string TimeText() { throw Fault{5}; }
long TimerTicks() { throw Fault{5}; }
}  // namespace platform
