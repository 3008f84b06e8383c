// The descriptors the host handed the door. A host names the caller's
// connection by its number (DOOR32.SYS), and a number the host never
// passed may by then be one of the door's own (the wake pipe, the node's
// console socket, a log): so what was open is noted before any of the
// door's code runs, and a number counts as handed over only while it is
// still that same open file.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

struct Inherited {
  int fd;
  dev_t device;
  ino_t inode;
};

std::vector<Inherited>& InheritedAtStart() {
  static std::vector<Inherited> inherited;
  return inherited;
}

void Note(int fd, std::vector<Inherited>& into) {
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) into.push_back({fd, st.st_dev, st.st_ino});
}

// Runs before main and before the door's static objects: nothing of the
// door is open yet. The listing's own descriptor is noted too, but it is
// closed at once, and a later file on its number is another file.
__attribute__((constructor(101))) void NoteInheritedDescriptors() {
  std::vector<Inherited>& inherited = InheritedAtStart();
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      int fd = std::atoi(e->d_name);
      if (fd != own) Note(fd, inherited);
    }
    closedir(d);
    return;
  }
  for (int fd = 0; fd < 1024; ++fd) Note(fd, inherited);
}

bool StillInherited(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  for (const Inherited& i : InheritedAtStart()) {
    if (i.fd == fd) return i.device == st.st_dev && i.inode == st.st_ino;
  }
  return false;
}

}  // namespace

void TreatAsHandedOver(int fd) {
  std::vector<Inherited>& inherited = InheritedAtStart();
  std::erase_if(inherited, [fd](const Inherited& i) { return i.fd == fd; });
  Note(fd, inherited);
}

HandedOver HandedOverDescriptor(int fd) {
  if (!StillInherited(fd)) return HandedOver::No;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return HandedOver::NotSocket;
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
    return HandedOver::OtherSocket;
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0)
    return HandedOver::OtherSocket;
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) return HandedOver::OtherSocket;
  return HandedOver::Connection;
}

}  // namespace platform
