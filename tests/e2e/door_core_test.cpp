// The door as a BBS starts it: a configuration file naming a DOOR.SYS, the
// caller on a serial-style line (or the connection handed over with /FD),
// ANSI found by the caller's own terminal answering the cursor query, and
// DOOR.SYS written back with the minutes left when the caller quits.
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

class DoorCore : public DoorTest, public ::testing::WithParamInterface<LineKind> {};

TEST_P(DoorCore, CallerSeesColouredMenuAndQuitWritesDoorSysBack) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  LocalDate started = Today();
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  Terminal& t = door.Caller();

  // The menu as the in-process test draws it, cell by cell. DOOR.SYS
  // carries no ANSI flag, so its positions and colours only come when the
  // door found ANSI by asking the caller's terminal.
  ExpectGoldenScreen(t.ScreenDump(MainMenuLayout), MainMenuLayout);

  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  // The farewell, centred for an ANSI caller, the door's name in light red.
  auto [frow, fcol] = t.Find("Thank you for using Tovaro's Quillory");
  ASSERT_NE(frow, 0) << t.Dump();
  EXPECT_EQ(t.Fg(frow, fcol), 14);
  EXPECT_EQ(t.Fg(frow, fcol + 20), 12);
  EXPECT_TRUE(t.Shows("Please wait while Quillory Test BBS reloads."));

  ExpectDoorSysWrittenBack(45, started);
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorCore,
                         ::testing::Values(LineKind::Pty, LineKind::Socket, LineKind::FdTerminal),
                         LineKindName);

class DoorCoreTest : public DoorTest {};

// A 24-bit colour sequence with sub-parameters, as ANSI editors write them,
// in text the door prints (here the BBS name in the farewell): the caller
// gets it byte for byte, and the sysop's screen model does not crash on it.
TEST_F(DoorCoreTest, LongColourSequenceInPrintedTextReachesTheCallerUnchanged) {
  const std::string colour = "\x1b[38:2:59:66:97;48:2:36:40:59;58:2:224:175:104;4:3m";
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  WriteBytes(Path("door.cfg"), JoinCrLf({Path("DOOR.SYS"), "Art " + colour + "BBS", "Jane", "Sysop"}));
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_NE(door.Caller().Transcript().find("Art " + colour + "BBS"), std::string::npos);
  ExpectDoorSysWrittenBack(45, started);
}

class DoorCoreSysop : public DoorTest {};

// A caller typing faster than anyone watches: the sysop's console may be
// painted only a few times a second meanwhile, but it shows the last key
// soon after the caller stops, not at the door's next time-out.
TEST_F(DoorCoreSysop, AFastTypistsLastKeyReachesTheSysopAtOnce) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  WriteBytes(Path("nfile.dat"), ShippedFile("nfile.dat"));
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(door.Answer("Node Number :", "1"));
  ASSERT_TRUE(door.WaitForNext(Shown(SplitCrLf(ShippedFile("nfile.dat"))[0]), 5));
  const std::string typed = "QUICKFINGERS";
  for (char c : typed) {
    const size_t before = door.Caller().Transcript().size();
    door.Type(std::string(1, c));
    ASSERT_TRUE(
        door.WaitUntil([&] { return door.Caller().Transcript().find(c, before) != std::string::npos; }, 5))
        << "no echo of " << c;
  }
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(door.WaitForSysop(typed, 5)) << door.Sysop().Dump();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 2.0);
}

// Line 19 goes back from the minutes the caller has left, not from what the
// BBS wrote: five minutes taken by the sysop must show.
TEST_F(DoorCoreSysop, TimeTakenBySysopShowsInLine19) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(door.WaitForSysop("JOHN CALLER", 5)) << "no status line on the sysop console";
  // The minutes-left field of the status line (it ends in column 73; the
  // clock follows it).
  auto minutesLeftField = [&] { return door.Sysop().Text(25, 68, 6); };
  std::string before = minutesLeftField();
  door.SysopType("\x1b[B");  // Down arrow: five minutes less
  ASSERT_TRUE(door.WaitUntil([&] { return minutesLeftField() != before; }, 5))
      << "the status line did not change after the Down arrow";
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  ExpectDoorSysWrittenBack(40, started);
  EXPECT_TRUE(door.NothingLeft());
}

// However the door ends, the sysop's terminal is handed back as it was:
// echo, line editing and output processing on again.
struct Ending {
  const char* name;
  int signal;  // 0: the caller quits from the menu
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class SysopTerminal : public DoorTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(SysopTerminal, IsPutBackWhenTheDoorEnds) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(door.WaitForSysop("JOHN CALLER", 5));
  std::optional<termios> before = door.SysopTerminalAtStart(), during = door.SysopTerminalNow();
  ASSERT_TRUE(before && during);
  ASSERT_TRUE(before->c_lflag & ECHO);
  EXPECT_FALSE(during->c_lflag & (ECHO | ICANON)) << "the console is not raw while the door runs";

  if (GetParam().signal == 0) {
    door.Type("6");
  } else {
    door.Signal(GetParam().signal);
  }
  ASSERT_TRUE(door.WaitUntil([&] { return door.Exited(); }, 10)) << door.State();
  std::optional<termios> after = door.SysopTerminalNow();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->c_lflag, before->c_lflag);
  EXPECT_EQ(after->c_iflag, before->c_iflag);
  EXPECT_EQ(after->c_oflag, before->c_oflag);
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Endings, SysopTerminal,
                         ::testing::Values(Ending{"Quit", 0}, Ending{"Terminated", SIGTERM},
                                           Ending{"Interrupted", SIGINT}),
                         [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
