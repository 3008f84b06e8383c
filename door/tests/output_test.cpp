// The caller's output is gathered: a screen goes out in one write when the
// door waits for the caller, and nothing drawn is held across a wait or past
// the moment the door stops talking to the caller.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

class GatheredOutputTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartFakeRemote();
    Session.DropFileType = 5;  // nothing to write back
    line->gather = true;
    line->TakeSent();
    line->writes = 0;
  }
  // A screen of many prints, as the door's screens are.
  static void DrawScreen(int number) {
    ClearScreen(0);
    for (int row = 1; row <= 20; ++row) {
      DoorPrint("Row" + NumberText(row) + " of screen" + NumberText(number), 11, 0, 0, 0, 0, 0, 1, 0, 0, 0);
    }
  }
  bool Sent(std::string_view text) const { return line->sent.find(text) != std::string::npos; }
};

TEST_F(GatheredOutputTest, EachScreenGoesOutInOneWriteWhenTheDoorWaits) {
  // The caller answers what they have been sent: a prompt held back past
  // the wait would never be answered.
  int answered = 0;
  line->onWrite = [&](FakeLine& l, std::string_view bytes) {
    if (bytes.find("Your choice") != std::string_view::npos) {
      l.Type("ok\r");
      ++answered;
    }
  };
  for (int screen = 1; screen <= 3; ++screen) {
    SCOPED_TRACE("screen " + std::to_string(screen));
    const int before = line->writes;
    DrawScreen(screen);
    EXPECT_EQ(line->writes, before) << "written while the screen was drawn";
    RunNoEnd([] { DoorInput(10, 0, 15, 0, 0, "Your choice: ", 11, 0, 0, 0, 1); });
    EXPECT_EQ(Session.InputText, "ok");
    EXPECT_EQ(line->writes, before + 1);
    EXPECT_TRUE(Sent("Row 20 of screen" + NumberText(screen)));
  }
  EXPECT_EQ(answered, 3);
  // A pause waits as a prompt does.
  line->onWrite = nullptr;
  DoorPrint(std::string("Before the pause"), 11, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  bool seen = false;
  clock.At(1, [&] { seen = Sent("Before the pause"); });
  RunNoEnd([] { Delay(2); });
  EXPECT_TRUE(seen);
}

// A shell that notes what the caller had been sent when it started.
class NotingShell : public platform::Shell {
 public:
  explicit NotingShell(const FakeLine& line) : line_(line) {}
  int Interactive() override {
    seen = line_.sent;
    return 0;
  }
  int Run(const std::vector<std::string>&) override { return 0; }
  std::string seen;

 private:
  const FakeLine& line_;
};

TEST_F(GatheredOutputTest, WhatWasDrawnGoesOutBeforeTheDoorStopsTalking) {
  // A transfer program takes the line.
  DoorPrint(std::string("Start your download"), 11, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  WriteFile("send.bat", "true\n");
  std::string seenByProgram;
  line->duringProgram = [&](const platform::StopCheck&) { seenByProgram = line->sent; };
  RunNoEnd([] { RunOnCallerLine("send.bat", {}); });
  EXPECT_NE(seenByProgram.find("Start your download"), std::string::npos);

  // The sysop's shell.
  NotingShell shell(*line);
  platform::UseShell(&shell);
  keyboard.Push("\r");  // the pause after the shell
  RunNoEnd([] { SysopKey(KeyF5); });
  platform::UseShell(nullptr);
  EXPECT_NE(shell.seen.find("Sysop has exited to DOS"), std::string::npos);

  // The end of the session and the fatal report.
  DoorPrint(std::string("Last words"), 11, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  EXPECT_EQ(RunToEnd([] { DoorExit("N"); }), 0);
  EXPECT_TRUE(Sent("Last words"));
  StartFakeRemote();
  line->gather = true;
  DoorPrint(std::string("Before the failure"), 11, 0, 0, 0, 0, 0, 1, 0, 0, 0);
  EXPECT_EQ(RunToEnd([] { ReportFatalError(62, 1); }), 0);
  EXPECT_TRUE(Sent("Before the failure"));
}

}  // namespace
