// The attachable console. A door on a headless node still keeps its local
// screen (the console model); here it is offered on a Unix-domain socket so
// the sysop can watch it from any terminal, type the sysop keys and start the
// shell there.
//
// Each node has a socket "nodeN.sock" in the door directory's "qly.nodes",
// a directory the door creates for itself (mode 0700) and refuses to use when
// it belongs to someone else. A running door holds a lock on byte N of
// "qly.nodes/nodes.lck"; the lock goes with the process however it ends, so a
// socket whose byte is not locked was left by a door that was killed and is
// replaced without anyone connecting to it.
//
// The connection speaks frames: a type byte, a 16-bit little-endian length
// and the payload. The viewer says "A" (attach) or "Q" (status query) first;
// the door answers rows of cells "S" (row, then 80 character/attribute
// pairs), the cursor "C" (row, column, shown), "H" to start the shell on the
// viewer's terminal, "N" with the node's status, "R" with a refusal and "E"
// at the end of the session. The viewer sends keys "K" (a PC key text) and
// "h" when its shell has ended.
//
// Nothing here may hold up the caller: the door writes to the viewer without
// blocking into a bounded backlog; a viewer that falls behind loses the
// queued changes and gets the whole screen again once it has caught up.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr char kNodesDir[] = "qly.nodes";
constexpr char kLockName[] = "nodes.lck";
constexpr int kCells = 2000;
// What the door queues for a viewer before it counts as behind: a few
// screenfuls.
constexpr size_t kBacklog = 16 * 1024;
// The kernel's share of the queue (it doubles what it is given).
constexpr int kSendBuffer = 16 * 1024;
// A frame from a viewer is a key or a word; anything longer is not a viewer.
constexpr size_t kLongestInbound = 256;
constexpr size_t kMaxKeys = 64;
constexpr int kMaxPending = 4;
constexpr double kPendingSeconds = 3.0;

std::string SocketName(int node) { return "node" + std::to_string(node) + ".sock"; }

// A path that reaches name inside the directory open as dirFd, whatever
// the directory's own path and however long it is.
bool SocketAddress(int dirFd, const std::string& name, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

void PutFrame(std::string& out, char type, std::string_view payload) {
  out += type;
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>((payload.size() >> 8) & 0xFF);
  out += payload;
}

size_t FrameLength(const std::string& buf, size_t at) {
  return 3 + (static_cast<unsigned char>(buf[at + 1]) | (static_cast<unsigned char>(buf[at + 2]) << 8));
}

// Takes the first whole frame off buf. False when none is complete yet.
bool TakeFrame(std::string& buf, char& type, std::string& payload) {
  if (buf.size() < 3) return false;
  size_t length = FrameLength(buf, 0);
  if (buf.size() < length) return false;
  type = buf[0];
  payload = buf.substr(3, length - 3);
  buf.erase(0, length);
  return true;
}

// Sends what fits now; a connection that went away reads as false.
bool SendSome(int fd, const std::string& out, size_t& pos) {
  while (pos < out.size()) {
    ssize_t n = send(fd, out.data() + pos, out.size() - pos, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      pos += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

// Reads what is there, a bounded amount at a time (the rest waits in the
// socket for the next pass); false at the end of the connection or on an
// error.
bool ReceiveSome(int fd, std::string& in) {
  while (in.size() < 4 * kLongestInbound) {
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      in.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The door's side.

struct Pending {
  int fd;
  double since;
  std::string in;
};

struct Server {
  int dirFd = -1;
  int lockFd = -1;
  int listenFd = -1;
  int epollFd = -1;
  int node = 0;
  std::string name;
  std::function<NodeStatus()> status;
  std::vector<Pending> pending;

  int viewer = -1;
  std::string in;
  std::string out;
  size_t outPos = 0;
  bool behind = false;
  bool wantWrite = false;
  // What the viewer was sent last; invalid means the whole screen goes next.
  bool sentValid = false;
  std::array<uint16_t, kCells> sent{};
  int cursorRow = 0, cursorCol = 0;
  bool cursorShown = false;
  std::deque<std::string> keys;
  bool shellEnded = false;
};

Server srv;

void Watch(int fd, uint32_t events, int op = EPOLL_CTL_ADD) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(srv.epollFd, op, fd, &ev);
}

void Forget(int fd) {
  epoll_ctl(srv.epollFd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
}

// One frame on a fresh connection, then it is closed: small enough for any
// socket buffer, so the send never waits.
void AnswerAndClose(int fd, char type, const std::string& text) {
  std::string frame;
  PutFrame(frame, type, text);
  size_t pos = 0;
  SendSome(fd, frame, pos);
  Forget(fd);
}

std::string NodeText() { return "node " + std::to_string(srv.node); }

void ReadViewer();

void DropViewer() {
  if (srv.viewer < 0) return;
  Forget(srv.viewer);
  srv.viewer = -1;
  srv.in.clear();
  srv.out.clear();
  srv.outPos = 0;
  srv.behind = false;
  srv.wantWrite = false;
  // Keys it sent before it left still count, like keys typed at the
  // console just before the sysop walked away.
}

// Whole frames already sent leave the queue, so it always starts at a frame.
void Compact() {
  size_t pos = 0;
  while (pos + 3 <= srv.out.size() && pos + FrameLength(srv.out, pos) <= srv.outPos) {
    pos += FrameLength(srv.out, pos);
  }
  srv.out.erase(0, pos);
  srv.outPos -= pos;
}

// Keeps only the rest of the frame being sent; the changes queued behind it
// are stale by the time the viewer could read them.
void DropQueued() {
  size_t pos = 0;
  while (pos < srv.out.size()) {
    size_t end = pos + FrameLength(srv.out, pos);
    if (end > srv.outPos) {
      srv.out.resize(srv.outPos > pos ? end : pos);
      return;
    }
    pos = end;
  }
}

void WriteViewer() {
  if (srv.viewer < 0) return;
  if (!SendSome(srv.viewer, srv.out, srv.outPos)) {
    ReadViewer();  // what it sent before it left
    return DropViewer();
  }
  Compact();
  bool want = srv.outPos < srv.out.size();
  if (want != srv.wantWrite) {
    srv.wantWrite = want;
    Watch(srv.viewer, EPOLLIN | (want ? EPOLLOUT : 0u), EPOLL_CTL_MOD);
  }
}

// Queues what changed on the screen since the viewer's last copy.
void QueueChanges() {
  std::array<uint16_t, kCells> cells{};
  ConsoleReadScreen(cells.data());
  for (int r = 0; r < 25; ++r) {
    const uint16_t* row = cells.data() + r * 80;
    if (srv.sentValid && std::equal(row, row + 80, srv.sent.data() + r * 80)) continue;
    std::string payload(1, static_cast<char>(r + 1));
    for (int c = 0; c < 80; ++c) {
      payload += static_cast<char>(row[c] & 0xFF);
      payload += static_cast<char>(row[c] >> 8);
    }
    PutFrame(srv.out, 'S', payload);
  }
  int row = 1, col = 1;
  ConsoleGetCursor(row, col);
  bool shown = ConsoleCursorShown();
  if (!srv.sentValid || row != srv.cursorRow || col != srv.cursorCol || shown != srv.cursorShown) {
    PutFrame(srv.out, 'C', std::string{static_cast<char>(row), static_cast<char>(col), shown ? '\1' : '\0'});
  }
  srv.sent = cells;
  srv.cursorRow = row;
  srv.cursorCol = col;
  srv.cursorShown = shown;
  srv.sentValid = true;
}

void ReadViewer() {
  if (srv.viewer < 0) return;
  // Keys typed (or pasted) faster than the door takes them wait in the
  // socket.
  if (srv.keys.size() >= kMaxKeys) return;
  bool open = ReceiveSome(srv.viewer, srv.in);
  char type = 0;
  std::string payload;
  while (TakeFrame(srv.in, type, payload)) {
    if (type == 'K' && !payload.empty() && payload.size() <= 8) {
      srv.keys.push_back(payload);
    } else if (type == 'h') {
      srv.shellEnded = true;
    }
  }
  if (srv.in.size() >= 3 && FrameLength(srv.in, 0) > kLongestInbound) open = false;
  if (!open) DropViewer();
}

void Accept() {
  // The door looks for a knock with every key it reads, and almost always
  // there is none: asking first costs far less than an accept that fails,
  // for which the kernel builds a socket only to drop it.
  pollfd knock{srv.listenFd, POLLIN, 0};
  if (poll(&knock, 1, 0) <= 0) return;
  for (;;) {
    int fd = accept4(srv.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The directory's mode keeps others out; the credentials are checked
    // all the same, on every connection.
    ucred cred{};
    socklen_t length = sizeof cred;
    bool allowed = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
                   (cred.uid == geteuid() || cred.uid == 0);
    Watch(fd, EPOLLIN);
    if (!allowed) {
      AnswerAndClose(fd, 'R', "Only the door's own user or root may attach to " + NodeText() + ".");
    } else if (srv.pending.size() >= static_cast<size_t>(kMaxPending)) {
      Forget(fd);
    } else {
      srv.pending.push_back(Pending{fd, MonotonicSeconds(), {}});
    }
  }
}

std::string StatusText() {
  NodeStatus s = srv.status ? srv.status() : NodeStatus{};
  std::string name = s.callerName;
  std::replace(name.begin(), name.end(), '\t', ' ');
  return name + "\t" + std::to_string(s.minutesLeft) + "\t" + s.activity + "\t" +
         (srv.viewer >= 0 ? "1" : "0");
}

void BecomeViewer(Pending& p) {
  srv.viewer = p.fd;
  srv.in = p.in;
  srv.out.clear();
  srv.outPos = 0;
  srv.behind = false;
  srv.wantWrite = false;
  srv.sentValid = false;
  srv.keys.clear();
  int size = kSendBuffer;
  setsockopt(srv.viewer, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

void ServePending() {
  const double now = MonotonicSeconds();
  for (size_t i = 0; i < srv.pending.size();) {
    Pending& p = srv.pending[i];
    bool open = ReceiveSome(p.fd, p.in);
    char type = 0;
    std::string payload;
    bool done = true;
    if (TakeFrame(p.in, type, payload)) {
      if (type == 'Q') {
        AnswerAndClose(p.fd, 'N', StatusText());
      } else if (type == 'A' && srv.viewer >= 0) {
        AnswerAndClose(p.fd, 'R', "The sysop console of " + NodeText() + " is in use; one viewer at a time.");
      } else if (type == 'A') {
        BecomeViewer(p);
        ReadViewer();  // keys that came with the greeting
      } else {
        Forget(p.fd);
      }
    } else if (!open || now - p.since > kPendingSeconds) {
      Forget(p.fd);
    } else {
      done = false;
    }
    if (done) {
      srv.pending.erase(srv.pending.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void FlushViewer() {
  if (srv.viewer < 0) return;
  WriteViewer();
  if (srv.viewer < 0) return;
  if (srv.behind) {
    if (srv.outPos < srv.out.size()) return;
    // Caught up: the changes it missed come as the whole screen.
    srv.behind = false;
    srv.sentValid = false;
  }
  QueueChanges();
  WriteViewer();
  if (srv.viewer >= 0 && srv.out.size() - srv.outPos > kBacklog) {
    DropQueued();
    srv.behind = true;
  }
}

bool closeRegistered = false;

}  // namespace

bool ConsoleServeOpen(const std::string& dir, int node, std::function<NodeStatus()> status) {
  if (srv.listenFd >= 0) return true;
  if (node < 0) return false;
  int base = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return false;
  mkdirat(base, kNodesDir, 0700);
  int dirFd = openat(base, kNodesDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  close(base);
  if (dirFd < 0) return false;
  auto fail = [&] {
    for (int fd : {srv.listenFd, srv.epollFd, srv.lockFd, dirFd}) {
      if (fd >= 0) close(fd);
    }
    srv.listenFd = srv.epollFd = srv.lockFd = -1;
    return false;
  };
  // Only a directory of the door's own, open to nobody else, may hold the
  // socket: whoever can write there could put another socket in its place.
  struct stat st {};
  if (fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return fail();
  if ((st.st_mode & 077) != 0 && fchmod(dirFd, 0700) != 0) return fail();

  srv.lockFd = openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (srv.lockFd < 0) return fail();
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = node;
  lock.l_len = 1;
  // Another door running as the same node here keeps its console.
  if (fcntl(srv.lockFd, F_OFD_SETLK, &lock) != 0) return fail();

  const std::string name = SocketName(node);
  // Whatever is left under the name belongs to a door that no longer runs.
  unlinkat(dirFd, name.c_str(), 0);
  sockaddr_un addr{};
  if (!SocketAddress(dirFd, name, addr)) return fail();
  srv.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (srv.listenFd < 0) return fail();
  mode_t mask = umask(0177);
  int bound = bind(srv.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(mask);
  if (bound != 0) return fail();
  if (fchmodat(dirFd, name.c_str(), 0600, 0) != 0 || listen(srv.listenFd, kMaxPending) != 0) {
    unlinkat(dirFd, name.c_str(), 0);
    return fail();
  }
  srv.epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (srv.epollFd < 0) {
    unlinkat(dirFd, name.c_str(), 0);
    return fail();
  }
  srv.dirFd = dirFd;
  srv.node = node;
  srv.name = name;
  srv.status = std::move(status);
  Watch(srv.listenFd, EPOLLIN);
  RemoveOnFatalSignal(srv.dirFd, srv.name.c_str());
  if (!closeRegistered) {
    closeRegistered = true;
    std::atexit([] { ConsoleServeClose(); });
  }
  return true;
}

void ConsoleServeClose() {
  if (srv.listenFd < 0) return;
  if (srv.viewer >= 0) {
    // The viewer sees the last screen and hears why it ends, if it is
    // reading; a short grace, never more.
    srv.behind = false;
    FlushViewer();
    if (srv.viewer >= 0) {
      PutFrame(srv.out, 'E', "The session on " + NodeText() + " has ended.");
      const double until = MonotonicSeconds() + 0.2;
      while (srv.viewer >= 0 && srv.outPos < srv.out.size() && MonotonicSeconds() < until) {
        WriteViewer();
        pollfd p{srv.viewer, POLLOUT, 0};
        if (srv.viewer >= 0) poll(&p, 1, 20);
      }
      DropViewer();
    }
  }
  for (Pending& p : srv.pending) Forget(p.fd);
  srv.pending.clear();
  Forget(srv.listenFd);
  srv.listenFd = -1;
  unlinkat(srv.dirFd, srv.name.c_str(), 0);
  RemoveOnFatalSignal(-1, nullptr);
  close(srv.epollFd);
  close(srv.lockFd);
  close(srv.dirFd);
  srv = Server{};
}

int ConsoleServeFd() { return srv.epollFd; }

void ConsoleServe() {
  if (srv.listenFd < 0) return;
  Accept();
  ServePending();
  ReadViewer();
  FlushViewer();
}

void ConsoleServeFlush() {
  if (srv.viewer >= 0) FlushViewer();
}

std::string ConsoleServeKey() {
  ConsoleServe();
  if (srv.keys.empty()) return "";
  std::string key = std::move(srv.keys.front());
  srv.keys.pop_front();
  return key;
}

bool ConsoleServeKeyWaiting() { return !srv.keys.empty(); }

bool ConsoleViewerAttached() { return srv.viewer >= 0; }

bool ConsoleViewerShell() {
  if (srv.viewer < 0) return false;
  FlushViewer();
  if (srv.viewer < 0) return false;
  PutFrame(srv.out, 'H', "");
  srv.shellEnded = false;
  // Like a shell on the node's own console, the door waits for it; a viewer
  // that goes away ends the wait.
  while (srv.viewer >= 0 && !srv.shellEnded) {
    WriteViewer();
    if (srv.viewer < 0) break;
    pollfd p{srv.viewer, static_cast<short>(POLLIN | (srv.outPos < srv.out.size() ? POLLOUT : 0)), 0};
    poll(&p, 1, 1000);
    srv.keys.clear();  // keys typed meanwhile belong to the shell's time
    ReadViewer();
  }
  srv.keys.clear();
  return true;
}

// ---------------------------------------------------------------------------
// The sysop's side.

namespace {

struct Connection {
  int base = -1;   // the node's directory
  int nodes = -1;  // its qly.nodes
  int fd = -1;
  uid_t owner = 0;          // qly.nodes' owner, the one user a door there runs as
  bool notRunning = false;  // no door serves the node
  bool refused = false;     // what is there cannot be trusted
  ~Connection() {
    for (int f : {fd, nodes, base}) {
      if (f >= 0) close(f);
    }
  }
};

enum class NodeState { Running, NotRunning, Unknown };

// Whether a door holds node's lock in the directory open as nodes.
NodeState NodeRunning(int nodes, int node) {
  int fd = openat(nodes, kLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? NodeState::NotRunning : NodeState::Unknown;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = node;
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

// Opens dir and its qly.nodes (with flags: O_PATH to pass through, O_RDONLY
// to list it) into c, refusing a directory a viewer cannot trust: whoever
// put qly.nodes there would see the sysop's keys and could have the viewer
// start a shell. A viewer trusts it when it is the directory itself and not
// a link, nobody but its owner can write it, and the owner is root, the
// viewer's own user, the owner of the door directory, or anyone at all when
// nobody but that owner can create entries in the door directory. "" when it
// is trusted, else why not; missing tells that there is no qly.nodes.
std::string OpenNodesDir(Connection& c, const std::string& dir, int flags, bool& missing) {
  missing = false;
  const std::string path = dir + "/" + kNodesDir;
  c.base = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (c.base < 0) return "cannot open " + dir + ": " + std::strerror(errno);
  c.nodes = openat(c.base, kNodesDir, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (c.nodes < 0) {
    int error = errno;
    struct stat link {};
    if (fstatat(c.base, kNodesDir, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      c.refused = true;
      return "refusing " + path + ": it is a link, not a door's own directory.";
    }
    missing = error == ENOENT;
    if (missing) return "no node is running in " + dir + ".";
    return "cannot read " + path + ": " + std::strerror(error);
  }
  struct stat top {
  }, st{};
  if (fstat(c.base, &top) != 0 || fstat(c.nodes, &st) != 0)
    return "cannot read " + path + ": " + std::strerror(errno);
  c.refused = true;
  if (!S_ISDIR(st.st_mode)) return "refusing " + path + ": it is not a directory.";
  if ((st.st_mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "refusing " + path + ": users other than its owner can write to it (mode " + mode + ").";
  }
  const bool onlyOwnerCreates = (top.st_mode & 022) == 0;
  if (st.st_uid != 0 && st.st_uid != geteuid() && st.st_uid != top.st_uid && !onlyOwnerCreates) {
    return "refusing " + path + ": it belongs to " + UserText(st.st_uid) +
           ", who is neither root, you nor the owner of " + dir + ", and others can write to " + dir + ".";
  }
  c.refused = false;
  c.owner = st.st_uid;
  return "";
}

// Connects to node's socket; "" on success, else what went wrong.
std::string Connect(Connection& c, const std::string& dir, int node) {
  const std::string where = "node " + std::to_string(node) + " in " + dir;
  std::string denied = where + " belongs to another user (permission denied).";
  // Directories a sysop may pass through without reading them.
  bool missing = false;
  if (std::string problem = OpenNodesDir(c, dir, O_PATH, missing); !problem.empty()) return problem;
  // A lock that cannot be read says nothing; the connection tells.
  std::string notRunning = where + " is not running.";
  c.notRunning = NodeRunning(c.nodes, node) == NodeState::NotRunning;
  if (c.notRunning) return notRunning;
  sockaddr_un addr{};
  if (!SocketAddress(c.nodes, SocketName(node), addr)) return "path too long";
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
  if (cred.uid != c.owner && cred.uid != 0) {
    c.refused = true;
    return "refusing " + where + ": its socket is served by " + UserText(cred.uid) +
           ", not by the owner of " + dir + "/" + kNodesDir + " or root.";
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

// The node a socket's name stands for, -1 for any other name.
int NodeOfSocket(const std::string& name) {
  const std::string head = "node", tail = ".sock";
  if (name.size() <= head.size() + tail.size() || name.size() > head.size() + tail.size() + 5) return -1;
  if (name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return -1;
  }
  const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

// Paints one row of cells into the viewer's own console model.
void PaintRow(const std::string& payload) {
  if (payload.size() != 161) return;
  int row = static_cast<unsigned char>(payload[0]);
  int col = 1;
  while (col <= 80) {
    unsigned char attr = static_cast<unsigned char>(payload[static_cast<size_t>(2 * col)]);
    std::string run;
    int end = col;
    while (end <= 80 && static_cast<unsigned char>(payload[static_cast<size_t>(2 * end)]) == attr) {
      run += payload[static_cast<size_t>(2 * end - 1)];
      ++end;
    }
    ConsolePutText(row, col, run, attr);
    col = end;
  }
}

bool AskStatus(int fd, std::string& in, char& type, std::string& payload) {
  SendFrame(fd, 'Q', "");  // a refusal may come before the question is sent
  return ReadFrame(fd, in, type, payload, 5);
}

}  // namespace

int AttachToNode(const std::string& dir, int node) {
  Connection c;
  if (std::string problem = Connect(c, dir, node); !problem.empty()) {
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
    std::fprintf(stderr, "quillory: node %d did not answer.\n", node);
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
  std::string farewell = "Detached from node " + std::to_string(node) + "; the session goes on.";
  int code = 0;
  bool ended = false;
  bool haveFrame = true;
  while (!ended) {
    while (haveFrame && !ended) {
      switch (type) {
        case 'S':
          PaintRow(payload);
          break;
        case 'C':
          if (payload.size() == 3) {
            ConsoleSetCursor(static_cast<unsigned char>(payload[0]), static_cast<unsigned char>(payload[1]));
            ConsoleCursorVisible(payload[2] != 0);
          }
          break;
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
        farewell = "The connection to node " + std::to_string(node) + " was closed.";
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
  int nodes = -1;
  {
    Connection c;
    bool missing = false;
    std::string problem = OpenNodesDir(c, dir, O_RDONLY, missing);
    if (!problem.empty() && !missing) {
      std::fprintf(stderr, "quillory: %s\n", problem.c_str());
      return 1;
    }
    std::swap(nodes, c.nodes);
  }
  int code = 0;
  std::map<int, std::string> lines;
  if (nodes >= 0) {
    int listFd = dup(nodes);
    DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    std::vector<int> found;
    while (d != nullptr) {
      dirent* e = readdir(d);
      if (e == nullptr) break;
      if (int node = NodeOfSocket(e->d_name); node >= 0) found.push_back(node);
    }
    if (d != nullptr) closedir(d);
    close(nodes);
    for (int node : found) {
      Connection c;
      std::string problem = Connect(c, dir, node);
      if (c.notRunning) continue;  // a socket left by a killed door
      if (c.refused) {
        // What cannot be trusted is not listed as a node.
        std::fprintf(stderr, "quillory: %s\n", problem.c_str());
        code = 1;
        continue;
      }
      char line[256];
      std::string in;
      char type = 0;
      std::string payload;
      if (!problem.empty()) {
        std::snprintf(line, sizeof line, "%4d  %s", node, problem.c_str());
      } else if (!AskStatus(c.fd, in, type, payload)) {
        std::snprintf(line, sizeof line, "%4d  (no answer)", node);
      } else if (type != 'N') {
        std::snprintf(line, sizeof line, "%4d  %s", node, payload.c_str());
      } else {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab = payload.find('\t'); tab != std::string::npos; tab = payload.find('\t', start)) {
          f.push_back(payload.substr(start, tab - start));
          start = tab + 1;
        }
        f.push_back(payload.substr(start));
        f.resize(4);
        std::string doing = f[2].empty() ? "starting" : f[2];
        if (f[3] == "1") doing += " (sysop attached)";
        std::snprintf(line, sizeof line, "%4d  %-30.30s %12s  %s", node, f[0].c_str(), f[1].c_str(),
                      doing.c_str());
      }
      lines[node] = line;
    }
  }
  if (lines.empty()) {
    std::printf("No nodes are running in %s.\n", dir.c_str());
  } else {
    std::printf("Node  %-30s %12s  %s\n", "Caller", "Minutes left", "Doing");
    for (const auto& [node, line] : lines) std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  return code;
}

}  // namespace platform
