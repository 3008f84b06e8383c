// The relay between the caller's line and a transfer program: the door
// carries the bytes both ways itself whenever the program cannot be given
// the line as it is (a pseudo-terminal it would flush as it ends, a telnet
// connection whose commands must be answered and whose 0xFF bytes must be
// doubled). One loop for every such case; what differs is the hook that
// turns the bytes on their way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// How much the relay holds for one side before it stops taking from the
// other: a program that does not read holds the caller back, a line that
// takes nothing holds the program back, and neither fills the door's memory.
constexpr size_t kHeld = 65536;

// How long a program may go on after the caller's line has gone before it
// is stopped.
constexpr double kOrphanSeconds = 10.0;

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool IsSocketFd(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Bytes waiting to go to one descriptor.
struct Pending {
  int fd;
  bool socket;
  std::string bytes;
  // Writes what the descriptor takes now; false when it is gone.
  bool Push() {
    while (!bytes.empty()) {
      // A reader that has gone must not raise SIGPIPE in the door.
      ssize_t n =
          socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : write(fd, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }
};

// Asks a program to end once it is to stop, and kills it when it has not
// ended a moment later (lrzsz ends on the request and cancels the transfer
// for the far side as it goes).
class Stopper {
 public:
  Stopper(int child, const StopCheck& stop) : child_(child), stop_(stop) {}
  // Called on each pass while the program runs.
  void Check() {
    if (askedAt_ < 0) {
      if (!stop_ || !stop_()) return;
      kill(child_, SIGTERM);
      askedAt_ = MonotonicSeconds();
    } else if (MonotonicSeconds() - askedAt_ > kStopGraceSeconds) {
      kill(child_, SIGKILL);
    }
  }
  bool Stopping() const { return askedAt_ >= 0; }

 private:
  static constexpr double kStopGraceSeconds = 2.0;
  int child_;
  const StopCheck& stop_;
  double askedAt_ = -1;
};

}  // namespace

int WaitProgram(int pid, const StopCheck& stop) {
  if (!stop) return WaitProgram(pid);
  Stopper stopper(pid, stop);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return StatusOf(st);
    if (r < 0 && errno != EINTR) return -1;
    stopper.Check();
    poll(nullptr, 0, 50);
  }
}

RelayResult RelayProgram(int child, const RelayEnds& ends, const RelayHooks& hooks, const StopCheck& stop,
                         std::string toProgramFirst) {
  const int lineIn = ends.lineIn, lineOut = ends.lineOut;
  int progIn = ends.programIn, progOut = ends.programOut;
  const bool oneProgramEnd = progIn == progOut;
  // The line's flags are the door's: they go back as they were.
  const int lineInFlags = fcntl(lineIn, F_GETFL), lineOutFlags = fcntl(lineOut, F_GETFL);
  SetNonBlocking(lineIn);
  if (lineOut != lineIn) SetNonBlocking(lineOut);
  SetNonBlocking(progOut);
  if (!oneProgramEnd) SetNonBlocking(progIn);

  Pending toProgram{progIn, IsSocketFd(progIn), std::move(toProgramFirst)};
  Pending toLine{lineOut, IsSocketFd(lineOut), {}};
  bool running = true, lineUp = true;
  double goneAt = -1;
  RelayResult result;
  Stopper stopper(child, stop);
  // The program's input ends: what the door holds for it is delivered
  // first, so that it sees all the caller sent before the end.
  auto endProgramInput = [&] {
    if (progIn < 0) return;
    if (oneProgramEnd) {
      shutdown(progIn, SHUT_WR);
    } else {
      close(progIn);
    }
    progIn = -1;
    toProgram.bytes.clear();
  };
  char buf[16384];
  while (progOut >= 0 || (lineUp && !toLine.bytes.empty())) {
    if (running) {
      int st = 0;
      if (waitpid(child, &st, WNOHANG) == child) {
        running = false;
        result.status = StatusOf(st);
      }
    }
    if (running) stopper.Check();
    if (!lineUp) {
      toLine.bytes.clear();
      if (goneAt < 0) goneAt = MonotonicSeconds();
      if (toProgram.bytes.empty()) endProgramInput();
      if (running && MonotonicSeconds() - goneAt > kOrphanSeconds) kill(child, SIGKILL);
    }
    std::vector<pollfd> fds;
    // The line is read only while the program runs and has room for more.
    const bool readLine = running && lineUp && toProgram.bytes.size() < kHeld;
    if (readLine) fds.push_back({lineIn, POLLIN, 0});
    const bool readProgram = progOut >= 0 && toLine.bytes.size() < kHeld;
    if (readProgram) fds.push_back({progOut, POLLIN, 0});
    const bool writeProgram = progIn >= 0 && !toProgram.bytes.empty();
    if (writeProgram) {
      if (oneProgramEnd && readProgram) {
        fds.back().events |= POLLOUT;
      } else {
        fds.push_back({progIn, POLLOUT, 0});
      }
    }
    if (lineUp && !toLine.bytes.empty()) fds.push_back({lineOut, POLLOUT, 0});
    if (fds.empty() && !running) break;
    // A program that ended but left a child holding its end gets a moment
    // to let go, then the relay ends.
    int timeout = running ? 50 : 1000;
    int r = poll(fds.empty() ? nullptr : fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    if (r == 0 && !running) break;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      const bool readable = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      if (p.fd == lineIn && readLine && readable) {
        ssize_t n = read(lineIn, buf, sizeof buf);
        if (n > 0) {
          std::string_view got(buf, static_cast<size_t>(n));
          if (hooks.fromLine) {
            hooks.fromLine(got, toProgram.bytes, toLine.bytes);
          } else {
            toProgram.bytes.append(got);
          }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          lineUp = false;  // the caller hung up: the program sees its input end
        }
      }
      if (p.fd == progOut && readProgram && readable) {
        ssize_t n = read(progOut, buf, sizeof buf);
        if (n > 0) {
          std::string_view got(buf, static_cast<size_t>(n));
          if (hooks.fromProgram) {
            hooks.fromProgram(got, toLine.bytes);
          } else {
            toLine.bytes.append(got);
          }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          // The program closed its output: it is done.
          if (oneProgramEnd) progIn = -1;
          close(progOut);
          progOut = -1;
        }
      }
      if (p.fd == lineOut && lineUp && (p.revents & (POLLOUT | POLLHUP | POLLERR)) && !toLine.Push()) {
        lineUp = false;
      }
    }
    if (progIn >= 0 && !toProgram.bytes.empty() && !toProgram.Push()) toProgram.bytes.clear();
    if (lineUp && !toLine.bytes.empty() && !toLine.Push()) lineUp = false;
  }
  if (progIn >= 0 && !oneProgramEnd) close(progIn);
  if (progOut >= 0) close(progOut);
  if (running) result.status = WaitProgram(child);
  result.lineGone = !lineUp;
  if (lineInFlags >= 0) fcntl(lineIn, F_SETFL, lineInFlags);
  if (lineOutFlags >= 0) fcntl(lineOut, F_SETFL, lineOutFlags);
  return result;
}

}  // namespace platform
