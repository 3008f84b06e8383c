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

// The record card shows its template for every card: the last file shown is
// kept and read again only when it has changed (another file under the name,
// another size or modification time). A file too large to keep is
// read as it is sent, every time.
constexpr off_t KeptBytes = 1 << 20;

struct ShownFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  std::string bytes;
};
ShownFile lastShown;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool IsLastShown(const std::string& path, const struct stat& st) {
  const ShownFile& f = lastShown;
  return f.size >= 0 && f.path == path && f.device == st.st_dev && f.inode == st.st_ino &&
         f.size == st.st_size && SameTime(f.modified, st.st_mtim);
}

// Closes the descriptor on every way out.
struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) close(fd);
  }
};

void SendPiece(std::string_view bytes) {
  if (Session.LocalDisplay == -1) platform::ConsoleWrite(bytes);
  if (Session.LocalMode == 0) {
    SerialSendText(bytes);
    SerialDeliverEvents();
  }
}

void SendKept(const std::string& bytes) {
  for (size_t position = 0; position < bytes.size(); position += PieceSize) {
    SendPiece(std::string_view(bytes).substr(position, PieceSize));
  }
}

// Sends the open file, keeping what it sent when the file is small enough.
void SendPieces(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) platform::RaiseErrno(errno);
  const long size = static_cast<long>(st.st_size);
  const bool keep = st.st_size <= KeptBytes;
  lastShown = ShownFile{};
  std::string kept;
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
    if (keep) kept.append(bytes);
    SendPiece(bytes);
    position += got;
  }
  // Kept only when what was sent is the whole file as it stood.
  if (keep && static_cast<off_t>(kept.size()) == st.st_size) {
    lastShown = ShownFile{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim, std::move(kept)};
  }
}

}  // namespace

void ShowFile(std::string& fileName) {
  WithDoorErrorTrap(StageShowFile, [&fileName] {
    fileName = Trim(fileName);
    const std::string path = platform::ResolvePath(fileName);
    struct stat st {};
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsLastShown(path, st)) {
      platform::ConsoleSetWindow(1, 25);
      SendKept(lastShown.bytes);
      platform::ConsoleSetWindow(1, 23);
      return;
    }
    if (FileOpens(fileName) == 0) {
      NewLines(1);
      DoorPrint(std::string("File not found!"), 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
      Delay(2);
      return;
    }
    FileHandle file;
    file.fd = platform::OpenPlainFile(path);
    if (file.fd < 0) platform::RaiseErrno(errno);  // gone since it was tested
    platform::ConsoleSetWindow(1, 25);
    SendPieces(file.fd, path);
    platform::ConsoleSetWindow(1, 23);
  });
}

void ShowFile(const std::string& fileName) {
  std::string name = fileName;
  ShowFile(name);
}
