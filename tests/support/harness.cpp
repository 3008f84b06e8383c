/*
 * Puts an in-process door session on test doubles and takes it down again. SetUp enters a new
 * directory, installs the clock and keyboard, resets the door and then makes the line opener hand
 * out the fake line; TearDown removes these again. StartFakeRemote and StartFakeLocal fill the
 * session afterwards, so they need SetUp to have run. The program's end arrives as a thrown
 * platform::ProgramEnd, which RunToEnd and RunNoEnd catch, so the test process survives it.
 */
#include "tests/support/harness.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door.h"
#include "tests/support/caller/caller.h"

namespace fs = std::filesystem;

void DoorFixture::SetUp() {
  oldDir_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "quillory-test-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl itself, so dir is taken from it after the call.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  fs::current_path(dir);
  // What the door logs goes to a socket nobody listens on, never to the
  // machine's system log, however the test program is run.
  setenv("QUILLORY_SYSLOG_SOCKET", (dir + "/syslog.sock").c_str(), 1);
  platform::UseClock(&clock);
  platform::UseKeyboard(&keyboard);
  ResetDoor();
  // The opener captures its own shared_ptr, not the fixture, so the line lives as long as the
  // opener does.
  auto fake = line;
  // Each open returns the same FakeLine, counted and marked open again, so a test keeps one object
  // to look at across a close and a reopen.
  SetLineOpener([fake](int, bool useFossil, int16_t& status) -> std::shared_ptr<Line> {
    if (useFossil) status = 6484;
    fake->opens++;
    fake->closed = false;
    return fake;
  });
}

void DoorFixture::TearDown() {
  ResetDoor();
  SetLineOpener({});
  // The clock and keyboard are members of this fixture, so the platform must let go of them before
  // the fixture is destroyed.
  platform::UseKeyboard(nullptr);
  platform::UseClock(nullptr);
  // Leaves the directory before deleting it; with the error_code, a removal that fails does not
  // throw.
  fs::current_path(oldDir_);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

int DoorFixture::RunToEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::ProgramEnd& end) {
    return end.code;
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}

void DoorFixture::RunNoEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::ProgramEnd& end) {
    FAIL() << "the program ended with code " << end.code;
  }
}

void DoorFixture::StartFakeRemote() { StartRemoteCaller(); }

// Starts as the remote caller, closes the port and then overwrites the fields that differ.
// UpdateTimes comes after MinutesAllowed is set, so it runs with the new allowance.
void DoorFixture::StartFakeLocal() {
  StartFakeRemote();
  SerialClose();
  Session.LocalMode = 1;
  Session.BaudRate = "LOCAL";
  Session.PortSpeed = "LOCAL";
  Session.DropFileType = DropLocal;
  Session.MinutesAllowed = 999;
  UpdateTimes();
}

std::string DoorFixture::Row(int r) {
  std::string s = platform::ConsoleRowText(r);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

uint16_t DoorFixture::Cell(int r, int c) {
  uint16_t cells[2000];
  platform::ConsoleReadScreen(cells);
  return cells[(r - 1) * 80 + (c - 1)];
}

void DoorFixture::WriteFile(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary);
  out << content;
}

std::string DoorFixture::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool DoorFixture::Exists(const std::string& name) { return fs::exists(name); }

std::string FixturePath(const std::string& relative) {
  return std::string(QUILLORY_FIXTURES) + "/" + relative;
}

std::string Escaped(const std::string& bytes) { return ::testing::PrintToString(bytes); }

// The address is left with port 0, so the system picks a free one and getsockname reads it back
// for connect. The connection completes in the listener's backlog, which lets one thread connect
// first and accept afterwards.
std::pair<int, int> LoopbackTcpPair() {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int caller = -1, door = -1;
  if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && listen(listener, 1) == 0) {
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  if (listener >= 0) close(listener);
  // A failed connect or accept closes the caller's end too, so the result is a whole pair or {-1,
  // -1}. The caller of this function owns both descriptors.
  if (door < 0 && caller >= 0) {
    close(caller);
    caller = -1;
  }
  return {door, caller};
}
