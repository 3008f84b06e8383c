// The open test every text drop-file reader makes first, and the error traps
// the readers and writers run under.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/door.h"
#include "dropfile/dropfile.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// True when the path names a regular file that opens for reading. The open
// is non-blocking, so a FIFO named by mistake cannot hang the check, and
// only a regular file passes: a FIFO, socket or device would hang or flood
// the reader that follows, and a directory opens on Linux but is no drop
// file.
bool OpensForReading(const std::string& path) {
  if (path.empty()) return false;
  std::string resolved;
  try {
    resolved = platform::ResolvePath(path);
  } catch (const platform::Fault&) {
    return false;
  }
  int fd = open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

}  // namespace

void CheckDropFile(const std::string& path, int readerCode) {
  if (OpensForReading(path)) return;
  platform::ConsoleClearAll();
  platform::ConsoleBeep();
  platform::ConsoleSetColour(12, 0);
  platform::ConsoleSetCursor(19, 20);
  for (char c : std::string("Error reading System File!!"))
    platform::ConsoleTeletype(static_cast<unsigned char>(c));
  DelayOrKey(4);
  ReportFatalError(53, readerCode);
}

void ReaderErrorTrap(int stage, void (*body)()) { WithErrorTrap(stage, body); }

void WriterErrorTrap(int stage, void (*body)()) { WithErrorTrap(stage, body); }
