// Sends a prepared ANSI screen file to the caller and the local console byte
// for byte as stored: no colour codes, no line counting, no paging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/door.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr int StageShowFile = 250;
constexpr long PieceSize = 256;

// Closes the descriptor on every way out.
struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) close(fd);
  }
};

// Opens a screen file for reading without ever waiting: a FIFO without a
// writer or a device must not hold the door. Only a plain file counts as
// one that opens; anything else is "not found" to the caller.
int OpenScreenFile(const std::string& name) {
  std::string cut = name.substr(0, name.find('\0'));
  if (cut.empty()) return -1;
  int fd = open(platform::ResolvePath(cut).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendPieces(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) platform::RaiseErrno(errno);
  const long size = static_cast<long>(st.st_size);
  char piece[PieceSize];
  for (long position = 0; position < size;) {
    const long want = size - position < PieceSize ? size - position : PieceSize;
    ssize_t got = pread(fd, piece, static_cast<size_t>(want), position);
    if (got < 0) {
      if (errno == EINTR) continue;
      platform::RaiseErrno(errno);
    }
    // The file grew shorter while it was being sent: what is there was sent.
    if (got == 0) break;
    std::string_view bytes(piece, static_cast<size_t>(got));
    if (Session.LocalDisplay == -1) platform::ConsoleWrite(bytes);
    if (Session.LocalMode == 0) {
      SerialSendText(bytes);
      SerialDeliverEvents();
    }
    position += got;
  }
}

}  // namespace

void ShowFile(std::string& fileName) {
  WithDoorErrorTrap(StageShowFile, [&fileName] {
    fileName = Trim(fileName);
    FileHandle file;
    file.fd = OpenScreenFile(fileName);
    if (file.fd < 0) {
      NewLines(1);
      DoorPrint(std::string("File not found!"), 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
      Delay(2);
      return;
    }
    platform::ConsoleSetWindow(1, 25);
    SendPieces(file.fd);
    platform::ConsoleSetWindow(1, 23);
  });
}

void ShowFile(const std::string& fileName) {
  std::string name = fileName;
  ShowFile(name);
}
