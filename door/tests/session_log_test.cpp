// The system log's two lines of a session: its start, and its end with how
// it ended, whichever of the door's ways out it took.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/internal.h"
#include "serial/serial.h"
#include "tests/support/harness.h"

namespace {

// Receives the door's log lines on a datagram socket bound where the fixture points the log, and
// reads them back as plain texts. The one test runs a table of endings: it resets the door, logs
// the start, lets the ending run on the fake clock, then drains the socket. Draining after a case
// also keeps its lines from being counted in the next.
class SessionLogTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    // The fixture points the door's log here.
    log_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir + "/syslog.sock";
    // The strcpy below checks no length, so this stops first. "Less than" leaves room for the
    // closing zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(log_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    close(log_);
    DoorFixture::TearDown();
  }
  // The texts received, after the "quillory[pid]: " of each.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    char buffer[1024];
    // The socket does not block, so recv returns -1 once the queue is empty and the loop ends
    // instead of waiting.
    for (ssize_t n; (n = recv(log_, buffer, sizeof buffer, 0)) > 0;) {
      std::string received(buffer, static_cast<size_t>(n));
      texts.push_back(received.substr(received.find("]: ") + 3));
    }
    return texts;
  }
  int log_ = -1;
};

TEST_F(SessionLogTest, EachWayOutIsNamed) {
  // Nobody types at this prompt, so it ends only through whatever the case has arranged, or
  // through the keyboard time-out.
  auto ask = [] { DoorInput(0, 0, 15, 0, 0, std::string(), 11, 0, 0, 0, 1); };
  struct Case {
    std::string how;
    std::function<void()> end;
    int minutesUsed;
  };
  const std::vector<Case> cases = {
      {"keyboard time-out", [&] { ask(); }, 5},
      {"time expired",
       [&] {
         Session.MinutesAllowed = 1;
         UpdateTimes();
         ask();
       },
       0},
      {"carrier lost",
       [&] {
         // 150 seconds are two and a half minutes; the log counts 2, dropping the part minute.
         clock.At(150, [this] { line->carrier = false; });
         ask();
       },
       2},
      {"ended by a signal",
       [&] {
         // 61 seconds make 1 minute, which also covers the singular "minute".
         clock.At(61, [] { raise(SIGTERM); });
         ask();
       },
       1},
      {"sent back by the sysop", [] { SysopKey(KeyF8); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ResetDoor();
    // The lost-carrier case leaves this false for the cases after it.
    line->carrier = true;
    StartFakeRemote();
    // Without the door's handler the raised SIGTERM would kill the test program itself.
    SerialInstallSignals();
    Session.DropFileType = 5;  // nothing to write back
    Session.NodeNumber = 4;
    LogSessionStart();
    EXPECT_EQ(RunToEnd(c.end), 0);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "node 4: JOHN CALLER started, 60 minutes left");
    EXPECT_EQ(texts[1], "node 4: JOHN CALLER ended (" + c.how + "), " + std::to_string(c.minutesUsed) +
                            (c.minutesUsed == 1 ? " minute" : " minutes") + " used");
  }
}

}  // namespace
