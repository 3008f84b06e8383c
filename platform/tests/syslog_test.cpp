// The system log as the door speaks to it, and when standard error is a
// place the host reads.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

class SystemLogTest : public DoorFixture {};

TEST_F(SystemLogTest, OneDatagramALineInTheFormSyslogReads) {
  const std::string path = dir + "/log.sock";
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char* before = std::getenv("QUILLORY_SYSLOG_SOCKET");
  const std::string saved = before ? before : "";
  setenv("QUILLORY_SYSLOG_SOCKET", path.c_str(), 1);
  platform::SystemLog(LOG_ERR, "node 3: fatal error 53\r\nsecond line");
  platform::SystemLog(LOG_INFO, "node 3: ended");
  setenv("QUILLORY_SYSLOG_SOCKET", saved.c_str(), 1);

  char buffer[512];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  const std::regex form(
      R"(<11>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} quillory\[([0-9]+)\]: (.*))");
  std::smatch m;
  const std::string first(buffer, static_cast<size_t>(n));
  ASSERT_TRUE(std::regex_match(first, m, form)) << first;
  EXPECT_EQ(std::stol(m[1]), static_cast<long>(getpid()));
  EXPECT_EQ(m[2], "node 3: fatal error 53  second line");  // a record holds no line end
  n = recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, 4), "<14>");
  EXPECT_LT(recv(fd, buffer, sizeof buffer, 0), 0);
  close(fd);
  // Nobody listening: the line is lost, the caller of SystemLog goes on.
  setenv("QUILLORY_SYSLOG_SOCKET", (dir + "/nobody.sock").c_str(), 1);
  platform::SystemLog(LOG_ERR, "lost");
  setenv("QUILLORY_SYSLOG_SOCKET", saved.c_str(), 1);
}

TEST_F(SystemLogTest, StandardErrorIsTheHostsOnlyWhenNoTerminalAndNotTheCallersLine) {
  const int saved = dup(STDERR_FILENO);
  auto with = [&](int fd, const std::vector<int>& callerLine) {
    dup2(fd, STDERR_FILENO);
    bool result = platform::StandardErrorIsHostLog(callerLine);
    dup2(saved, STDERR_FILENO);
    return result;
  };
  int file = open("door-stderr.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int copyOfLine = dup(sv[1]);

  EXPECT_TRUE(with(file, {}));
  EXPECT_TRUE(with(file, {sv[1], -1}));
  EXPECT_TRUE(with(sv[0], {sv[1]}));        // the other end is not the caller's line
  EXPECT_FALSE(with(copyOfLine, {sv[1]}));  // inetd: 0, 1 and 2 are the caller's socket
  EXPECT_FALSE(with(slave, {}));            // a terminal: the sysop's or a caller's
  for (int fd : {file, sv[0], sv[1], master, slave, copyOfLine, saved}) close(fd);
}

}  // namespace
