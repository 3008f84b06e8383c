// The caller hangs up while the door waits at the menu: the door must notice
// on its own, hand the caller's time back to the BBS and leave nothing
// running.
#include <chrono>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

class CarrierLoss : public DoorTest, public ::testing::WithParamInterface<LineKind> {};

TEST_P(CarrierLoss, HangUpAtMenuEndsDoorAndWritesDoorSysBack) {
  WriteSession(DoorSysLines("JOHN CALLER", 30));
  LocalDate started = Today();
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());

  auto hungUp = std::chrono::steady_clock::now();
  door.HangUp();
  EXPECT_EQ(door.WaitExit(1.0), 0) << "the door did not end within a second of the hang-up";
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - hungUp).count();
  RecordProperty("seconds_to_end", std::to_string(took));

  ExpectDoorSysWrittenBack(30, started);
  if (GetParam() == LineKind::Pty) {
    // The sysop is told, and no farewell is attempted on a dead line.
    Terminal& s = door.Sysop();
    EXPECT_TRUE(s.Shows("Carrier lost ...")) << s.Dump();
    EXPECT_TRUE(s.Shows("Loading Quillory Test BBS")) << s.Dump();
    EXPECT_FALSE(s.Shows("Thank you for using")) << s.Dump();
  }
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Lines, CarrierLoss,
                         ::testing::Values(LineKind::Pty, LineKind::Socket, LineKind::FdTerminal),
                         LineKindName);

}  // namespace
}  // namespace e2e
