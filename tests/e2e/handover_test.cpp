// A caller handed over on standard input and output ("/FD") by a host that
// writes a local-looking drop file: the connection is the caller's line, and
// keys typed on it are never the sysop's.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

struct LocalLooking {
  const char* name;
  const char* line1;
  const char* line2;
};

void PrintTo(const LocalLooking& c, std::ostream* os) { *os << c.name; }

class HandedOverCaller : public DoorTest, public ::testing::WithParamInterface<LocalLooking> {};

TEST_P(HandedOverCaller, GetsNoSysopKeys) {
  std::vector<std::string> doorSys = DoorSysLines("JOHN CALLER", 45);
  doorSys[0] = GetParam().line1;
  doorSys[1] = GetParam().line2;
  WriteSession(doorSys);
  // A shell started by F5 would leave this file behind.
  WriteBytes(Path("shell.sh"), "#!/bin/sh\ntouch " + Path("shell-ran") + "\n");
  chmod(Path("shell.sh").c_str(), 0755);
  door.Start(dir, {"door.cfg", "/FD"}, {{"SHELL", Path("shell.sh")}}, LineKind::FdTerminal);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());

  // F5 (as the Linux console sends it), Right and Up arrows twice each.
  door.Type("\x1b[[E");
  for (int i = 0; i < 2; ++i) door.Type("\x1b[C\x1b[A");
  size_t menus = door.Caller().Count("MAIN MENU");
  door.Type("x");
  ASSERT_TRUE(door.WaitForCount("MAIN MENU", menus + 1, 5)) << "the caller's key did not reach the menu";
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);

  struct stat st {};
  EXPECT_NE(stat(Path("shell-ran").c_str(), &st), 0) << "the caller's F5 started a shell";
  std::vector<std::string> back = SplitCrLf(ReadBytes(Path("DOOR.SYS")));
  ASSERT_GE(back.size(), 19u);
  EXPECT_EQ(back[14], "50") << "the caller's arrow keys changed the security level";
  ASSERT_EQ(back[18].find_first_not_of("0123456789"), std::string::npos) << back[18];
  EXPECT_LE(std::stoi(back[18]), 45) << "the caller's arrow keys gave minutes";
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(
    DropFiles, HandedOverCaller,
    ::testing::Values(LocalLooking{"Com0", "COM0:", "38400"}, LocalLooking{"PortLocal", "LOCAL", "38400"},
                      LocalLooking{"NoPort", "", "38400"}, LocalLooking{"Port16", "COM16:", "38400"},
                      LocalLooking{"SpeedLocal", "COM1:", "LOCAL"}),
    [](const ::testing::TestParamInfo<LocalLooking>& p) { return std::string(p.param.name); });

class NotATerminal : public DoorTest {};

// Without "/FD" the sysop keys come only from a standard input that is a
// terminal: a caller a host passes on a socket or pipe without "/FD", with a
// drop file that makes the session local, gets no sysop keys either.
TEST_F(NotATerminal, StandardInputGivesNoSysopKeysWithoutFd) {
  std::vector<std::string> doorSys = DoorSysLines("JOHN CALLER", 45);
  doorSys[0] = "COM0:";
  WriteSession(doorSys);
  WriteBytes(Path("shell.sh"), "#!/bin/sh\ntouch " + Path("shell-ran") + "\n");
  chmod(Path("shell.sh").c_str(), 0755);
  door.Start(dir, {"door.cfg"}, {{"SHELL", Path("shell.sh")}}, LineKind::Socket);
  // The visit record is written just before the menu waits for a key.
  struct stat st {};
  ASSERT_TRUE(door.WaitUntil([&] { return stat(Path("qly.idx").c_str(), &st) == 0; }, 10))
      << "the door never reached the menu; it " << door.State();
  door.WaitUntil([] { return false; }, 0.5);
  door.Type("\x1b[[E");  // F5
  for (int i = 0; i < 2; ++i) door.Type("\x1b[C\x1b[A");
  door.WaitUntil([] { return false; }, 1);
  door.Signal(SIGTERM);
  EXPECT_EQ(door.WaitExit(10), 0);

  EXPECT_NE(stat(Path("shell-ran").c_str(), &st), 0) << "F5 on standard input started a shell";
  std::vector<std::string> back = SplitCrLf(ReadBytes(Path("DOOR.SYS")));
  ASSERT_GE(back.size(), 19u);
  EXPECT_EQ(back[14], "50") << "the arrow keys on standard input changed the security level";
  EXPECT_TRUE(door.NothingLeft());
}

class HandedOverFault : public DoorTest {};

// With "/FD" the door's standard error is the host's: a fatal report goes
// there, and says so when the error log cannot be written either.
TEST_F(HandedOverFault, LineTheLogCannotTakeGoesToStandardError) {
  ASSERT_EQ(mkdir(Path("qly.idx").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("LINTEL.ERR").c_str(), 0755), 0);
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  StartDoor(LineKind::Socket);
  EXPECT_EQ(door.WaitExit(10), 0);
  std::string err = ReadBytes(Path("door-stderr.log"));
  EXPECT_NE(err.find("quillory: node 1: fatal error 75 (Path/File access error) at stage "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(", LINTEL.ERR could not be written\n"), std::string::npos) << err;
  EXPECT_TRUE(door.NothingLeft());
}

}  // namespace
}  // namespace e2e
