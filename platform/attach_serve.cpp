// The door's side of the attachable console. A door on a headless node
// still keeps its local screen (the console model); here it is offered on
// a Unix-domain socket so the sysop can watch it from any terminal, type
// the sysop keys and start the shell there.
//
// Nothing here may hold up the caller: the door writes to the viewer without
// blocking into a bounded backlog; a viewer that falls behind loses the
// queued changes and gets the whole screen again once it has caught up.
#include <fcntl.h>
#include <poll.h>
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
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/attach.h"
#include "platform/platform.h"

namespace platform {

using namespace attach;

namespace {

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

struct Pending {
  int fd;
  double since;
  std::string in;
};

struct Server {
  int dirFd = -1;   // qly.nodes
  int sockFd = -1;  // the directory of the socket
  int lockFd = -1;
  int listenFd = -1;
  int epollFd = -1;
  int node = 0;
  std::string label;                // "1", or "1-2" for the second door as node 1
  std::string name;                 // the socket's
  std::string hostFile;             // where the door runs, in qly.nodes
  std::vector<std::string> others;  // other doors as the same node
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

std::string NodeText() { return "node " + srv.label; }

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
    PutFrame(srv.out, 'S', RowPayload(r + 1, row));
  }
  int row = 1, col = 1;
  ConsoleGetCursor(row, col);
  bool shown = ConsoleCursorShown();
  if (!srv.sentValid || row != srv.cursorRow || col != srv.cursorCol || shown != srv.cursorShown) {
    PutFrame(srv.out, 'C', CursorPayload(row, col, shown));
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
  if (KnownQuiet(srv.listenFd)) return;
  pollfd knock{srv.listenFd, POLLIN, 0};
  if (poll(&knock, 1, 0) <= 0) {
    NoteQuiet(srv.listenFd);
    return;
  }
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

std::string StatusText() { return StatusPayload(srv.status ? srv.status() : NodeStatus{}, srv.viewer >= 0); }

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

// Opens (making it when missing) a directory for the door's console, which
// only the door's own user may write to: whoever can write there could put
// another socket in its place. at is the directory path is relative to.
int OwnDirectory(int at, const char* path) {
  mkdirat(at, path, 0700);
  int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string AbsolutePath(const std::string& path) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return "";
    abs = std::string(cwd) + "/" + abs;
  }
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return abs;
}

}  // namespace

bool ConsoleServeOpen(const std::string& dir, const std::string& socketDir, int node,
                      std::function<NodeStatus()> status) {
  if (srv.listenFd >= 0) return true;
  if (node < 0 || node > kLargestNode) return false;
  int base = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return false;
  int dirFd = OwnDirectory(base, kNodesDir);
  close(base);
  if (dirFd < 0) return false;
  int sockFd = -1;
  auto fail = [&] {
    for (int fd : {srv.listenFd, srv.epollFd, srv.lockFd, sockFd, dirFd}) {
      if (fd >= 0) close(fd);
    }
    srv.listenFd = srv.epollFd = srv.lockFd = -1;
    srv.others.clear();
    return false;
  };

  srv.lockFd = openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (srv.lockFd < 0) return fail();
  // The first free slot of the node; the others taken are doors as the
  // same node, here or on another host.
  int slot = -1;
  for (int k = 0; k < kInstances; ++k) {
    if (!LockSlot(srv.lockFd, node, k, F_WRLCK, F_OFD_SETLK)) {
      srv.others.push_back(SlotLabel(node, k));
    } else if (slot < 0) {
      slot = k;
    } else {
      LockSlot(srv.lockFd, node, k, F_UNLCK, F_OFD_SETLK);
    }
  }
  if (slot < 0) return fail();
  for (std::string& other : srv.others) {
    std::string host = HostOfSlot(dirFd, "node" + other);
    if (!host.empty()) other += " on host " + host;
  }
  const std::string slotName = SlotName(node, slot);

  // The socket goes beside the lock, or into the host's own directory for
  // sockets, named after the door directory as well, since several boards
  // of the host may share that one.
  std::string name = slotName + kSocketSuffix;
  std::string socketPath;
  if (socketDir.empty()) {
    sockFd = dup(dirFd);
  } else {
    const std::string abs = AbsolutePath(socketDir);
    struct stat st {};
    if (abs.empty() || fstat(dirFd, &st) != 0) return fail();
    sockFd = OwnDirectory(AT_FDCWD, abs.c_str());
    char id[64];
    std::snprintf(id, sizeof id, "@%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    name = slotName + id + kSocketSuffix;
    socketPath = abs + "/" + name;
  }
  if (sockFd < 0) return fail();
  // Whatever is left under the name belongs to a door that no longer runs.
  unlinkat(sockFd, name.c_str(), 0);
  sockaddr_un addr{};
  if (!SocketAddress(sockFd, name, addr)) return fail();
  srv.listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (srv.listenFd < 0) return fail();
  mode_t mask = umask(0177);
  int bound = bind(srv.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(mask);
  if (bound != 0) return fail();
  srv.epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (fchmodat(sockFd, name.c_str(), 0600, 0) != 0 || listen(srv.listenFd, kMaxPending) != 0 ||
      srv.epollFd < 0) {
    unlinkat(sockFd, name.c_str(), 0);
    return fail();
  }
  // Where the door runs, for viewers on this host and the others; written
  // whole under another name first, so a viewer reads all of it or none.
  const std::string hostFile = slotName + kHostSuffix;
  const std::string fresh = hostFile + ".new";
  const std::string where = HostName() + "\n" + socketPath + "\n";
  int hostFd = openat(dirFd, fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written =
      hostFd >= 0 && write(hostFd, where.data(), where.size()) == static_cast<ssize_t>(where.size());
  if (hostFd >= 0) close(hostFd);
  if (!written || renameat(dirFd, fresh.c_str(), dirFd, hostFile.c_str()) != 0)
    unlinkat(dirFd, fresh.c_str(), 0);
  srv.dirFd = dirFd;
  srv.sockFd = sockFd;
  srv.node = node;
  srv.label = SlotLabel(node, slot);
  srv.name = name;
  srv.hostFile = hostFile;
  srv.status = std::move(status);
  Watch(srv.listenFd, EPOLLIN);
  RemoveOnFatalSignal(srv.sockFd, srv.name.c_str());
  if (!closeRegistered) {
    closeRegistered = true;
    std::atexit([] { ConsoleServeClose(); });
  }
  return true;
}

std::string ConsoleServeLabel() { return srv.listenFd >= 0 ? srv.label : ""; }

std::vector<std::string> ConsoleServeOthers() { return srv.others; }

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
  unlinkat(srv.sockFd, srv.name.c_str(), 0);
  unlinkat(srv.dirFd, srv.hostFile.c_str(), 0);
  RemoveOnFatalSignal(-1, nullptr);
  close(srv.epollFd);
  close(srv.lockFd);
  close(srv.sockFd);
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

}  // namespace platform
