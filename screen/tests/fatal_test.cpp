// The fatal error report: the local notice, the LINTEL.ERR line, the end of
// the program, and the module traps that lead there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "door/door.h"
#include "screen/screen.h"
#include "session/session.h"
#include "tests/support/harness.h"

namespace {

using FatalReportTest = DoorFixture;

TEST_F(FatalReportTest, WritesTheLogLineAndEnds) {
  StartFakeRemote();
  // The check on line->sent compares the whole text, so what was sent before the report has to be
  // taken out first.
  line->TakeSent();
  EXPECT_EQ(RunToEnd([] { ReportFatalError(53, 20); }), 0);
  // The doubled blanks belong to the format: NumberText puts a blank before a number that is not
  // negative, and the literals around it bring their own. So 53 gives "# " + " 53" + " " + " in
  // Line".
  EXPECT_EQ(ReadFile("LINTEL.ERR"), "Lintel: ERROR #  53  in Line 20  ON 12-22-2026 AT 10:00:00\r\n");
  // The caller is told, in one line, before the line goes back.
  EXPECT_EQ(
      line->sent,
      "\r\n\x1b[1;31mSorry, the door has a problem. The SysOp has been told. Back to the BBS ...\x1b[0m\r\n");
  EXPECT_FALSE(line->closed);
}

TEST_F(FatalReportTest, AppendsOlderLinesFirstAndWritesNegativeNumbers) {
  EXPECT_EQ(RunToEnd([] { ReportFatalError(61, 0); }), 0);
  clock.Advance(3600);
  EXPECT_EQ(RunToEnd([] { ReportFatalError(-4, 301); }), 0);
  const std::string log = ReadFile("LINTEL.ERR");
  const std::string first = "Lintel: ERROR #  61  in Line 0  ON 12-22-2026 AT 10:00:00\r\n";
  ASSERT_EQ(log.substr(0, first.size()), first);
  // The 36 characters stop just before the date, so the hour added to the clock plays no part. The
  // minus sign takes the place of the leading blank: "# -4", not "#  4".
  EXPECT_EQ(log.substr(first.size(), 36), "Lintel: ERROR # -4  in Line 301  ON ");
}

// Standard error that is a file (a host's log of the door) gets the report,
// and says so when the error log could not take its line (here LINTEL.ERR
// is a directory).
TEST_F(FatalReportTest, LineTheLogCannotTakeGoesToStandardError) {
  std::filesystem::create_directory("LINTEL.ERR");
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A failed ASSERT leaves the test at once, so this one stands before the redirection; after it,
  // standard error would stay pointed at the file.
  ASSERT_GE(err, 0);
  dup2(err, STDERR_FILENO);
  Session.NodeNumber = 2;
  const int code = RunToEnd([] { ReportFatalError(70, 12); });
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(err);
  EXPECT_EQ(code, 0);
  // TellHostOfFailure builds the text from "node" on; the name in front and the line end are added
  // by platform::TellHost.
  EXPECT_EQ(
      ReadFile("stderr.txt"),
      "quillory: node 2: fatal error 70 (Permission denied) at stage 12, LINTEL.ERR could not be written\n");
}

TEST_F(FatalReportTest, ShowsTheNoticeAndWaitsTwoSeconds) {
  StartFakeLocal();
  EXPECT_EQ(RunToEnd([] { ReportFatalError(53, 20); }), 0);
  // The text starts in column 20, after 19 blanks. Its 14 characters end in column 33, so the two
  // blanks of the second piece put "Aborting" at column 36.
  EXPECT_EQ(Row(20), std::string(19, ' ') + "File not found  Aborting.......");
  for (int r = 8; r <= 15; ++r) {
    std::string row = Row(r);
    EXPECT_EQ(row.find_first_not_of(" #"), std::string::npos) << r;
  }
  // The loop above would also pass on blank rows; this shows that the banner was drawn.
  EXPECT_NE(Row(8).find('#'), std::string::npos);
  // Colour 28 is 16 for blinking plus 12 for light red, which gives 0x80 + 0x0C on black.
  EXPECT_EQ(Attr(20, 20), 0x8C);  // blinking light red
  EXPECT_EQ(Attr(20, 37), 0x0F);  // "Aborting" in bright white
  EXPECT_GE(clock.Elapsed(), 1.9);
  EXPECT_LT(clock.Elapsed(), 2.2);
}

TEST_F(FatalReportTest, LocalKeyEndsTheWaitEarly) {
  keyboard.Push("x");
  EXPECT_EQ(RunToEnd([] { ReportFatalError(7, 1); }), 0);
  EXPECT_LT(clock.Elapsed(), 0.5);
  // The log line is written after the notice, so the key cuts short only the wait, not the report.
  EXPECT_TRUE(Exists("LINTEL.ERR"));
}

TEST_F(FatalReportTest, UnwritableLogStillEnds) {
  std::filesystem::create_directory("LINTEL.ERR");
  EXPECT_EQ(RunToEnd([] { ReportFatalError(53, 20); }), 0);
  EXPECT_TRUE(std::filesystem::is_directory("LINTEL.ERR"));
}

TEST(ErrorTextTest, KnownAndUnknownNumbers) {
  struct {
    int number;
    const char* text;
  } cases[] = {{1, "NEXT without FOR"}, {5, "Illegal Function Call"}, {53, "File not found"},
               {62, "Input Past End"},  {76, "Path not found"},       {75, "Path/File access error"},
               {8, "Undefined error"},  {0, "Undefined error"},       {-1, "Undefined error"},
               {77, "Undefined error"}};
  for (auto& c : cases) EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
}

TEST(ErrorNumberTest, FailuresMapToTheReportTable) {
  auto numberOf = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return screen_detail::ErrorNumberOf(std::current_exception());
    }
    // Reached only if nothing was thrown; no case expects -1, so that would fail the check.
    return -1;
  };
  EXPECT_EQ(numberOf([] { throw platform::Fault{61}; }), 61);
  EXPECT_EQ(numberOf([] { throw std::bad_alloc(); }), 7);
  EXPECT_EQ(numberOf([] { throw std::out_of_range("x"); }), 9);
  EXPECT_EQ(numberOf([] { throw std::length_error("x"); }), 14);
  EXPECT_EQ(numberOf([] { throw std::system_error(ENOENT, std::generic_category()); }), 53);
  EXPECT_EQ(numberOf([] { throw std::runtime_error("x"); }), 5);
  EXPECT_EQ(numberOf([] { throw 42; }), 5);
}

using ErrorTrapTest = DoorFixture;

TEST_F(ErrorTrapTest, FailureEndsInTheReportWithTheTrapsStage) {
  // at(3) on an empty string throws std::out_of_range, which ErrorNumberOf turns into 9.
  EXPECT_EQ(RunToEnd([] { WithErrorTrap(42, [] { std::string().at(3); }); }), 0);
  EXPECT_EQ(ReadFile("LINTEL.ERR"), "Lintel: ERROR #  9  in Line 42  ON 12-22-2026 AT 10:00:00\r\n");
}

TEST_F(ErrorTrapTest, ProgramEndPassesUntouched) {
  // Taken for an ordinary failure, ProgramEnd would be reported as error 5 and the exit code 3
  // would become 0.
  EXPECT_EQ(RunToEnd([] { WithDoorErrorTrap(42, [] { throw platform::ProgramEnd{3}; }); }), 3);
  EXPECT_FALSE(Exists("LINTEL.ERR"));
}

TEST_F(ErrorTrapTest, DoorTrapClearsTheLocalScreenFirst) {
  StartFakeLocal();
  RunNoEnd([] { DoorPrint("before the fault", 15, 0, 0, 0, 3, 1, 0, 0, 0, 0); });
  EXPECT_EQ(RunToEnd([] { WithDoorErrorTrap(11, [] { throw platform::Fault{53}; }); }), 0);
  // The clearing has to come before ReportFatalError, which never returns to the trap.
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(ReadFile("LINTEL.ERR"), "Lintel: ERROR #  53  in Line 11  ON 12-22-2026 AT 10:00:00\r\n");
}

}  // namespace
