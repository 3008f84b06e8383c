// Where a node's console is found. Each running door has a socket, by
// default in the door directory's "qly.nodes", a directory the door creates
// for itself (mode 0700) and refuses to use when it belongs to someone
// else; the sysop may put the sockets in a directory of each host's own
// instead, since a socket can only be reached on its host. A running door
// holds a byte of "qly.nodes/nodes.lck" for its slot; the lock goes with
// the process however it ends, so a slot whose byte is not locked was left
// by a door that was killed, and its socket is replaced without anyone
// connecting to it. Beside the lock, each running door leaves
// "<slot>.host": its host's name on the first line and, on the second, its
// socket's path when the socket is not beside it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/attach.h"

namespace platform::attach {

std::string SlotLabel(int node, int k) {
  return std::to_string(node) + (k > 0 ? "-" + std::to_string(k + 1) : "");
}
std::string SlotName(int node, int k) { return "node" + SlotLabel(node, k); }
off_t SlotByte(int node, int k) { return node + k * kNodeSpan; }

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

bool LockSlot(int fd, int node, int k, short type, int command) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = SlotByte(node, k);
  lock.l_len = 1;
  return fcntl(fd, command, &lock) == 0;
}

bool SocketAddress(int dirFd, const std::string& name, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string HostOfSlot(int nodesFd, const std::string& slot, std::string* socketPath) {
  std::string text;
  int fd = openat(nodesFd, (slot + kHostSuffix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char buf[2048];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, static_cast<size_t>(n));
    close(fd);
  }
  size_t eol = text.find('\n');
  std::string host = text.substr(0, eol);
  if (socketPath != nullptr) {
    *socketPath = "";
    if (eol != std::string::npos) {
      size_t end = text.find('\n', eol + 1);
      *socketPath = text.substr(eol + 1, end == std::string::npos ? std::string::npos : end - eol - 1);
    }
  }
  return host;
}

bool SlotOfName(const std::string& name, int& node, int& k) {
  std::string stem;
  for (const char* suffix : {kHostSuffix, kSocketSuffix}) {
    const size_t n = std::strlen(suffix);
    if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
      stem = name.substr(0, name.size() - n);
  }
  if (stem.compare(0, 4, "node") != 0) return false;
  stem.erase(0, 4);
  const size_t dash = stem.find('-');
  const std::string digits = stem.substr(0, dash);
  const std::string second = dash == std::string::npos ? "1" : stem.substr(dash + 1);
  for (const std::string& d : {digits, second}) {
    if (d.empty() || d.size() > 7 || d.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  node = std::stoi(digits);
  k = std::stoi(second) - 1;
  return node <= kLargestNode && k >= 0 && k < kInstances && (dash == std::string::npos || k > 0);
}

}  // namespace platform::attach
