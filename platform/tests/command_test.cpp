// Commands on the caller's line: the shipped lrzsz upload commands receive a
// file over a pseudo-terminal line and over a socket, time after time, and
// the line comes back with the settings and flags the door gave it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    old = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "quillory-command-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::create_directory(dir + "/caller");
    fs::current_path(dir);
    std::mt19937 gen(11);
    picture.resize(7000);
    for (char& c : picture) c = static_cast<char>(gen() & 0xFF);
    std::ofstream(dir + "/caller/me.gif", std::ios::binary) << picture;
    for (const char* name : {"xup.bat", "yup.bat", "zup.bat"}) {
      fs::copy_file(std::string(QUILLORY_SOURCE_DIR) + "/data/" + name, dir + "/" + name);
      fs::permissions(dir + "/" + name, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }

  // Runs `command  1 name` on the door's side of the line (lineFd) while the
  // caller's sz, on a socket, is carried to and from callerFd. Returns the
  // caller's exit status, -1 when it did not end in time.
  int Upload(const std::string& command, const std::string& protocol, int lineFd, int callerFd) {
    int status = -2;
    std::atomic<bool> doorDone{false};
    std::thread door([&] {
      status = platform::RunOnLine(WithArgs(command), lineFd, lineFd);
      doorDone = true;
    });
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    pid_t sz = fork();
    if (sz == 0) {
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      if (chdir("caller") != 0) _exit(126);
      execlp("sz", "sz", protocol.c_str(), "--binary", "me.gif", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    int exitStatus = -1;
    bool ended = false, szOpen = true;
    double deadline = Now() + 30;
    char buf[8192];
    // Until both ends are through: what sz wrote just before it ended must
    // still reach the door's side, or its receiver waits for it in vain.
    while ((!doorDone || szOpen) && Now() < deadline) {
      pollfd fds[2] = {{callerFd, POLLIN, 0}, {sv[0], static_cast<short>(szOpen ? POLLIN : 0), 0}};
      poll(fds, 2, 20);
      if (fds[0].revents & POLLIN) {
        ssize_t n = read(callerFd, buf, sizeof buf);
        if (n > 0 && szOpen) (void)!send(sv[0], buf, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      if (szOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
        ssize_t n = read(sv[0], buf, sizeof buf);
        if (n > 0) {
          size_t done = 0;
          while (done < static_cast<size_t>(n)) {
            ssize_t w = write(callerFd, buf + done, static_cast<size_t>(n) - done);
            if (w > 0) {
              done += static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
              break;
            }
          }
        } else if (n == 0) {
          szOpen = false;
        }
      }
      int st = 0;
      if (!ended && waitpid(sz, &st, WNOHANG) == sz) {
        ended = true;
        exitStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
    }
    // sz closes its end as it exits: give it the moment to finish exiting.
    for (double until = Now() + 5; !ended && !szOpen && Now() < until;) {
      int st = 0;
      if (waitpid(sz, &st, WNOHANG) == sz) {
        ended = true;
        exitStatus = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      } else {
        usleep(1000);
      }
    }
    if (!ended) {
      kill(sz, SIGKILL);
      waitpid(sz, nullptr, 0);
    }
    close(sv[0]);
    door.join();
    EXPECT_EQ(status, 0) << command;
    return exitStatus;
  }

  static std::vector<std::string> WithArgs(const std::string& command) {
    std::vector<std::string> argv = platform::FindCommand(command);
    argv.push_back(" 1");
    argv.push_back("12345678.grp");
    return argv;
  }

  void ExpectArrived(const std::string& protocol) {
    std::string got = ReadAll(dir + "/12345678.grp");
    if (protocol == "--xmodem") {
      ASSERT_GE(got.size(), picture.size());
      EXPECT_EQ(got.substr(0, picture.size()), picture);
    } else {
      EXPECT_EQ(got, picture);
    }
    fs::remove(dir + "/12345678.grp");
    // Nothing of the command's work is left in the door directory.
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "caller" || name == "xup.bat" || name == "yup.bat" || name == "zup.bat")
          << "left behind: " << name;
    }
  }

  fs::path old;
  std::string dir;
  std::string picture;
};

struct UploadCase {
  const char* command;
  const char* protocol;
};
constexpr UploadCase kUploads[] = {{"xup.bat", "--xmodem"}, {"yup.bat", "--ymodem"}, {"zup.bat", "--zmodem"}};

TEST_F(Command, UploadsFinishOnAPseudoTerminalLineEveryTime) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  raw.c_iflag |= IXON | IXOFF;  // as the door runs a line with software flow control
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
  termios before{};
  tcgetattr(slave, &before);
  for (int round = 0; round < 3; ++round) {
    for (const UploadCase& u : kUploads) {
      SCOPED_TRACE(std::string(u.protocol) + " round " + std::to_string(round));
      EXPECT_EQ(Upload(u.command, u.protocol, slave, master), 0);
      ExpectArrived(u.protocol);
      termios after{};
      tcgetattr(slave, &after);
      EXPECT_EQ(after.c_iflag, before.c_iflag);
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(after.c_oflag, before.c_oflag);
      EXPECT_EQ(after.c_cflag, before.c_cflag);
      EXPECT_NE(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    }
  }
  close(master);
  close(slave);
}

TEST_F(Command, UploadsFinishOnASocketLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  for (int round = 0; round < 2; ++round) {
    for (const UploadCase& u : kUploads) {
      SCOPED_TRACE(std::string(u.protocol) + " round " + std::to_string(round));
      EXPECT_EQ(Upload(u.command, u.protocol, sv[1], sv[0]), 0);
      ExpectArrived(u.protocol);
    }
  }
  close(sv[0]);
  close(sv[1]);
}

// The caller's time runs out while a program holds the line: it is asked to
// end, killed when it will not, and the door has its line back at once,
// whether it relays the line (a pseudo-terminal) or hands it over (a
// socket).
TEST_F(Command, AProgramIsStoppedWhenTheCallersTimeRunsOut) {
  struct Case {
    bool pseudoTerminal;
    const char* script;
    int status;
  };
  const Case cases[] = {{true, "exec sleep 30", 128 + SIGTERM},
                        {true, "trap '' TERM; exec sleep 30", 128 + SIGKILL},
                        {false, "exec sleep 30", 128 + SIGTERM},
                        {false, "trap '' TERM; exec sleep 30", 128 + SIGKILL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pseudoTerminal ? "pseudo-terminal: " : "socket: ") + c.script);
    int ends[2] = {-1, -1};
    if (c.pseudoTerminal) {
      ASSERT_EQ(openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0);
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    }
    const double started = Now();
    int asked = 0;
    int status = platform::RunOnLine({"sh", "-c", c.script}, ends[1], ends[1], [&] {
      ++asked;
      return Now() - started >= 0.3;
    });
    const double took = Now() - started;
    EXPECT_EQ(status, c.status);
    EXPECT_GT(asked, 1) << "the time is looked at while the program runs";
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 10.0) << "the program ran on after the caller's time";
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
