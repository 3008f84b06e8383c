// The system log, spoken to directly: a datagram to /dev/log in the form
// syslog(3) sends, so that tests can put a socket of their own in its place
// and the machine's log is never touched by them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

void WriteAllTo(int fd, std::string_view bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string LogSocketPath() {
  const char* given = std::getenv("QUILLORY_SYSLOG_SOCKET");
  return given != nullptr && *given != '\0' ? std::string(given) : std::string("/dev/log");
}

}  // namespace

void SystemLog(int priority, std::string_view text) {
  const int saved = errno;
  // "<pri>Mmm dd hh:mm:ss quillory[pid]: text", as syslog(3) writes it.
  char stamp[32] = {};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  std::string message = "<" + std::to_string(LOG_USER | (priority & LOG_PRIMASK)) + ">" + stamp +
                        " quillory[" + std::to_string(getpid()) + "]: ";
  // One line: a line end inside would start a record the log cannot place.
  for (char c : text) message += (c == '\n' || c == '\r') ? ' ' : c;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = LogSocketPath();
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    timeval patience{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    bool sent = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      // A stream log takes records ended by NUL, as syslog(3) sends them.
      std::string record = type == SOCK_STREAM ? message + '\0' : message;
      ssize_t n = -1;
      do {
        n = send(fd, record.data(), record.size(), MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
      sent = n == static_cast<ssize_t>(record.size());
    }
    const bool wrongType = errno == EPROTOTYPE;
    close(fd);
    if (sent || !wrongType) break;
  }
  errno = saved;
}

bool StandardErrorIsHostLog(const std::vector<int>& fds) {
  struct stat err {};
  if (fstat(STDERR_FILENO, &err) != 0 || isatty(STDERR_FILENO) != 0) return false;
  for (int fd : fds) {
    struct stat other {};
    if (fd >= 0 && fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino)
      return false;
  }
  return true;
}

void WriteStandardError(std::string_view text) {
  std::string line = "quillory: ";
  line += text;
  line += '\n';
  WriteAllTo(STDERR_FILENO, line);
}

}  // namespace platform
