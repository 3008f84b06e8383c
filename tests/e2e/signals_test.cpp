// Signals a BBS host and the system send: a request to end, the sysop's
// window closing, a file-size limit. Each ends the door in order, or not at
// all, and never by the signal itself.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

struct EndRequest {
  const char* name;
  int signal;
};

void PrintTo(const EndRequest& e, std::ostream* os) { *os << e.name; }

class RequestToEnd : public DoorTest, public ::testing::WithParamInterface<EndRequest> {};

// A host resetting the node or shutting down: the caller's time still goes
// back to the BBS.
TEST_P(RequestToEnd, EndsLikeACarrierLossWithTheDropFileWrittenBack) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Signal(GetParam().signal);
  EXPECT_EQ(door.WaitExit(5), 0);
  ExpectDoorSysWrittenBack(45, started);
  EXPECT_FALSE(door.Caller().Shows("Thank you for using")) << "no farewell, as for a carrier loss";
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Signals, RequestToEnd,
                         ::testing::Values(EndRequest{"Term", SIGTERM}, EndRequest{"Int", SIGINT},
                                           EndRequest{"Quit", SIGQUIT}),
                         [](const ::testing::TestParamInfo<EndRequest>& p) {
                           return std::string(p.param.name);
                         });

// Whether the process has a handler of its own for sig.
bool Catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0)
      return ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1) != 0;
  }
  return false;
}

struct EarlySignal {
  const char* name;
  LineKind kind;
  int signal;  // 0: the caller hangs up; -1: the sysop's window closes
};

void PrintTo(const EarlySignal& e, std::ostream* os) { *os << e.name; }

class SignalAtStart : public DoorTest, public ::testing::WithParamInterface<EarlySignal> {};

// A hang-up or a request to end that comes while the door is still starting
// (here while it shows that the drop file is missing, before any line is
// open) finds the door's handling in place: the start goes on to its own
// end, the report and exit code 0, instead of the door dying by the signal.
TEST_P(SignalAtStart, DoesNotKillTheDoor) {
  const EarlySignal& e = GetParam();
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  ASSERT_EQ(unlink(Path("DOOR.SYS").c_str()), 0);
  StartDoor(e.kind);
  const int sig = e.signal > 0 ? e.signal : SIGHUP;
  ASSERT_TRUE(door.WaitUntil([&] { return Catches(door.Pid(), sig); }, 3))
      << "the door has no handler for signal " << sig << " while it starts; it " << door.State();
  ASSERT_EQ(door.State(), "running");
  if (e.signal == 0) {
    door.HangUp();
  } else if (e.signal < 0) {
    door.SysopHangUp();
  } else {
    door.Signal(e.signal);
  }
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_EQ(ReadBytes(Path("LINTEL.ERR")).substr(0, 20), "Lintel: ERROR #  53 ");
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtStart,
                         ::testing::Values(EarlySignal{"CallerHangsUp", LineKind::FdTerminal, 0},
                                           EarlySignal{"SysopWindowCloses", LineKind::Pty, -1},
                                           EarlySignal{"Terminated", LineKind::Pty, SIGTERM}),
                         [](const ::testing::TestParamInfo<EarlySignal>& p) {
                           return std::string(p.param.name);
                         });

class SysopWindow : public DoorTest {};

// In a call on a serial line the sysop's terminal going away is no hang-up
// of the caller, who goes on and quits as usual.
TEST_F(SysopWindow, ClosingItLeavesTheCallerOnTheLine) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(door.WaitForSysop("JOHN CALLER", 5));
  door.SysopHangUp();
  size_t menus = door.Caller().Count("MAIN MENU");
  door.Type("x");
  ASSERT_TRUE(door.WaitForCount("MAIN MENU", menus + 1, 5))
      << "the caller was dropped; the door " << door.State();
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_TRUE(door.Caller().Shows("Thank you for using")) << door.Caller().Dump();
  ExpectDoorSysWrittenBack(45, started);
  EXPECT_TRUE(door.NothingLeft());
}

// In a local session the console is the caller: its going away ends the
// session the way a carrier loss does.
TEST_F(SysopWindow, ClosingItEndsALocalSessionWithTheDropFileWrittenBack) {
  std::vector<std::string> doorSys = DoorSysLines("SYSOP AT HOME", 45);
  doorSys[0] = "COM0:";
  WriteSession(doorSys);
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  ASSERT_TRUE(door.WaitForSysop("Node Number :", 10)) << door.Sysop().Dump();
  door.SysopHangUp();
  EXPECT_EQ(door.WaitExit(5), 0);
  std::vector<std::string> back = SplitCrLf(ReadBytes(Path("DOOR.SYS")));
  ASSERT_EQ(back.size(), 52u);
  ASSERT_EQ(back[18].find_first_not_of("0123456789"), std::string::npos) << back[18];
  int ran = (Today().minuteOfDay - started.minuteOfDay + 1440) % 1440;
  EXPECT_GE(std::stoi(back[18]), 45 - ran - 1);
  EXPECT_TRUE(door.NothingLeft());
}

// A file-size limit is a full disk: the write-back fails with the fatal
// report (error 61), the old drop file stays whole and no temporary file is
// left beside it.
TEST_F(SysopWindow, FileSizeLimitIsADiskFullReport) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 200;  // the visit record and the log line fit, DOOR.SYS does not
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  StartDoor(LineKind::Pty);
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_EQ(ReadBytes(Path("DOOR.SYS")), doorSysWritten);
  EXPECT_EQ(ReadBytes(Path("LINTEL.ERR")).substr(0, 20), "Lintel: ERROR #  61 ");
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string& n : names) EXPECT_EQ(n.find("DOOR.SYS."), std::string::npos) << n << " left behind";
  EXPECT_TRUE(door.NothingLeft());
}

}  // namespace
}  // namespace e2e
