// Minutes in the door, on the BBS and left, across midnight and sysop
// adjustments.
#include <gtest/gtest.h>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

using UpdateTimesTest = DoorFixture;

TEST_F(UpdateTimesTest, CountsAcrossMidnightAndAdjustments) {
  struct {
    const char* name;
    int startHour, startMinute;  // door start
    // Left is allowed - adjust - minutes in the door, so a negative adjust gives time: 60 + 5 - 10
    // = 55. Time used before the door opened is not subtracted, which is why "same day" leaves 40
    // with 30 used. The sum is held to 0..32767: 60 - 500 - 10 ends at 0.
    int logonMinute, allowed, adjust;
    int nowHour, nowMinute;
    int inDoor, used, left;
  } cases[] = {
      {"same day", 10, 0, 590, 60, 0, 10, 20, 20, 30, 40},
      {"door start before midnight", 23, 50, 23 * 60 + 50, 30, 0, 0, 5, 15, 15, 15},
      {"logon before midnight", 0, 1, 1435, 60, 0, 0, 10, 9, 15, 51},
      {"time given", 10, 0, 600, 60, -5, 10, 10, 10, 10, 55},
      {"time taken beyond zero", 10, 0, 600, 60, 500, 10, 10, 10, 10, 0},
      {"huge gift does not wrap", 10, 0, 600, 32000, -32000, 10, 0, 0, 0, 32767},
  };
  for (auto& c : cases) {
    clock.Set({2026, 12, 22, c.startHour, c.startMinute, 0, 0});
    Session.DoorStartMinute = static_cast<int16_t>(c.startHour * 60 + c.startMinute);
    Session.LogonMinute = static_cast<int16_t>(c.logonMinute);
    Session.MinutesAllowed = static_cast<int16_t>(c.allowed);
    Session.TimeAdjust = static_cast<int16_t>(c.adjust);
    // A time of day earlier than the door start can only be the next day. With a start at 1430 and
    // now at minute 5, UpdateTimes counts 1445 - 1430 = 15.
    int day = c.nowHour * 60 + c.nowMinute < c.startHour * 60 + c.startMinute ? 23 : 22;
    clock.Set({2026, 12, day, c.nowHour, c.nowMinute, 0, 0});
    UpdateTimes();
    EXPECT_EQ(Session.MinutesInDoor, c.inDoor) << c.name;
    EXPECT_EQ(Session.MinutesUsed, c.used) << c.name;
    EXPECT_EQ(Session.MinutesLeft, c.left) << c.name;
  }
}

// Seconds are dropped, so one second from 10:00:59 to 10:01:00 costs a whole minute.
TEST_F(UpdateTimesTest, OnlyTheMinuteOfTheClockCounts) {
  clock.Set({2026, 12, 22, 10, 0, 59, 0});
  Session.DoorStartMinute = 600;
  Session.LogonMinute = 600;
  Session.MinutesAllowed = 10;
  UpdateTimes();
  EXPECT_EQ(Session.MinutesInDoor, 0);
  clock.Advance(1);
  UpdateTimes();
  EXPECT_EQ(Session.MinutesInDoor, 1);
  EXPECT_EQ(Session.MinutesLeft, 9);
}

}  // namespace
