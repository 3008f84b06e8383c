/*
 * Wraps ResetApp inside the door fixture's set-up and tear-down, so both resets run in the
 * temporary directory.
 */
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

std::string RecordBytes(const ProfileRecord& profile) {
  auto b = profile.Encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
