// How a waiting door spends its time: on a line whose hang-up ends a wait
// (a socket), DoorInput sleeps from one deadline to the next instead of
// waking every second, and every time-out still falls on its second.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

// The test clock, keeping the moment (seconds from the start) each wait of
// the door ends at.
class WaitLog : public platform::TestClock {
 public:
  using TestClock::TestClock;
  bool WaitReadable(const std::vector<int>& fds, double seconds) override {
    bool ready = TestClock::WaitReadable(fds, seconds);
    ends.push_back(Elapsed());
    return ready;
  }
  std::vector<double> ends;
};

class WaitTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    platform::UseClock(&log);
    SetLineOpener([this](int, bool, int16_t& status) { return OpenDescriptorLine(sv[0], sv[0], 0, status); });
    StartFakeRemote();
    Session.DropFilePath = dir + "/DOOR.SYS";
  }
  void TearDown() override {
    DoorFixture::TearDown();
    close(sv[0]);
    if (sv[1] >= 0) close(sv[1]);
  }
  // The whole seconds after 10:00:00 in which the waits ended, each once.
  std::set<long> Seconds() const {
    std::set<long> s;
    for (double e : log.ends) s.insert(std::lround(std::floor(e + 0.5 + 1e-3)));
    return s;
  }

  // 10:00:00.5, so that a whole second is never the start.
  WaitLog log{platform::DateTime{2026, 12, 22, 10, 0, 0, 500}};
  int sv[2] = {-1, -1};
};

TEST_F(WaitTest, AnAnswerTimeOutWakesOnlyAtItsDeadlines) {
  RunNoEnd([] { DoorInput(1, 180, 15, 0, 1, std::string(), 11, 0, 0, 0, 1); });
  EXPECT_EQ(Session.InputText, "-1");
  // Given up at 10:03:01, as when the door looked every second (the test
  // clock reads the time to the millisecond).
  EXPECT_GE(log.Elapsed(), 180.5 - 0.001);
  EXPECT_LT(log.Elapsed(), 181.5);
  // The status line's marks, the first second of each idle refresh window
  // (inside one, each refresh's own pause paces the door) and the time-out:
  // nothing in between.
  const std::set<long> allowed = {30, 50, 60, 90, 110, 120, 150, 180, 181};
  for (long s : Seconds()) EXPECT_TRUE(allowed.count(s)) << "a wait ended at " << s << " s";
  EXPECT_LT(log.ends.size(), 40u);
}

TEST_F(WaitTest, TheKeyboardLimitFallsOnItsSecond) {
  // The drop file the end writes back.
  WriteFile("DOOR.SYS", "COM1:\r\n");
  EXPECT_EQ(RunToEnd([] { DoorInput(1, 0, 15, 0, 1, std::string(), 11, 0, 0, 0, 1); }), 0);
  char buf[4096];
  std::string sent;
  for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    sent.append(buf, static_cast<size_t>(n));
  EXPECT_NE(sent.find("Keyboard timeout after 5.0 minutes"), std::string::npos);
  // Idle for more than 300 s: the 301st second, then the message's three
  // seconds.
  EXPECT_GE(log.Elapsed(), 300.5 + 2.9);
  EXPECT_LT(log.Elapsed(), 301.5 + 3.0);
  EXPECT_LT(log.ends.size(), 60u);
}

}  // namespace
