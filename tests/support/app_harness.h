// The door fixture for the application's tests: the application's own
// variables are put back around each test too.
#pragma once

#include <string>

#include "app/app.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"

class AppFixture : public DoorFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A profile whose fields a test chooses, as the record's own encoding
// stores it; ProfileBytes (records.h) builds one byte by byte.
std::string RecordBytes(const ProfileRecord& profile);
