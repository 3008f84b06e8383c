// The door fixture for the application's tests: the application's own
// variables are put back around each test too.
#pragma once

#include <string>

#include "app/app.h"
#include "tests/support/harness.h"

class AppFixture : public DoorFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A profile record and a last-visit record as the files store them.
std::string RecordBytes(const ProfileRecord& profile);
std::string IdxRecord(const std::string& name, double dayNumber);
