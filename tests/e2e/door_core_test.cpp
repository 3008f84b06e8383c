#include "tests/e2e/harness.h"

namespace e2e {
namespace {

class DoorCore : public DoorTest {};

TEST_F(DoorCore, Smoke) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  StartDoor(LineKind::Pty);
  WaitForMenu();
}

}  // namespace
}  // namespace e2e
