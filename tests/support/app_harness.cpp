#include "tests/support/app_harness.h"

#include "app/app.h"

void AppFixture::SetUp() {
  DoorFixture::SetUp();
  ResetApp();
}

void AppFixture::TearDown() {
  ResetApp();
  DoorFixture::TearDown();
}
