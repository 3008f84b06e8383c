// Notices for the sysop where a host keeps them: the system log, and the
// door's standard error when that is a log too (a systemd unit's journal, a
// file the host collects) rather than a terminal or the caller's line.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

bool SameFile(int fd, int other) {
  struct stat a {
  }, b{};
  return other >= 0 && fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

void TellHost(const std::string& text, int callerFd) {
  syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
  if (isatty(STDERR_FILENO) == 0 && !SameFile(STDERR_FILENO, callerFd) &&
      !SameFile(STDERR_FILENO, STDOUT_FILENO) && !SameFile(STDERR_FILENO, STDIN_FILENO)) {
    std::fprintf(stderr, "quillory: %s\n", text.c_str());
    std::fflush(stderr);
  }
}

}  // namespace platform
