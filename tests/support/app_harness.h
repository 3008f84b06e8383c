// The door fixture for the application's tests: the application's own
// variables are put back around each test too.
#pragma once

#include "tests/support/harness.h"

class AppFixture : public DoorFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};
