// The sysop's transfer commands on the caller's line: the caller's time
// bounds them as it bounds every wait.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

class TransferTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartFakeRemote();
    Session.DropFileType = 5;  // nothing to write back
    WriteFile("send.bat", "sz \"$2\"\n");
    line->TakeSent();
  }
};

// Two minutes left at 10:00:00: the time runs out when the minute turns, in
// the middle of the transfer; the program is stopped then and the session
// ends as it does at a prompt.
TEST_F(TransferTest, TheCallersTimeRunningOutStopsTheProgramAndEndsTheSession) {
  Session.MinutesAllowed = 2;
  UpdateTimes();
  ASSERT_EQ(Session.MinutesLeft, 2);
  double stoppedAt = -1;
  line->duringProgram = [&](const platform::StopCheck& stop) {
    ASSERT_TRUE(stop);
    for (int second = 0; second < 120 && stoppedAt < 0; ++second) {
      if (stop()) stoppedAt = clock.Elapsed();
      clock.Advance(1);
    }
  };
  EXPECT_EQ(RunToEnd([] { RunOnCallerLine("send.bat", {"1", "me.gif"}); }), 0);
  EXPECT_EQ(stoppedAt, 60.0);
  EXPECT_EQ(line->programs.size(), 1u);
  EXPECT_NE(line->TakeSent().find("Sorry, but your time has expired!"), std::string::npos);
}

// With time to spare a long transfer runs to its end and the door goes on.
TEST_F(TransferTest, ATransferWithTimeLeftRunsToItsEnd) {
  Session.MinutesAllowed = 60;
  UpdateTimes();
  bool stopped = false;
  line->duringProgram = [&](const platform::StopCheck& stop) {
    for (int minute = 0; minute < 50; ++minute) {
      stopped = stopped || stop();
      clock.Advance(60);
    }
  };
  line->programStatus = 3;
  RunNoEnd([] { EXPECT_EQ(RunOnCallerLine("send.bat", {"1", "me.gif"}), 3); });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(line->TakeSent().find("expired"), std::string::npos);
}

}  // namespace
