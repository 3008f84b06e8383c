/*
 * Brackets an application test with ResetApp, run just after the door fixture is set up and just
 * before it is torn down, and turns encoded records into byte strings.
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

std::string IdxRecord(const std::string& name, double dayNumber) {
  LastSeenRecord r;
  r.UserName = name;
  r.DayNumber = dayNumber;
  auto b = r.Encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
