// Door exit: farewell lines, write-back by drop-file type, the pending-fault
// log line, releasing the line.
#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

// Runs DoorExit to the end of the session against a fake line and checks what remains: bytes sent,
// screen rows, the drop file, the error log and the closed line. SetUp starts a remote session
// whose drop-file type writes nothing, so tests of the write-back choose another type themselves.
// RunToEnd absorbs the end of the session and yields its exit code.
class DoorExitTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartFakeRemote();
    Session.DoorName = "Quillory";
    // The padding is deliberate: the farewell must show and measure the name without its outer
    // blanks.
    Session.BbsName = "  Test BBS ";
    Session.DropFileType = 5;  // nothing to write back
    // Drops what starting the session sent, so that line->sent holds the exit's output alone.
    line->TakeSent();
  }
  // Joins all 25 rows with a newline after each, so a search cannot match text running across two
  // rows.
  std::string Screen() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r) + "\n";
    return all;
  }
};

TEST_F(DoorExitTest, AnsiFarewellIsCentred) {
  EXPECT_EQ(RunToEnd([] { DoorExit("y"); }), 0);
  const std::string E = "\x1b";
  std::string expected = "\r\n";
  // Column 26 is (80 - 28) / 2, for 20 characters of text and 8 of door name.
  expected += E + "[2;26f" + E + "[1;33;40mThank you for using " + E + "[0m" + E + "[1;31;40mQuillory" + E +
              "[0m" + E + "[1;33;40m" + E + "[0m\r\n";
  expected += "\r\n";
  expected += E + "[4;22f" + E + "[1;36;40mPlease wait while " + E + "[0m" + E + "[1;35;40mTest BBS" + E +
              "[0m" + E + "[1;36;40m reloads." + E + "[0m";
  // The last blank is sent separately at column 57, just after the 35 characters that began at
  // column 22.
  expected += E + "[4;57f" + E + "[1;37;40m " + E + "[0m\r\n";
  EXPECT_EQ(Escaped(line->sent), Escaped(expected));
  EXPECT_TRUE(line->closed);
}

TEST_F(DoorExitTest, PlainFarewellIsIndentedFromTheMeasuringText) {
  struct {
    std::string doorName, bbsName;
    size_t thanksIndent, waitIndent;
  } cases[] = {
      {std::string(70, 'Q'), "Test BBS", 1, 22},  // 78 of 90 measured; 22.5 goes to 22
      {"Quillory", "My BBS", 26, 24},             // 23.5 goes to 24
  };
  for (auto& c : cases) {
    // The exit of the previous case closed its line, so each case starts a new one.
    StartFakeRemote();
    Session.AnsiOn = 0;
    Session.DoorName = c.doorName;
    Session.BbsName = c.bbsName;
    Session.DropFileType = 5;
    line->TakeSent();
    EXPECT_EQ(RunToEnd([] { DoorExit("Y"); }), 0);
    std::string expected = "\r\n" + std::string(c.thanksIndent, ' ') + "Thank you for using " + c.doorName +
                           "\r\n\r\n" + std::string(c.waitIndent, ' ') + "Please wait while " + c.bbsName +
                           " reloads. \r\n";
    EXPECT_EQ(Escaped(line->sent), Escaped(expected)) << c.doorName;
  }
}

TEST_F(DoorExitTest, ModeOtherThanYSaysNothingButStillWritesBack) {
  Session.DropFileType = DropDoorSys;
  Session.DropFilePath = "DOOR.SYS";
  Session.ComPortName = "COM1:";
  EXPECT_EQ(RunToEnd([] { DoorExit("N"); }), 0);
  EXPECT_EQ(line->sent, "");
  ASSERT_TRUE(Exists("DOOR.SYS"));
  // Finding the caller's name shows that session data was written, not just an empty file created.
  EXPECT_NE(ReadFile("DOOR.SYS").find("JOHN CALLER\r\n"), std::string::npos);
  EXPECT_TRUE(line->closed);
}

TEST_F(DoorExitTest, LocalCommandLineOnlySaysReturning) {
  StartFakeLocal();
  Session.CommandLine = "DOOR.CFG LOCAL";
  // With a type that can be written back, the missing file below proves that a local exit skips
  // the write.
  Session.DropFileType = DropDoorSys;
  Session.DropFilePath = "DOOR.SYS";
  line->TakeSent();
  EXPECT_EQ(RunToEnd([] { DoorExit("Y"); }), 0);
  EXPECT_NE(Screen().find("Returning you to DOS"), std::string::npos);
  EXPECT_EQ(Screen().find("Thank you"), std::string::npos);
  EXPECT_FALSE(Exists("DOOR.SYS"));
  EXPECT_EQ(line->sent, "");
}

TEST_F(DoorExitTest, TypesWithNothingToWriteAndUnknownTypes) {
  struct {
    int16_t type;
    bool banner;
  } cases[] = {{5, false}, {DropGtuserBbs, false}, {DropDoor32Sys, false}, {0, true}, {12, true}};
  for (auto& c : cases) {
    // Without this reset the banner of type 0 would still be on row 20 when type 12 is checked.
    platform::ConsoleReset();
    StartFakeRemote();
    Session.DropFileType = c.type;
    Session.DropFilePath = "GTUSER.BBS";
    double before = clock.Elapsed();
    EXPECT_EQ(RunToEnd([] { DoorExit("N"); }), 0);
    EXPECT_EQ(Row(20) == std::string(19, ' ') + "Error writing System File!!", c.banner) << c.type;
    // The banner comes with a pause of about four seconds; types with nothing to write must end
    // without it.
    EXPECT_EQ(clock.Elapsed() - before > 3.9, c.banner) << c.type;
    EXPECT_FALSE(Exists("GTUSER.BBS"));
  }
}

TEST_F(DoorExitTest, PendingFaultIsLoggedOnce) {
  Session.PendingErrorNumber = 61;
  Session.PendingErrorStage = 12;
  line->carrier = false;  // the caller hangs up during the farewell
  EXPECT_EQ(RunToEnd([] { DoorExit("Y"); }), 0);
  // Comparing the whole file, not searching it, makes a second log entry fail the test.
  EXPECT_EQ(ReadFile("LINTEL.ERR"), "Lintel: ERROR #  61  AT LINE  12  ON 12-22-2026 AT 10:00:00\r\n");
}

}  // namespace
