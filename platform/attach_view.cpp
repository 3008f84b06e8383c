// The sysop's side of the attachable console: `quillory --attach` shows a
// node's screen on this terminal and sends the sysop keys back, `quillory
// --nodes` lists what the nodes are doing. Whatever is found in a door
// directory may have been put there by anyone who can write to it, so the
// viewer trusts a node's directory and its server only as far as their
// owners say.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/attach.h"
#include "platform/platform.h"

namespace platform {

using namespace attach;

namespace {

// An open directory and the owner a viewer found it trustworthy for.
struct Dir {
  int fd = -1;
  uid_t owner = 0;
  Dir() = default;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (fd >= 0) close(fd);
  }
};

struct Connection {
  int base = -1;  // the node's directory
  Dir nodes;      // its qly.nodes
  Dir sockets;    // the socket's directory when it is not qly.nodes
  int fd = -1;
  bool notRunning = false;  // no door serves the node
  bool refused = false;     // what is there cannot be trusted
  std::string host;         // the other host the node runs on
  ~Connection() {
    for (int f : {fd, base}) {
      if (f >= 0) close(f);
    }
  }
};

enum class NodeState { Running, NotRunning, Unknown };

// Whether a door holds the slot's lock in the directory open as nodes.
NodeState SlotRunning(int nodes, int node, int k) {
  int fd = openat(nodes, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? NodeState::NotRunning : NodeState::Unknown;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = SlotByte(node, k);
  lock.l_len = 1;
  bool running = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return running ? NodeState::Running : NodeState::NotRunning;
}

std::string UserText(uid_t uid) {
  std::string text = "user " + std::to_string(uid);
  if (const passwd* pw = getpwuid(uid))
    text = "user " + std::string(pw->pw_name) + " (" + std::to_string(uid) + ")";
  return text;
}

// Opens name in the directory parentPath is open as (flags: O_PATH to pass
// through, O_RDONLY to list it), refusing a directory a viewer cannot
// trust: whoever put it there would see the sysop's keys and could have the
// viewer start a shell. A viewer trusts it when it is the directory itself
// and not a link, nobody but its owner can write it, and the owner is
// root, the viewer's own user, the owner of the parent, or anyone at all
// when nobody but the parent's owner can create entries in the parent. ""
// when it is trusted, else why not; missing tells that it is not there.
std::string OpenTrusted(int parent, const std::string& parentPath, const std::string& name, int flags,
                        Dir& out, bool& refused, bool& missing) {
  missing = false;
  refused = false;
  const std::string path = (parentPath == "/" ? "" : parentPath) + "/" + name;
  out.fd = openat(parent, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (out.fd < 0) {
    int error = errno;
    struct stat link {};
    if (fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      refused = true;
      return "refusing " + path + ": it is a link, not a door's own directory.";
    }
    missing = error == ENOENT;
    return "cannot read " + path + ": " + std::strerror(error);
  }
  struct stat top {
  }, st{};
  if (fstat(parent, &top) != 0 || fstat(out.fd, &st) != 0)
    return "cannot read " + path + ": " + std::strerror(errno);
  refused = true;
  if (!S_ISDIR(st.st_mode)) return "refusing " + path + ": it is not a directory.";
  if ((st.st_mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "refusing " + path + ": users other than its owner can write to it (mode " + mode + ").";
  }
  const bool onlyOwnerCreates = (top.st_mode & 022) == 0;
  if (st.st_uid != 0 && st.st_uid != geteuid() && st.st_uid != top.st_uid && !onlyOwnerCreates) {
    return "refusing " + path + ": it belongs to " + UserText(st.st_uid) +
           ", who is neither root, you nor the owner of " + parentPath + ", and others can write to " +
           parentPath + ".";
  }
  refused = false;
  out.owner = st.st_uid;
  return "";
}

// Opens dir and its qly.nodes into c. missing tells there is no qly.nodes.
std::string OpenNodes(Connection& c, const std::string& dir, int flags, bool& missing) {
  missing = false;
  c.base = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (c.base < 0) return "cannot open " + dir + ": " + std::strerror(errno);
  std::string problem = OpenTrusted(c.base, dir, kNodesDir, flags, c.nodes, c.refused, missing);
  if (missing) return "no node is running in " + dir + ".";
  return problem;
}

// The first running slot of node (instance 0), or the instance's; -1 when
// none runs.
int RunningSlot(int nodes, int node, int instance) {
  if (instance > 0) return instance <= kInstances ? instance - 1 : -1;
  for (int k = 0; k < kInstances; ++k) {
    if (SlotRunning(nodes, node, k) != NodeState::NotRunning) return k;
  }
  return -1;
}

// Connects to the socket of node's slot k, with c's qly.nodes open; "" on
// success, else what went wrong.
std::string Connect(Connection& c, const std::string& dir, int node, int k) {
  const std::string where = "node " + SlotLabel(node, k) + " in " + dir;
  std::string denied = where + " belongs to another user (permission denied).";
  // A lock that cannot be read says nothing; the connection tells.
  std::string notRunning = where + " is not running.";
  c.notRunning = k < 0 || SlotRunning(c.nodes.fd, node, k) == NodeState::NotRunning;
  if (c.notRunning) return notRunning;
  const std::string slot = SlotName(node, k);
  std::string socketPath;
  std::string host = HostOfSlot(c.nodes.fd, slot, &socketPath);
  if (!host.empty() && host != HostName()) {
    // Its socket, wherever it is, can only be reached on its own host.
    c.host = host;
    return where + " is running on host " + host + "; attach to it there.";
  }
  const Dir* sockets = &c.nodes;
  std::string name = slot + kSocketSuffix;
  std::string socketDirPath = dir + "/" + kNodesDir;
  if (!socketPath.empty()) {
    size_t slash = socketPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
      return "cannot reach " + where + ": no socket at " + socketPath;
    socketDirPath = socketPath.substr(0, slash);
    name = socketPath.substr(slash + 1);
    const size_t up = socketDirPath.rfind('/');
    const std::string parentPath = up == 0 ? "/" : socketDirPath.substr(0, up);
    int parent = open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return "cannot open " + parentPath + ": " + std::strerror(errno);
    bool missing = false;
    std::string problem =
        OpenTrusted(parent, parentPath, socketDirPath.substr(up + 1), O_PATH, c.sockets, c.refused, missing);
    close(parent);
    if (missing) {
      c.notRunning = true;
      return notRunning;
    }
    if (!problem.empty()) return problem;
    sockets = &c.sockets;
  }
  sockaddr_un addr{};
  if (!SocketAddress(sockets->fd, name, addr)) return "path too long";
  c.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c.fd < 0) return std::string("socket: ") + std::strerror(errno);
  if (connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    c.notRunning = errno == ENOENT || errno == ECONNREFUSED;
    if (c.notRunning) return notRunning;
    if (errno == EACCES || errno == EPERM) return denied;
    return "cannot reach " + where + ": " + std::strerror(errno);
  }
  // Nothing is sent before the server is known to be the door: a process
  // of the directory's owner, or root's.
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    return "cannot tell who serves " + where + ": " + std::strerror(errno);
  }
  if (cred.uid != sockets->owner && cred.uid != 0) {
    c.refused = true;
    return "refusing " + where + ": its socket is served by " + UserText(cred.uid) +
           ", not by the owner of " + socketDirPath + " or root.";
  }
  return "";
}

bool SendFrame(int fd, char type, std::string_view payload) {
  std::string frame;
  PutFrame(frame, type, payload);
  size_t pos = 0;
  while (pos < frame.size()) {
    ssize_t n = send(fd, frame.data() + pos, frame.size() - pos, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pos += static_cast<size_t>(n);
  }
  return true;
}

// Waits up to seconds for the first whole frame; false when none came.
bool ReadFrame(int fd, std::string& in, char& type, std::string& payload, double seconds) {
  const double until = MonotonicSeconds() + seconds;
  while (!TakeFrame(in, type, payload)) {
    double left = until - MonotonicSeconds();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Paints one row of cells into the viewer's own console model.
void PaintRow(std::string_view payload) {
  int row = 0;
  std::array<uint16_t, 80> cells{};
  if (!ReadRow(payload, row, cells)) return;
  int col = 1;
  while (col <= 80) {
    const uint16_t attr = cells[static_cast<size_t>(col - 1)] >> 8;
    std::string run;
    int end = col;
    while (end <= 80 && (cells[static_cast<size_t>(end - 1)] >> 8) == attr) {
      run += static_cast<char>(cells[static_cast<size_t>(end - 1)] & 0xFF);
      ++end;
    }
    ConsolePutText(row, col, run, static_cast<uint8_t>(attr));
    col = end;
  }
}

bool AskStatus(int fd, std::string& in, char& type, std::string& payload) {
  SendFrame(fd, 'Q', "");  // a refusal may come before the question is sent
  return ReadFrame(fd, in, type, payload, 5);
}

}  // namespace

int AttachToNode(const std::string& dir, int node, int instance) {
  Connection c;
  bool missing = false;
  std::string problem = OpenNodes(c, dir, O_PATH, missing);
  const int k = problem.empty() ? RunningSlot(c.nodes.fd, node, instance) : -1;
  const std::string label = SlotLabel(node, k >= 0 ? k : std::max(instance - 1, 0));
  if (problem.empty()) problem = Connect(c, dir, node, k);
  if (!problem.empty()) {
    std::fprintf(stderr, "quillory: %s\n", problem.c_str());
    return 1;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "quillory: --attach needs a terminal.\n");
    return 2;
  }
  std::string in;
  char type = 0;
  std::string payload;
  // The door answers from its next pass (a door busy with a pause takes a
  // few seconds). A door that refuses at once may have closed before the
  // greeting got there; its refusal is read all the same.
  SendFrame(c.fd, 'A', "");
  if (!ReadFrame(c.fd, in, type, payload, 15)) {
    std::fprintf(stderr, "quillory: node %s did not answer.\n", label.c_str());
    return 1;
  }
  if (type == 'R') {
    std::fprintf(stderr, "quillory: %s\n", payload.c_str());
    return 1;
  }

  ConsoleAttach(STDIN_FILENO, STDOUT_FILENO);
  KeyboardAttach(STDIN_FILENO);
  ConsoleSetWindow(1, 25);
  ConsoleClearAll();
  std::string farewell = "Detached from node " + label + "; the session goes on.";
  int code = 0;
  bool ended = false;
  bool haveFrame = true;
  while (!ended) {
    while (haveFrame && !ended) {
      switch (type) {
        case 'S':
          PaintRow(payload);
          break;
        case 'C': {
          int row = 0, col = 0;
          bool shown = false;
          if (ReadCursor(payload, row, col, shown)) {
            ConsoleSetCursor(row, col);
            ConsoleCursorVisible(shown);
          }
          break;
        }
        case 'H': {
          // The shell runs here, on the sysop's own terminal with the
          // sysop's own rights, in the node's directory.
          int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          bool moved = fchdir(c.base) == 0;
          TheShell().Interactive();
          if (moved && here >= 0 && fchdir(here) != 0) moved = false;
          if (here >= 0) close(here);
          SendFrame(c.fd, 'h', "");
          break;
        }
        case 'E':
        case 'R':
          farewell = payload;
          ended = true;
          break;
        default:
          break;
      }
      haveFrame = !ended && TakeFrame(in, type, payload);
    }
    if (ended) break;
    ConsoleFlush();
    pollfd fds[2] = {{c.fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    poll(fds, 2, 250);
    for (std::string key = TheKeyboard().Read(); !key.empty(); key = TheKeyboard().Read()) {
      if (key == "\x1d") {  // Ctrl-]
        ended = true;
        break;
      }
      if (!SendFrame(c.fd, 'K', key)) break;
    }
    if (ended) break;
    if (fds[0].revents != 0) {
      char buf[8192];
      ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        in.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        farewell = "The connection to node " + label + " was closed.";
        code = 1;
        ended = true;
      }
    }
    haveFrame = TakeFrame(in, type, payload);
  }
  KeyboardDetach();
  ConsoleRestore();
  std::printf("%s\n", farewell.c_str());
  std::fflush(stdout);
  return code;
}

int ListNodes(const std::string& dir) {
  std::vector<std::pair<int, int>> found;  // node and slot
  {
    Connection c;
    bool missing = false;
    std::string problem = OpenNodes(c, dir, O_RDONLY, missing);
    if (!problem.empty() && !missing) {
      std::fprintf(stderr, "quillory: %s\n", problem.c_str());
      return 1;
    }
    int listFd = missing ? -1 : dup(c.nodes.fd);
    DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    while (d != nullptr) {
      dirent* e = readdir(d);
      if (e == nullptr) break;
      int node = 0, k = 0;
      if (SlotOfName(e->d_name, node, k)) found.emplace_back(node, k);
    }
    if (d != nullptr) closedir(d);
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  int code = 0;
  std::vector<std::string> lines;
  for (const auto& [node, k] : found) {
    Connection c;
    bool missing = false;
    std::string problem = OpenNodes(c, dir, O_PATH, missing);
    if (problem.empty()) problem = Connect(c, dir, node, k);
    if (c.notRunning) continue;  // a socket left by a killed door
    if (c.refused) {
      // What cannot be trusted is not listed as a node.
      std::fprintf(stderr, "quillory: %s\n", problem.c_str());
      code = 1;
      continue;
    }
    const std::string label = SlotLabel(node, k);
    char line[512];
    std::string in;
    char type = 0;
    std::string payload;
    if (!c.host.empty()) {
      std::snprintf(line, sizeof line, "%4s  running on host %s", label.c_str(), c.host.c_str());
    } else if (!problem.empty()) {
      std::snprintf(line, sizeof line, "%4s  %s", label.c_str(), problem.c_str());
    } else if (!AskStatus(c.fd, in, type, payload)) {
      std::snprintf(line, sizeof line, "%4s  (no answer)", label.c_str());
    } else if (type != 'N') {
      std::snprintf(line, sizeof line, "%4s  %s", label.c_str(), payload.c_str());
    } else {
      const StatusFields f = ReadStatus(payload);
      std::string doing = f.activity.empty() ? "starting" : f.activity;
      if (f.attached) doing += " (sysop attached)";
      std::snprintf(line, sizeof line, "%4s  %-30.30s %12s  %s", label.c_str(), f.caller.c_str(),
                    f.minutes.c_str(), doing.c_str());
    }
    lines.push_back(line);
  }
  if (lines.empty()) {
    std::printf("No nodes are running in %s.\n", dir.c_str());
  } else {
    std::printf("Node  %-30s %12s  %s\n", "Caller", "Minutes left", "Doing");
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  return code;
}

}  // namespace platform
