// The profile door as a caller meets it: registration, quitting with the
// visit remembered and the drop file written back, and what a data file
// that cannot be opened leaves behind. The menu's keys, deleting, the
// own-profile rule and the screens are the in-process menu test's.
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kMenu = "MAIN MENU";

class App : public DoorTest {
 protected:
  static double TodayNumber() {
    LocalDate d = Today();
    return static_cast<double>(JulianDay(d.year, d.month, d.day));
  }
};

// The menu's screen and the keys it does not know are the in-process menu
// test's, and the door core's test compares the menu on every kind of line.
TEST_F(App, FirstCallerIsRegisteredBeforeTheMenuAndQuitStoresTheVisit) {
  WriteSession(DoorSysLines("John Caller", 60));
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());

  // Registered before the menu was drawn: one record, the name as the drop
  // file gives it, never quit yet.
  std::vector<LastSeen> seen = ReadLastSeen(Path("qly.idx"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, Padded("John Caller", 40));
  EXPECT_EQ(seen[0].day, 0.0);

  LocalDate started = Today();
  double before = TodayNumber();
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  seen = ReadLastSeen(Path("qly.idx"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].day == before || seen[0].day == TodayNumber()) << seen[0].day;
  ExpectDoorSysWrittenBack(60, started);
  EXPECT_TRUE(door.NothingLeft());
}

TEST_F(App, ReturningCallerAddsNoVisitRecord) {
  std::string other = LastSeenBytes("MARY OTHER", 2461000);
  std::string mine = LastSeenBytes("JOHN CALLER", 2461390);
  WriteBytes(Path("qly.idx"), other + mine);
  // The BBS spells the name differently this time.
  WriteSession(DoorSysLines("john caller", 60));
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_EQ(ReadBytes(Path("qly.idx")), other + mine);

  double before = TodayNumber();
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  std::string idx = ReadBytes(Path("qly.idx"));
  ASSERT_EQ(idx.size(), 96u);
  EXPECT_EQ(idx.substr(0, 48), other);
  std::vector<LastSeen> seen = ReadLastSeen(Path("qly.idx"));
  EXPECT_EQ(seen[1].name, Padded("JOHN CALLER", 40));
  EXPECT_TRUE(seen[1].day == before || seen[1].day == TodayNumber()) << seen[1].day;
  EXPECT_TRUE(door.NothingLeft());
}

struct Unopenable {
  const char* file;  // made a directory
  const char* key;   // the menu key that opens it; "" = opened at start-up
};

std::string UnopenableName(const ::testing::TestParamInfo<Unopenable>& p) { return p.param.file + 4; }
void PrintTo(const Unopenable& u, std::ostream* os) { *os << u.file; }

class AppDataFileFault : public App, public ::testing::WithParamInterface<Unopenable> {};

// The report's screen and its log line on a test clock are the in-process
// menu test's; here is what the process leaves: its exit code, the log line
// dated by the real clock, the drop file not written back, nothing running.
TEST_P(AppDataFileFault, EndsWithCodeZeroTheLogLineAndTheDropFileUntouched) {
  ASSERT_EQ(mkdir(Path(GetParam().file).c_str(), 0755), 0);
  WriteSession(DoorSysLines("John Caller", 60));
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  if (*GetParam().key) {
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    door.Type(GetParam().key);
  }
  EXPECT_EQ(door.WaitExit(10), 0);
  LocalDate ended = Today();

  std::string log = ReadBytes(Path("LINTEL.ERR"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      log, m,
      std::regex("Lintel: ERROR #  75  in Line( [0-9]+|-[0-9]+)  ON "
                 "([0-9]{2})-([0-9]{2})-([0-9]{4}) AT [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\r\n")))
      << "LINTEL.ERR: " << log;
  int month = std::stoi(m[2]), day = std::stoi(m[3]), year = std::stoi(m[4]);
  EXPECT_TRUE((year == started.year && month == started.month && day == started.day) ||
              (year == ended.year && month == ended.month && day == ended.day));

  EXPECT_EQ(ReadBytes(Path("DOOR.SYS")), doorSysWritten);
  if (!*GetParam().key) {
    EXPECT_EQ(door.Caller().Count(kMenu), 0u) << "the menu was shown before the caller was registered";
  }
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Files, AppDataFileFault,
                         ::testing::Values(Unopenable{"qly.idx", ""}, Unopenable{"qly.dat", "2"}),
                         UnopenableName);

}  // namespace
}  // namespace e2e
