// Terminals the door puts in raw mode (the sysop's console, a caller's
// connection in "/FD" mode) must get their settings back however the
// program ends: a normal return, exit(), or a fatal signal. The saved
// settings live in a fixed table the signal handler can walk safely.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

struct SavedTerminal {
  volatile sig_atomic_t active = 0;
  int fd = -1;
  dev_t device = 0;  // the terminal behind fd (several descriptors may share one)
  termios settings{};
  char resetText[64] = {};
  size_t resetLength = 0;
};

constexpr int kSlots = 8;
SavedTerminal saved[kSlots];

// Every signal whose default action ends the program and that a handler
// can catch: a door may be ended by any of them (a host's stray user
// signal or alarm, a CPU-time limit, a crash), and each must leave the
// terminals and the console socket as a normal end does. SIGHUP, SIGPIPE
// and SIGXFSZ are the caller line's own business.
constexpr int kFatalSignals[] = {SIGTERM, SIGINT,  SIGQUIT, SIGABRT, SIGSEGV,   SIGBUS,  SIGFPE,  SIGILL,
                                 SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR};
// The faults of the program itself: their handler (a sanitizer's report)
// is called after ours.
bool IsCrash(int sig) {
  return sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGSYS;
}
struct sigaction previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];
bool handlersInstalled = false;

void WriteQuietly(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: only tcsetattr and write.
void RestoreSlot(SavedTerminal& slot) {
  if (!slot.active) return;
  slot.active = 0;
  if (slot.resetLength > 0) WriteQuietly(slot.fd, slot.resetText, slot.resetLength);
  tcsetattr(slot.fd, TCSADRAIN, &slot.settings);
}

// Files to remove on a fatal signal, one for each RemovalSlot.
struct Removal {
  volatile sig_atomic_t armed = 0;
  volatile sig_atomic_t dir = -1;
  char name[64] = {};
};
Removal removals[2];

void OnFatalSignal(int sig) {
  int saveErrno = errno;
  for (SavedTerminal& slot : saved) RestoreSlot(slot);
  for (Removal& r : removals) {
    if (r.armed) unlinkat(r.dir, r.name, 0);
  }
  // Hand the signal to whoever had it before (the default action, or a
  // sanitizer's report); it is delivered when this handler returns.
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &previous[i], nullptr);
  }
  raise(sig);
  errno = saveErrno;
}

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  std::atexit([] { TerminalRestoreAll(); });
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    // A signal that already has a handler or is ignored is left as it is:
    // the door's orderly end (which restores the terminals itself), a host
    // that started the door with a signal ignored, a profiler's timer.
    const int sig = kFatalSignals[i];
    if (!IsCrash(sig)) {
      struct sigaction current {};
      if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL) {
        previous[i] = current;
        continue;
      }
    }
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kFatalSignals[i], &action, &previous[i]);
  }
}

SavedTerminal* SlotFor(int fd) {
  for (SavedTerminal& slot : saved) {
    if (slot.active && slot.fd == fd) return &slot;
  }
  return nullptr;
}

}  // namespace

bool TerminalMakeRaw(int fd, bool softwareFlow, std::string_view resetText) {
  termios original{};
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &original) != 0) return false;
  SavedTerminal* slot = SlotFor(fd);
  if (slot == nullptr) {
    for (SavedTerminal& s : saved) {
      if (!s.active) {
        slot = &s;
        break;
      }
    }
    if (slot == nullptr) return false;  // more raw terminals than any door has
    // Standard input and output are usually one terminal: the second
    // descriptor finds it raw already, so it keeps the settings saved for
    // the first, and the terminal comes back cooked whichever is put back
    // last.
    struct stat st {};
    dev_t device = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) ? st.st_rdev : 0;
    const SavedTerminal* sibling = nullptr;
    for (const SavedTerminal& s : saved) {
      if (s.active && device != 0 && s.device == device) sibling = &s;
    }
    slot->fd = fd;
    slot->device = device;
    slot->settings = sibling != nullptr ? sibling->settings : original;
    slot->resetLength = std::min(resetText.size(), sizeof slot->resetText);
    if (slot->resetLength > 0) std::memcpy(slot->resetText, resetText.data(), slot->resetLength);
    InstallHandlers();
    slot->active = 1;
  }
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY);
  if (softwareFlow) raw.c_iflag |= IXON | IXOFF;
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSADRAIN, &raw) == 0;
}

void TerminalRestore(int fd) {
  if (SavedTerminal* slot = SlotFor(fd)) RestoreSlot(*slot);
}

void TerminalRestore(int fd, std::string_view resetText) {
  SavedTerminal* slot = SlotFor(fd);
  if (slot == nullptr) return;
  // The saved text is what a signal would still write; it goes unwritten
  // once this one is out.
  WriteQuietly(slot->fd, resetText.data(), resetText.size());
  slot->resetLength = 0;
  RestoreSlot(*slot);
}

void RemoveOnFatalSignal(int dirFd, const char* name, RemovalSlot slot) {
  Removal& r = removals[static_cast<size_t>(slot)];
  r.armed = 0;
  if ((dirFd < 0 && dirFd != AT_FDCWD) || name == nullptr || std::strlen(name) >= sizeof r.name) return;
  std::memcpy(r.name, name, std::strlen(name) + 1);
  r.dir = dirFd;
  InstallHandlers();
  r.armed = 1;
}

void TerminalRestoreAll() {
  for (SavedTerminal& slot : saved) RestoreSlot(slot);
}

}  // namespace platform
