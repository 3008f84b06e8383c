// Commands the door runs on the caller's line (the sysop's file-transfer
// commands): found the way the command interpreter finds them, started from
// an argument vector (nothing in an argument can change what runs), with the
// line as standard input and output, waited for, and the line given back as
// it was.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

bool IsPlainFile(const std::string& path, struct stat& st) {
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The command for a file found at path: run directly when it may be
// executed, else read by /bin/sh (as a batch file is read by the command
// interpreter).
std::vector<std::string> CommandFor(const std::string& path, const struct stat& st) {
  if (access(path.c_str(), X_OK) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return {path};
  return {"/bin/sh", path};
}

// Pseudo-terminal slaves: the Unix 98 ones and the old BSD-style ones.
bool IsPseudoTerminalDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

struct SavedDescriptor {
  int fd;
  int flags;
  std::optional<termios> settings;
};

SavedDescriptor Save(int fd) {
  SavedDescriptor s{fd, fcntl(fd, F_GETFL), std::nullopt};
  termios t{};
  if (tcgetattr(fd, &t) == 0) s.settings = t;
  return s;
}

void Restore(const SavedDescriptor& s) {
  if (s.settings) tcsetattr(s.fd, TCSANOW, &*s.settings);
  if (s.flags >= 0) fcntl(s.fd, F_SETFL, s.flags);
}

// A program waits for its reads: the descriptors it shares with the door
// are blocking while it runs (the flag belongs to the open file, which both
// hold).
void MakeBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// What the program prints for the sysop would scribble over the door's local
// screen, which the door keeps as it was: its standard error goes nowhere.
pid_t Start(const std::vector<std::string>& argv, int in, int out) {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t child = StartProgram(argv, in, out, null);
  if (null >= 0) close(null);
  return child;
}

// The exit status of a program started by Start; 127 for one that was not.
int WaitFor(pid_t child, const StopCheck& stop = {}) { return child < 0 ? 127 : WaitProgram(child, stop); }

// On a pseudo-terminal the program does not get the line itself: a program
// that ends by flushing its terminal (lrzsz does) would throw away what it
// sent last and the far side had not read yet, often the final
// acknowledgement of a transfer. It gets one end of a socket pair instead,
// which nothing can flush, and the door carries the bytes both ways until
// the program has ended and everything it sent is on the line. Nothing is
// read from the line after the program has ended.
int RunRelayed(const std::vector<std::string>& argv, int lineIn, int lineOut, const StopCheck& stop) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) RaiseErrno(errno);
  pid_t child;
  try {
    child = Start(argv, pair[1], pair[1]);
  } catch (...) {
    close(pair[0]);
    close(pair[1]);
    throw;
  }
  close(pair[1]);
  int prog = pair[0];
  if (child < 0) {
    close(prog);
    return 127;
  }
  return RelayProgram(child, RelayEnds{lineIn, lineOut, prog, prog}, RelayHooks{}, stop).status;
}

}  // namespace

std::vector<std::string> FindCommand(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  struct stat st {};
  // The door directory first, as the command interpreter looks.
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    std::string here = std::string(cwd) + "/" + name;
    if (IsPlainFile(here, st)) return CommandFor(here, st);
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // a relative entry would depend on where the door runs
    std::string candidate = dir + "/" + name;
    if (IsPlainFile(candidate, st)) return CommandFor(candidate, st);
  }
  return {};
}

int RunOnLine(const std::vector<std::string>& argv, int lineIn, int lineOut, const StopCheck& stop) {
  if (argv.empty()) return 127;
  ConsoleFlush();
  std::vector<SavedDescriptor> saved;
  if (lineIn >= 0) saved.push_back(Save(lineIn));
  if (lineOut >= 0 && lineOut != lineIn) saved.push_back(Save(lineOut));
  int status = 127;
  try {
    if (lineIn < 0 || lineOut < 0) {
      // No line (a local session): the program talks to nothing.
      int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null < 0) RaiseErrno(errno);
      status = WaitFor(Start(argv, null, null), stop);
      close(null);
    } else {
      struct stat st {};
      bool pseudo = fstat(lineIn, &st) == 0 && IsPseudoTerminalDevice(st);
      if (pseudo) {
        // Binary data must pass: no software flow control while it runs.
        for (const SavedDescriptor& s : saved) {
          if (!s.settings) continue;
          termios t = *s.settings;
          t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | ICRNL | PARMRK);
          tcsetattr(s.fd, TCSANOW, &t);
        }
        status = RunRelayed(argv, lineIn, lineOut, stop);
      } else {
        MakeBlocking(lineIn);
        MakeBlocking(lineOut);
        status = WaitFor(Start(argv, lineIn, lineOut), stop);
      }
    }
  } catch (...) {
    for (const SavedDescriptor& s : saved) Restore(s);
    throw;
  }
  // The program may have changed the line's speed, modes and flags: they go
  // back as the door had them. What it left unread stays for the door.
  for (const SavedDescriptor& s : saved) Restore(s);
  return status;
}

}  // namespace platform
