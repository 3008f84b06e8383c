// Sends a prepared ANSI screen file to the caller and the local console byte
// for byte as stored: no colour codes, no line counting, no paging.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/door.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr long PieceSize = 256;

// Closes the descriptor on every way out.
struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) close(fd);
  }
};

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
    if (FileOpens(fileName) == 0) {
      NewLines(1);
      DoorPrint(std::string("File not found!"), 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
      Delay(2);
      return;
    }
    FileHandle file;
    file.fd = platform::OpenPlainFile(platform::ResolvePath(fileName));
    if (file.fd < 0) platform::RaiseErrno(errno);  // gone since it was tested
    platform::ConsoleSetWindow(1, 25);
    SendPieces(file.fd);
    platform::ConsoleSetWindow(1, 23);
  });
}

void ShowFile(const std::string& fileName) {
  std::string name = fileName;
  ShowFile(name);
}
