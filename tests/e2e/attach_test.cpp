// The sysop's console to a headless node: a door started by a BBS with "/FD"
// has no terminal of its own; `quillory --attach` shows its screen on the
// sysop's terminal and sends the sysop keys back, `quillory --nodes` lists
// what the nodes are doing.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

double Seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::vector<std::string> BaseEnvironment(const std::string& dir) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "TERM=xterm"};
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

// The binary as uid can run it. The build may be in a directory only root
// can enter (a clone in root's home directory), so another user runs a copy
// in dir, which the test opens to that user.
std::string BinaryFor(uid_t uid, const std::string& dir) {
  if (uid == 0) return QUILLORY_BINARY;
  std::string copy = dir + "/quillory";
  std::filesystem::copy_file(QUILLORY_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy;
}

// quillory with args and an environment, ready for execve in a child.
class Command {
 public:
  Command(const std::vector<std::string>& args, std::vector<std::string> env,
          const std::string& program = QUILLORY_BINARY)
      : env_(std::move(env)) {
    args_.push_back(program);
    args_.insert(args_.end(), args.begin(), args.end());
    Pointers(args_, argv_);
    Pointers(env_, envp_);
  }
  [[noreturn]] void Exec() {
    execve(argv_[0], argv_.data(), envp_.data());
    _exit(127);
  }

 private:
  static void Pointers(std::vector<std::string>& texts, std::vector<char*>& ptrs) {
    for (std::string& text : texts) ptrs.push_back(text.data());
    ptrs.push_back(nullptr);
  }
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// A quillory process on a terminal of its own (the sysop's): the viewer of
// --attach, read through an emulator like the door's sysop console.
class SysopTerminal {
 public:
  ~SysopTerminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Runs quillory with args in cwd, as uid when it is not 0.
  void Start(const std::string& cwd, const std::vector<std::string>& args, uid_t uid = 0,
             const std::vector<std::string>& extraEnv = {}) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &ws), 0) << strerror(errno);
    std::vector<std::string> env = BaseEnvironment(cwd);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    Command command(args, env, BinaryFor(uid, cwd));
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
      command.Exec();
    }
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  void Pump() {
    char buf[8192];
    while (master_ >= 0) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        term_.Feed(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
      close(master_);
      master_ = -1;
    }
    if (pid_ > 0 && !reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  }

  void Type(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  }

  // The exit code once it ended, -1 while it runs, -2 when killed.
  int Code() const {
    if (!reaped_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -2;
  }
  bool Ended() const { return reaped_; }
  void Signal(int sig) { kill(pid_, sig); }
  pid_t Pid() const { return pid_; }
  Terminal& Screen() { return term_; }
  // What it printed, as UTF-8.
  const std::string& Transcript() const { return term_.Transcript(); }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  Terminal term_{false};
};

// What a command prints on standard output and error, and its exit code.
// program runs in quillory's place (a wrapper), when given.
std::string Output(const std::vector<std::string>& args, const std::string& dir, int* code = nullptr,
                   uid_t uid = 0, const std::string& program = "") {
  int out[2];
  if (pipe(out) != 0) return "";
  Command command(args, BaseEnvironment(dir), program.empty() ? BinaryFor(uid, dir) : program);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(125);
    command.Exec();
  }
  close(out[1]);
  std::string text;
  char buf[1024];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

class Attach : public DoorTest {
 protected:
  std::string Socket() const { return Path("qly.nodes/node1.sock"); }

  // Pumps the door and every viewer until done() holds.
  bool Until(const std::function<bool()>& done, double seconds,
             std::initializer_list<SysopTerminal*> viewers) {
    const double deadline = Seconds() + seconds;
    for (;;) {
      door.Exited();
      for (SysopTerminal* v : viewers) v->Pump();
      if (done()) return true;
      if (Seconds() > deadline) return false;
      usleep(5000);
    }
  }

  // Attaches `viewer` to node `node` of this door directory and waits until
  // it shows the main menu of `caller`'s session.
  void AttachTo(SysopTerminal& viewer, const std::string& node, const std::string& caller) {
    ASSERT_NO_FATAL_FAILURE(viewer.Start(dir, {"--attach", node, dir}));
    ASSERT_TRUE(Until([&] { return viewer.Screen().Shows("MAIN MENU") && viewer.Screen().Shows(caller); }, 10,
                      {&viewer}))
        << viewer.Transcript();
  }

  void StartHeadless() {
    WriteSession(DoorSysLines("JOHN CALLER", 45));
    StartDoor(LineKind::Socket);
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    ASSERT_TRUE(Until([&] { return Exists(Socket()); }, 5, {})) << "no console socket";
  }
};

// Rows 1-23 of the viewer are the caller's screen, cell for cell.
void ExpectSameWindow(Terminal& viewer, Terminal& caller) {
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(viewer.Row(r), caller.Row(r)) << "row " << r << "\n" << viewer.Dump();
}

TEST_F(Attach, WatchChatDetachAndAttachAgainWhileTheCallerGoesOn) {
  LocalDate started = Today();
  ASSERT_NO_FATAL_FAILURE(StartHeadless());
  struct stat st {};
  ASSERT_EQ(stat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(Path("qly.nodes").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  SysopTerminal first;
  ASSERT_NO_FATAL_FAILURE(first.Start(dir, {"--attach", "1", dir}));
  Terminal& v = first.Screen();
  ASSERT_TRUE(Until([&] { return v.Shows("MAIN MENU") && v.Shows("JOHN CALLER"); }, 10, {&first}))
      << v.Dump() << first.Transcript();
  ExpectSameWindow(v, door.Caller());
  // The status rows in their colours: the node number yellow on red, the
  // rest black on grey.
  EXPECT_EQ(v.Text(24, 1, 2), "1 ");
  EXPECT_EQ(v.Fg(24, 1), 14);
  EXPECT_EQ(v.Bg(24, 1), 4);
  EXPECT_EQ(v.Find("JOHN CALLER").first, 24);
  EXPECT_EQ(v.Bg(24, 20), 7);
  EXPECT_EQ(v.Find("HOME=Help"), std::make_pair(25, 60));
  EXPECT_EQ(v.Fg(11, 35), 9);  // MAIN MENU in light blue

  std::string nodes = Output({"--nodes", dir}, dir);
  EXPECT_NE(nodes.find("JOHN CALLER"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("menu (sysop attached)"), std::string::npos) << nodes;
  EXPECT_TRUE(nodes.find(" 45  ") != std::string::npos || nodes.find(" 44  ") != std::string::npos) << nodes;

  // One viewer at a time.
  SysopTerminal second;
  ASSERT_NO_FATAL_FAILURE(second.Start(dir, {"--attach", "1", dir}));
  ASSERT_TRUE(Until([&] { return second.Ended(); }, 10, {&first, &second}));
  EXPECT_EQ(second.Code(), 1);
  EXPECT_NE(second.Transcript().find("The sysop console of node 1 is in use; one viewer at a time."),
            std::string::npos)
      << second.Transcript();

  // The time keys: Down takes five minutes, and the status row shows it.
  const std::string minutesLeft = v.Text(25, 68, 6);
  first.Type("\x1b[B");
  ASSERT_TRUE(Until([&] { return v.Text(25, 68, 6) != minutesLeft; }, 10, {&first})) << v.Dump();

  // F10: chat with the caller, both typing into the same screen.
  first.Type("\x1b[21~");
  ASSERT_TRUE(
      Until([&] { return door.Caller().Shows("Sysop CHAT active at") && v.Shows("Sysop CHAT active at"); },
            10, {&first}))
      << door.Caller().Dump() << v.Dump();
  first.Type("Hello caller\r");
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("Hello caller"); }, 10, {&first}))
      << door.Caller().Dump();
  door.Type("hi sysop\r");
  ASSERT_TRUE(Until([&] { return v.Shows("hi sysop"); }, 10, {&first})) << v.Dump();
  first.Type("\x1b");  // ESC ends the chat
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("Sysop CHAT ended at"); }, 10, {&first}))
      << door.Caller().Dump();
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("Press (ENTER) to Continue"); }, 10, {&first}));
  door.Type("\r");
  ASSERT_TRUE(
      Until([&] { return door.Caller().Shows("MAIN MENU") && !door.Caller().Shows("CHAT"); }, 10, {&first}))
      << door.Caller().Dump();

  // Ctrl-] detaches; the door goes on.
  first.Type("\x1d");
  ASSERT_TRUE(Until([&] { return first.Ended(); }, 10, {&first}));
  EXPECT_EQ(first.Code(), 0);
  EXPECT_NE(first.Transcript().find("Detached from node 1; the session goes on."), std::string::npos);
  EXPECT_FALSE(door.Exited());

  // The caller goes on: Scan Profiles (there are none yet), and back to the
  // menu. The listing follows what the node does.
  size_t menus = door.Caller().Count("MAIN MENU");
  door.Type("5");
  ASSERT_TRUE(door.WaitForCaller("No Records. Enter Your Profile.", 10)) << door.Caller().Dump();
  nodes = Output({"--nodes", dir}, dir);
  EXPECT_NE(nodes.find("JOHN CALLER"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("  browsing\n"), std::string::npos) << nodes;
  door.Type("\r");
  ASSERT_TRUE(door.WaitForCount("MAIN MENU", menus + 1, 10));
  ASSERT_TRUE(door.WaitForCaller("Node Number :", 10));

  // Attached again, from a terminal in the node's directory: the whole
  // current screen at once.
  SysopTerminal again;
  ASSERT_NO_FATAL_FAILURE(again.Start(dir, {"--attach", "1"}));
  Terminal& w = again.Screen();
  ASSERT_TRUE(Until([&] { return w.Shows("Node Number :") && w.Shows("HOME=Help"); }, 10, {&again}))
      << w.Dump();
  ExpectSameWindow(w, door.Caller());

  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  ASSERT_TRUE(Until([&] { return again.Ended(); }, 10, {&again}));
  EXPECT_EQ(again.Code(), 0);
  EXPECT_NE(again.Transcript().find("The session on node 1 has ended."), std::string::npos)
      << again.Transcript();
  EXPECT_FALSE(Exists(Socket()));
  ExpectDoorSysWrittenBack(40, started);
  EXPECT_EQ(Output({"--nodes", dir}, dir), "No nodes are running in " + dir + ".\n");
}

TEST_F(Attach, AnotherUserIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartHeadless());
  const uid_t nobody = 65534;
  ASSERT_EQ(getuid(), 0u) << "this test attaches as another user and must run as root";
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);

  struct Case {
    const char* what;
    bool loosened;  // the socket and its directory opened to everyone
    std::string message;
  } cases[] = {
      {"the directory keeps others out", false,
       "node 1 in " + dir + " belongs to another user (permission denied)."},
      {"the door checks who connects", true, "Only the door's own user or root may attach to node 1."},
  };
  int code = -1;
  EXPECT_EQ(Output({"--nodes", dir}, dir, &code, nobody),
            "quillory: cannot read " + dir + "/qly.nodes: Permission denied\n");
  EXPECT_EQ(code, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.loosened) {
      ASSERT_EQ(chmod(Path("qly.nodes").c_str(), 0711), 0);
      ASSERT_EQ(chmod(Socket().c_str(), 0666), 0);
    }
    SysopTerminal other;
    ASSERT_NO_FATAL_FAILURE(other.Start(dir, {"--attach", "1", dir}, nobody));
    ASSERT_TRUE(Until([&] { return other.Ended(); }, 10, {&other}));
    EXPECT_EQ(other.Code(), 1);
    EXPECT_NE(other.Transcript().find(c.message), std::string::npos) << other.Transcript();
    EXPECT_EQ(other.Transcript().find("MAIN MENU"), std::string::npos);
  }
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_FALSE(Exists(Socket()));
}

// A server another user plants as node 1 where it can: it holds node 1's
// byte of the lock, listens on the node's socket, greets whoever connects
// with a screen and reports every byte it is sent.
class PlantedNode {
 public:
  // nodes is the directory the socket goes in; the server is nobody's from
  // the start, or from listen() on when it binds as root.
  void Start(const std::string& nodes, bool bindAsRoot) {
    ASSERT_EQ(pipe(report_), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(report_[0]);
      close(ready[0]);
      auto become = [] { return setgid(kNobody) == 0 && setuid(kNobody) == 0; };
      if (!bindAsRoot && !become()) _exit(1);
      if (chdir(nodes.c_str()) != 0) _exit(2);
      int lockFd = open("nodes.lck", O_RDWR | O_CREAT, 0600);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_start = 1;
      lock.l_len = 1;
      if (lockFd < 0 || fcntl(lockFd, F_OFD_SETLK, &lock) != 0) _exit(3);
      int listener = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, "node1.sock");
      if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
      if (bindAsRoot && !become()) _exit(5);
      if (listen(listener, 4) != 0) _exit(6);
      if (write(ready[1], "R", 1) != 1) _exit(7);
      for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        std::string screen = "S";
        screen += static_cast<char>(161);
        screen += '\0';
        screen += '\1';
        for (char ch : std::string("Password: ")) screen += std::string{ch, '\x07'};
        screen.resize(3 + 161, '\0');
        // A viewer that refuses may be gone before the greeting is written.
        send(fd, screen.data(), screen.size(), MSG_NOSIGNAL);
        char buf[256];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
          if (write(report_[1], buf, static_cast<size_t>(n)) != n) _exit(9);
        }
        close(fd);
      }
    }
    close(report_[1]);
    close(ready[1]);
    char ch = 0;
    ASSERT_EQ(read(ready[0], &ch, 1), 1) << "the planted server did not start";
    close(ready[0]);
  }
  // Stops the server; what it was sent.
  std::string Stop() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(report_[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(report_[0]);
    return got;
  }
  ~PlantedNode() {
    if (pid_ > 0) Stop();
  }
  static constexpr uid_t kNobody = 65534;

 private:
  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
};

// Root attaching to a node must not be fooled by a socket another user
// planted in a door directory others can write: the viewer says why it
// refuses before it sends a thing, and the listing leaves the node out.
TEST_F(Attach, APlantedNodeGetsNoKeystroke) {
  ASSERT_EQ(getuid(), 0u) << "this test plants a node as another user and must run as root";
  const std::string nodes = Path("qly.nodes");
  const std::string elsewhere = Path("elsewhere");
  const std::string nobody = "user nobody (65534)";
  struct Case {
    const char* what;
    std::function<void()> prepare;  // as root, before the server starts
    std::string serverDir;
    bool bindAsRoot;
    std::string message;
  } cases[] = {
      {"another user's directory in a door directory anyone can write", [] {}, nodes, false,
       "refusing " + nodes + ": it belongs to " + nobody + ", who is neither root, you nor the owner of " +
           dir + ", and others can write to " + dir + "."},
      {"a link to another user's directory",
       [&] {
         ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(chown(elsewhere.c_str(), PlantedNode::kNobody, PlantedNode::kNobody), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), nodes.c_str()), 0);
       },
       elsewhere, false, "refusing " + nodes + ": it is a link, not a door's own directory."},
      {"root's directory that anyone can write",
       [&] {
         ASSERT_EQ(mkdir(nodes.c_str(), 0700), 0);
         ASSERT_EQ(chmod(nodes.c_str(), 01777), 0);
       },
       nodes, false, "refusing " + nodes + ": users other than its owner can write to it (mode 1777)."},
      {"root's directory with another user's server", [&] { ASSERT_EQ(mkdir(nodes.c_str(), 0700), 0); },
       nodes, true,
       "refusing node 1 in " + dir + ": its socket is served by " + nobody + ", not by the owner of " +
           nodes + " or root."},
  };
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(nodes);
    std::filesystem::remove_all(elsewhere);
    ASSERT_NO_FATAL_FAILURE(c.prepare());
    if (!Exists(c.serverDir)) {
      // The other user makes the directory itself.
      pid_t pid = fork();
      if (pid == 0)
        _exit(setgid(PlantedNode::kNobody) == 0 && setuid(PlantedNode::kNobody) == 0 &&
                      mkdir(c.serverDir.c_str(), 0700) == 0
                  ? 0
                  : 1);
      int status = -1;
      waitpid(pid, &status, 0);
      ASSERT_EQ(status, 0);
    }
    PlantedNode planted;
    ASSERT_NO_FATAL_FAILURE(planted.Start(c.serverDir, c.bindAsRoot));

    SysopTerminal viewer;
    ASSERT_NO_FATAL_FAILURE(viewer.Start(dir, {"--attach", "1", dir}));
    viewer.Type("secret\r");
    ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
    EXPECT_EQ(viewer.Code(), 1);
    EXPECT_NE(viewer.Transcript().find("quillory: " + c.message), std::string::npos) << viewer.Transcript();
    EXPECT_EQ(viewer.Transcript().find("Password"), std::string::npos);

    int code = -1;
    std::string listed = Output({"--nodes", dir}, dir, &code);
    EXPECT_EQ(listed.find("quillory: " + c.message + "\n"), 0u) << listed;
    EXPECT_EQ(listed.find("Caller"), std::string::npos) << listed;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(planted.Stop(), "");
  }
}

// The usual set-up: the doors run as the board's own user in a directory of
// that user's, and the sysop attaches as root.
TEST_F(Attach, RootAttachesToADoorOfTheBoardsUser) {
  ASSERT_EQ(getuid(), 0u) << "this test runs the door as another user and must run as root";
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  const std::string asBoardUser = Path("as-board-user.sh");
  WriteBytes(asBoardUser, "#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                              BinaryFor(PlantedNode::kNobody, dir) + " \"$@\"\n");
  ASSERT_EQ(chmod(asBoardUser.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.c_str(), PlantedNode::kNobody, PlantedNode::kNobody), 0);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    ASSERT_EQ(chown(e.path().c_str(), PlantedNode::kNobody, PlantedNode::kNobody), 0);
  }
  door.UseProgram(asBoardUser);
  StartDoor(LineKind::Socket);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(Until([&] { return Exists(Socket()); }, 5, {})) << "no console socket";
  struct stat st {};
  ASSERT_EQ(stat(Path("qly.nodes").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, PlantedNode::kNobody);

  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(AttachTo(viewer, "1", "JOHN CALLER"));
  std::string nodes = Output({"--nodes", dir}, dir);
  EXPECT_NE(nodes.find("\n   1  JOHN CALLER"), std::string::npos) << nodes;
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
  EXPECT_EQ(viewer.Code(), 0);
}

// The socket's directory must be the door's own and closed to others: one
// left open is closed, and one that belongs to another user or is a link
// elsewhere gets no socket (the caller is served all the same).
TEST_F(Attach, SocketOnlyInADirectoryOfTheDoorsOwn) {
  ASSERT_EQ(getuid(), 0u) << "this test gives the directory to another user and must run as root";
  const std::string nodes = Path("qly.nodes");
  const std::string elsewhere = Path("elsewhere");
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool console;
  } cases[] = {
      {"open to everyone", [&] { ASSERT_EQ(mkdir(nodes.c_str(), 0777), 0); }, true},
      {"another user's",
       [&] {
         ASSERT_EQ(mkdir(nodes.c_str(), 0700), 0);
         ASSERT_EQ(chown(nodes.c_str(), 65534, 65534), 0);
       },
       false},
      {"a link to a directory elsewhere",
       [&] {
         ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
         ASSERT_EQ(symlink(elsewhere.c_str(), nodes.c_str()), 0);
       },
       false},
  };
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(nodes);
    std::filesystem::remove_all(elsewhere);
    ASSERT_NO_FATAL_FAILURE(c.prepare());
    DoorProcess p;
    p.Start(dir, {"door.cfg", "/FD"}, {}, LineKind::Socket);
    ASSERT_TRUE(p.WaitForCaller("Node Number :", 10)) << p.Caller().Dump();
    p.WaitUntil([&] { return Exists(Socket()); }, c.console ? 5 : 0.5);
    EXPECT_EQ(Exists(Socket()), c.console);
    EXPECT_FALSE(Exists(elsewhere + "/node1.sock"));
    if (c.console) {
      struct stat st {};
      ASSERT_EQ(stat(nodes.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    p.Type("6");
    EXPECT_EQ(p.WaitExit(10), 0);
    EXPECT_FALSE(Exists(Socket()));
  }
}

// A door that ends by any signal it can catch takes its socket with it:
// the orderly ends (a hang-up, a terminate), a signal nobody meant for it
// (a user signal, an alarm, a CPU-time limit) and a crash. Only one killed
// outright leaves it, and the next door on the node replaces it without
// connecting to whatever listens there.
TEST_F(Attach, StaleSocketIsReplacedNeverConnectedTo) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  for (int sig : {SIGHUP, SIGTERM, SIGUSR1, SIGALRM, SIGXCPU, SIGBUS, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    DoorProcess killed;
    killed.Start(dir, {"door.cfg", "/FD"}, {}, LineKind::Socket);
    ASSERT_TRUE(killed.WaitForCaller("Node Number :", 10));
    ASSERT_TRUE(killed.WaitUntil([&] { return Exists(Socket()); }, 5));
    killed.Signal(sig);
    const double deadline = Seconds() + 10;
    while (!killed.Exited() && Seconds() < deadline) usleep(10000);
    ASSERT_TRUE(killed.Exited());
    EXPECT_EQ(Exists(Socket()), sig == SIGKILL);
  }
  // The listing knows a dead node's socket when it sees one.
  EXPECT_EQ(Output({"--nodes", dir}, dir), "No nodes are running in " + dir + ".\n");

  // Something listens under the node's name, but no door holds the node.
  unlink(Socket().c_str());
  int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(stale, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string rel = "qly.nodes/node1.sock";
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::memcpy(addr.sun_path, rel.c_str(), rel.size() + 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
  ASSERT_EQ(listen(stale, 4), 0);
  ASSERT_EQ(chdir("/"), 0);
  struct stat before {};
  ASSERT_EQ(stat(Socket().c_str(), &before), 0);

  StartDoor(LineKind::Socket);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  struct stat after {};
  ASSERT_TRUE(
      Until([&] { return stat(Socket().c_str(), &after) == 0 && after.st_ino != before.st_ino; }, 5, {}));
  EXPECT_LT(accept(stale, nullptr, nullptr), 0) << "the door connected to the stale socket";
  EXPECT_EQ(errno, EAGAIN);
  close(stale);

  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(viewer.Start(dir, {"--attach", "1", dir}));
  ASSERT_TRUE(Until([&] { return viewer.Screen().Shows("MAIN MENU"); }, 10, {&viewer}))
      << viewer.Transcript();
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
}

// A viewer that stops reading (stopped with SIGSTOP, its socket full) must
// not hold up the caller: every echo comes back promptly, and once the
// viewer reads again it gets the screen as it is now.
TEST_F(Attach, StalledViewerDoesNotDelayTheCallersEcho) {
  ASSERT_NO_FATAL_FAILURE(StartHeadless());
  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(viewer.Start(dir, {"--attach", "1", dir}));
  Terminal& v = viewer.Screen();
  ASSERT_TRUE(Until([&] { return v.Shows("MAIN MENU"); }, 10, {&viewer}));
  // A chat takes lines of any length, each echoed character a change on the
  // screen for the viewer.
  viewer.Type("\x1b[21~");
  ASSERT_TRUE(Until([&] { return v.Shows("Sysop CHAT active at"); }, 10, {&viewer}));
  // The echo of each character typed by the caller, timed; the median and
  // the worst of count characters.
  const std::string words = "the quick brown fox jumps over the lazy dog ";
  auto typeTimed = [&](int count, double& median, double& worst) {
    std::vector<double> echo;
    for (int i = 0; i < count; ++i) {
      std::string ch(1, words[echo.size() % words.size()]);
      size_t before = door.Caller().Transcript().size();
      double start = Seconds();
      door.Type(ch);
      // Woken by the echo itself; the viewer's terminal is read meanwhile.
      ASSERT_TRUE(door.WaitUntil(
          [&] {
            viewer.Pump();
            return door.Caller().Transcript().size() > before;
          },
          5))
          << "no echo for character " << i;
      echo.push_back(Seconds() - start);
    }
    std::sort(echo.begin(), echo.end());
    median = echo[echo.size() / 2];
    worst = echo.back();
  };
  // First with the viewer reading, then stopped: its queue fills within a
  // few hundred changes, and from then on the door drops what it cannot send.
  double reading = 0, readingWorst = 0, stalled = 0, stalledWorst = 0;
  ASSERT_NO_FATAL_FAILURE(typeTimed(100, reading, readingWorst));
  viewer.Signal(SIGSTOP);
  ASSERT_NO_FATAL_FAILURE(typeTimed(600, stalled, stalledWorst));
  RecordProperty("median_echo_ms_viewer_reading", std::to_string(reading * 1000));
  RecordProperty("median_echo_ms_viewer_stalled", std::to_string(stalled * 1000));
  RecordProperty("worst_echo_ms_viewer_stalled", std::to_string(stalledWorst * 1000));
  // A door that waited for the viewer would not echo at all; the margins
  // only allow for a busy machine.
  EXPECT_LT(stalled, 4 * reading + 0.02) << "reading " << reading << " s, stalled " << stalled << " s";
  EXPECT_LT(stalledWorst, 1.0);
  door.Type("END\r");
  ASSERT_TRUE(door.WaitForCaller("END", 5));

  viewer.Signal(SIGCONT);
  ASSERT_TRUE(Until([&] { return v.Shows("END"); }, 10, {&viewer})) << v.Dump();
  ExpectSameWindow(v, door.Caller());
  viewer.Type("\x1b");
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("Press (ENTER) to Continue"); }, 10, {&viewer}));
  door.Type("\r6");
  EXPECT_EQ(door.WaitExit(10), 0);
}

// A door with a sysop terminal keeps its attachable console when that
// terminal goes away: that is when the sysop needs it.
TEST_F(Attach, ConsoleOutlivesTheSysopTerminal) {
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(door.WaitForSysop("JOHN CALLER", 5));
  door.SysopHangUp();
  // The door notices at its next pass; the caller carries on meanwhile.
  size_t menus = door.Caller().Count("MAIN MENU");
  door.Type("9");
  ASSERT_TRUE(door.WaitForCount("MAIN MENU", menus + 1, 10));
  ASSERT_TRUE(door.WaitForCaller("Node Number :", 10));
  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(AttachTo(viewer, "1", "JOHN CALLER"));
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
  EXPECT_FALSE(Exists(Socket()));
}

// Files in dir whose names contain part.
std::vector<std::string> FilesLike(const std::string& dir, const std::string& part) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  return names;
}

std::string ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A second caller's session beside the first, in the same door directory
// and as the same node.
void WriteSecondSession(const std::string& dir) {
  ASSERT_EQ(mkdir((dir + "/node1b").c_str(), 0700), 0);
  WriteBytes(dir + "/door2.cfg", JoinCrLf({dir + "/node1b/DOOR.SYS", "Quillory Test BBS", "Jane", "Sysop"}));
  WriteBytes(dir + "/node1b/DOOR.SYS", JoinCrLf(DoorSysLines("MARY CALLER", 30)));
}

// A door started as a node that is already running in its directory (a
// telnet node 1 beside a modem node 1) is served too, the sysop hears of
// it, and both are listed and can be attached.
TEST_F(Attach, TwoDoorsAsOneNodeAreBothServedAndShown) {
  ASSERT_NO_FATAL_FAILURE(StartHeadless());
  ASSERT_NO_FATAL_FAILURE(WriteSecondSession(dir));
  DoorProcess second;
  second.Start(dir, {"door2.cfg", "/FD"}, {}, LineKind::Socket);
  ASSERT_TRUE(second.WaitForCaller("Node Number :", 10)) << second.Caller().Dump();
  ASSERT_TRUE(second.WaitUntil([&] { return Exists(Path("qly.nodes/node1-2.sock")); }, 5));
  EXPECT_EQ(ReadBytes(Path("door-stderr.log")),
            "quillory: node 1 is already running in this door directory (1 on host " + ThisHost() +
                "); this door is served all the same as node 1-2 (quillory --attach 1-2).\n");

  std::string nodes = Output({"--nodes", dir}, dir);
  EXPECT_NE(nodes.find("\n   1  JOHN CALLER"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("\n 1-2  MARY CALLER"), std::string::npos) << nodes;

  // Each is attached by its own name; the bare number is the first running.
  struct Case {
    std::string node;
    DoorProcess* door;
    const char* caller;
  } cases[] = {{"1-2", &second, "MARY CALLER"}, {"1", &door, "JOHN CALLER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    SysopTerminal viewer;
    ASSERT_NO_FATAL_FAILURE(AttachTo(viewer, c.node, c.caller));
    ExpectSameWindow(viewer.Screen(), c.door->Caller());
    viewer.Type("\x1d");
    ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
    EXPECT_NE(viewer.Transcript().find("Detached from node " + c.node + "; the session goes on."),
              std::string::npos);
  }

  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(viewer.Start(dir, {"--attach", "1", dir}));
  ASSERT_TRUE(Until([&] { return viewer.Screen().Shows("MARY CALLER"); }, 10, {&viewer}))
      << viewer.Transcript();
  second.Type("6");
  EXPECT_EQ(second.WaitExit(10), 0);
  ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
  EXPECT_NE(viewer.Transcript().find("The session on node 1-2 has ended."), std::string::npos);
  EXPECT_EQ(FilesLike(Path("qly.nodes"), "node1"), std::vector<std::string>{});
  EXPECT_EQ(Output({"--nodes", dir}, dir), "No nodes are running in " + dir + ".\n");
}

// Nodes on two hosts over one shared door directory (here a second host is
// a door in a namespace of its own host name): each host's sockets go in a
// directory of its own, given by the environment or the option, while the
// lock stays shared, so the two doors as node 1 are told apart; each host
// lists the other's node as running there and attaches only to its own.
TEST_F(Attach, NodesOfAnotherHostAreShownAsRunningThere) {
  const std::string hostB = "quillory-host-b";
  const std::string onHostB = Path("on-host-b.sh");
  WriteBytes(onHostB, "#!/bin/sh\nexec unshare --uts /bin/sh -c 'hostname " + hostB +
                          " && exec \"$0\" \"$@\"' " + QUILLORY_BINARY + " \"$@\"\n");
  ASSERT_EQ(chmod(onHostB.c_str(), 0755), 0);
  const std::string runA = Path("run-a"), runB = Path("run-b");
  WriteSession(DoorSysLines("JOHN CALLER", 45));
  ASSERT_NO_FATAL_FAILURE(WriteSecondSession(dir));
  door.Start(dir, {"door.cfg", "/FD"}, {{"QUILLORY_SOCKET_DIR", runA}}, LineKind::Socket);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_TRUE(door.WaitUntil([&] { return FilesLike(runA, ".sock").size() == 1; }, 5));
  DoorProcess second;
  second.UseProgram(onHostB);
  second.Start(dir, {"door2.cfg", "/FD", "--socket-dir=" + runB}, {}, LineKind::Socket);
  ASSERT_TRUE(second.WaitForCaller("Node Number :", 10)) << second.Caller().Dump();
  ASSERT_TRUE(second.WaitUntil([&] { return FilesLike(runB, ".sock").size() == 1; }, 5));
  EXPECT_EQ(FilesLike(runA, "node1-2"), std::vector<std::string>{});
  EXPECT_EQ(FilesLike(Path("qly.nodes"), ".sock"), std::vector<std::string>{});
  EXPECT_EQ(ReadBytes(Path("door-stderr.log")),
            "quillory: node 1 is already running in this door directory (1 on host " + ThisHost() +
                "); this door is served all the same as node 1-2 (quillory --attach 1-2).\n");

  struct Case {
    const char* host;
    std::string program;
    std::string ownLine, otherLine;
  } cases[] = {
      {"this host", "", "\n   1  JOHN CALLER", "\n 1-2  running on host " + hostB + "\n"},
      {"host B", onHostB, "\n 1-2  MARY CALLER", "\n   1  running on host " + ThisHost() + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string nodes = Output({"--nodes", dir}, dir, nullptr, 0, c.program);
    EXPECT_NE(nodes.find(c.ownLine), std::string::npos) << nodes;
    EXPECT_NE(nodes.find(c.otherLine), std::string::npos) << nodes;
  }
  int code = -1;
  EXPECT_EQ(Output({"--attach", "1-2", dir}, dir, &code),
            "quillory: node 1-2 in " + dir + " is running on host " + hostB + "; attach to it there.\n");
  EXPECT_EQ(code, 1);

  // This host's node is attached through the socket in its own directory.
  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(AttachTo(viewer, "1", "JOHN CALLER"));
  ExpectSameWindow(viewer.Screen(), door.Caller());
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
  second.Type("6");
  EXPECT_EQ(second.WaitExit(10), 0);
  EXPECT_EQ(FilesLike(runA, ".sock"), std::vector<std::string>{});
  EXPECT_EQ(FilesLike(runB, ".sock"), std::vector<std::string>{});
  EXPECT_EQ(FilesLike(Path("qly.nodes"), ".host"), std::vector<std::string>{});
}

TEST_F(Attach, CommandLinesSayWhatIsWrong) {
  const std::string usage = "usage: quillory --attach NODE[-N] [DIR]";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  } cases[] = {
      {{"--attach"}, 2, usage},
      {{"--attach", "one", dir}, 2, usage},
      {{"--nodes", dir, "extra"}, 2, usage},
      {{"--attach", "3", dir}, 1, "quillory: no node is running in " + dir + ".\n"},
      {{"--attach", "3", Path("missing")}, 1, "quillory: cannot open " + Path("missing")},
      {{"--nodes", dir}, 0, "No nodes are running in " + dir + ".\n"},
      {{"door.cfg", "/FD", "--socket-dir"}, 2, "quillory: --socket-dir needs a directory (see --help).\n"},
      {{"--socket-dir=", "door.cfg"}, 2, "quillory: --socket-dir needs a directory (see --help).\n"},
  };
  for (const Case& c : cases) {
    int code = -1;
    std::string said = Output(c.args, dir, &code);
    EXPECT_EQ(code, c.code) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(said.find(c.says), 0u) << said;
  }
}

// The shell key on an attached console starts the shell on the sysop's
// terminal, in the viewer's process, not on the headless node.
TEST_F(Attach, ShellKeyStartsTheShellOnTheAttachedTerminal) {
  ASSERT_NO_FATAL_FAILURE(StartHeadless());
  WriteBytes(Path("shell.sh"), "#!/bin/sh\necho \"$PPID $(pwd)\" > \"" + Path("shell.txt") + "\"\n");
  ASSERT_EQ(chmod(Path("shell.sh").c_str(), 0755), 0);
  SysopTerminal viewer;
  ASSERT_NO_FATAL_FAILURE(viewer.Start("/", {"--attach", "1", dir}, 0, {"SHELL=" + Path("shell.sh")}));
  ASSERT_TRUE(Until([&] { return viewer.Screen().Shows("MAIN MENU"); }, 10, {&viewer}));
  viewer.Type("\x1b[15~");  // F5
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("I'm back. Thanks for waiting!"); }, 10, {&viewer}))
      << door.Caller().Dump();
  EXPECT_EQ(ReadBytes(Path("shell.txt")), std::to_string(viewer.Pid()) + " " + dir + "\n");
  EXPECT_TRUE(door.Caller().Transcript().find("Sysop has exited to DOS ...") != std::string::npos);
  door.Type("\r");
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("MAIN MENU"); }, 10, {&viewer}));

  // A viewer that leaves right after the shell key gets no shell, and
  // neither does the caller's line in its place.
  viewer.Type("\x1b[15~\x1d");
  ASSERT_TRUE(Until([&] { return viewer.Ended(); }, 10, {&viewer}));
  ASSERT_TRUE(door.WaitForCaller("Press (ENTER) to Continue", 10)) << door.Caller().Dump();
  door.Type("echo SHELL$((6*7))\n");
  door.Type("\r");
  ASSERT_TRUE(Until([&] { return door.Caller().Shows("MAIN MENU"); }, 10, {}));
  EXPECT_EQ(door.Caller().Transcript().find("SHELL42"), std::string::npos);
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
}

}  // namespace
}  // namespace e2e
