/*
 * Runs the real door as a child process and plays both people in front of it, the caller on one of
 * several kinds of line and the sysop on a pseudo-terminal. DoorProcess pumps what arrives on both
 * lines into two emulated terminals, and its waits keep pumping until a condition holds, the door
 * ends or the time is up. Typing pumps first as well, so the door is not held up by output nobody
 * reads. DoorTest adds a directory and session files per test. The leftover check needs a door
 * that has ended, so it follows WaitExit.
 */
#include "tests/e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "platform/platform.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

// ANSI colour index (red = 1, blue = 4) to PC colour number (blue = 1, red = 4).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Called by libvterm with the terminal's own answers, such as a cursor position report; user is
// the reply_ string given in the constructor.
void OnOutput(const char* s, size_t len, void* user) { static_cast<std::string*>(user)->append(s, len); }

// A steady clock, so setting the system time during a run does not move a deadline.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ReadFrom reads until the descriptor has nothing more to give; on a blocking one that last read
// would hang the test.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
void SetCloexec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// Writes all bytes; the door may be slow to read, so wait for room.
void WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  // After five seconds the rest is dropped without a report; a door that no longer reads then
  // shows up as a later wait that fails.
  double deadline = Now() + 5;
  while (done < bytes.size() && Now() < deadline) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // send keeps a closed socket from raising SIGPIPE but does not work on a pty, which gets a
    // plain write instead.
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 50);
    } else {
      return;  // the other side is gone
    }
  }
}

}  // namespace

std::string Utf8(char32_t cp) {
  std::string out;
  platform::AppendUtf8(out, cp);
  return out;
}

// Bytes below 0x80 pass unchanged, control characters included, so escape sequences survive.
// Higher ones become their Unicode character: 0xC4 turns into the horizontal line U+2500.
std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += Utf8(platform::Cp437ToUnicode(c));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Terminal

Terminal::Terminal(bool cp437) : cp437_(cp437) {
  vt_ = vterm_new(kRows, kCols);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps the address of reply_, so a Terminal must stay where it was constructed.
  vterm_output_set_callback(vt_, &OnOutput, &reply_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

Terminal::~Terminal() { vterm_free(vt_); }

void Terminal::Feed(const char* bytes, size_t count) {
  // The transcript takes the bytes before conversion. Searches in it therefore compare raw line
  // bytes, while Text, Row and Find work on UTF-8.
  transcript_.append(bytes, count);
  // The caller's stream is CP437: each high byte is one glyph, never a C1
  // control, so it is handed to the emulator as the matching Unicode.
  std::string text = cp437_ ? Cp437ToUtf8(std::string_view(bytes, count)) : std::string(bytes, count);
  feed_.Write(vt_, text);
}

std::string Terminal::TakeReply() {
  std::string r;
  // The swap empties reply_, so no answer is sent twice.
  r.swap(reply_);
  return r;
}

// Rows count from 1, libvterm's from 0. The result has one entry for each of the 80 columns, with
// a blank for a cell never written.
std::u32string Terminal::RowChars(int r) const {
  std::u32string out;
  for (int c = 0; c < kCols; ++c) {
    VTermScreenCell cell{};
    VTermPos pos{r - 1, c};
    vterm_screen_get_cell(screen_, pos, &cell);
    out += cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  return out;
}

std::string Terminal::Text(int row, int col, int count) const {
  std::u32string chars = RowChars(row);
  std::string out;
  // Stops at the right edge, so a count that is too large gives a shorter text.
  for (int c = col - 1; c < col - 1 + count && c < kCols; ++c) out += Utf8(chars[static_cast<size_t>(c)]);
  return out;
}

std::string Terminal::Row(int r) const {
  std::u32string chars = RowChars(r);
  while (!chars.empty() && chars.back() == U' ') chars.pop_back();
  std::string out;
  for (char32_t ch : chars) out += Utf8(ch);
  return out;
}

// Gives a PC colour from 0 to 15, or -1 for a colour outside the 16. The default is 7, or 15 when
// bold.
int Terminal::Fg(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return cell.attrs.bold ? 15 : 7;
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
  int idx = cell.fg.indexed.idx;
  if (idx > 15) return -1;
  // Bold counts as the bright half: ANSI red, index 1, gives 4, and bold red gives 12, the same as
  // index 9.
  return kAnsiToPc[idx & 7] + ((idx >= 8 || cell.attrs.bold) ? 8 : 0);
}

int Terminal::Bg(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
  if (!VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  int idx = cell.bg.indexed.idx;
  if (idx > 15) return -1;
  // Bold plays no part in the background: only indexes 8 to 15 are bright, so 12 becomes 1 + 8 =
  // 9.
  return kAnsiToPc[idx & 7] + (idx >= 8 ? 8 : 0);
}

bool Terminal::Blink(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
  return cell.attrs.blink != 0;
}

std::string Terminal::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    char label[8];
    snprintf(label, sizeof label, "%2d|", r);
    out += label + Row(r) + "\n";
  }
  return out;
}

std::string Terminal::ScreenDump(const GoldenLayout& layout) const {
  // The leading colons pick the global function instead of this member, which would otherwise hide
  // it.
  return ::ScreenDump([this](int r, int c) { return ScreenCell{Text(r, c, 1), Fg(r, c), Bg(r, c)}; }, layout);
}

// Gives row and column counted from 1, and {0, 0} when no row holds the text. A text that runs
// over the end of a row is not found.
std::pair<int, int> Terminal::Find(std::string_view text) const {
  for (int r = 1; r <= kRows; ++r) {
    std::string row = Text(r, 1, kCols);
    size_t at = row.find(text);
    if (at == std::string::npos) continue;
    // Column = number of code points before the match.
    int col = 1;
    for (size_t i = 0; i < at; ++i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and take no column. With a
      // three-byte box character and a blank in front, the match is at byte 4 but in column 3.
      if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
    }
    return {r, col};
  }
  return {0, 0};
}

size_t Terminal::Count(std::string_view text) const {
  size_t n = 0;
  // The search goes on one byte after each hit, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (size_t at = transcript_.find(text); at != std::string::npos; at = transcript_.find(text, at + 1)) ++n;
  return n;
}

namespace {

// These strings end up in test names, where googletest accepts only letters and digits, and they
// must differ from one another.
const char* KindName(LineKind kind) {
  switch (kind) {
    case LineKind::Pty:
      return "Pty";
    case LineKind::Socket:
      return "Fd";
    case LineKind::Tcp:
      return "Tcp";
    case LineKind::StdioPty:
      return "StdioPty";
    case LineKind::FdTerminal:
      return "FdTerminal";
  }
  return "?";
}
}  // namespace

std::string LineKindName(const ::testing::TestParamInfo<LineKind>& info) { return KindName(info.param); }

void PrintTo(LineKind kind, std::ostream* os) { *os << KindName(kind); }

// ---------------------------------------------------------------------------
// DoorProcess

DoorProcess::~DoorProcess() {
  // Killed and collected first, so a test that stops early leaves no door behind.
  Kill();
  if (callerFd_ >= 0) close(callerFd_);
  if (callerSlaveFd_ >= 0) close(callerSlaveFd_);
  if (sysopFd_ >= 0) close(sysopFd_);
}

// Each kind of line decides what becomes the door's standard input, output and error and which end
// the test keeps in callerFd_. With Tcp and Pty the sysop has a console on standard input; with
// the others the caller is there and errors go to a file. The program is then run with a small
// environment built here, not the test's own.
void DoorProcess::Start(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env, LineKind kind) {
  // A write to a line whose other side is gone must come back as an error, not end the test
  // program.
  signal(SIGPIPE, SIG_IGN);
  next_ = 0;
  // The door's system log is a socket in its directory (SyslogCapture
  // listens there), never the machine's.
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + dir, "TERM=xterm",
                                      "QUILLORY_SYSLOG_SOCKET=" + dir + "/syslog.sock"};
  // The time zone is passed on so that door and test agree on the day, the others so that
  // sanitizer settings reach the child.
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) envText.push_back(std::string(name) + "=" + v);
  }

  int childIn = -1;  // what becomes the door's standard input and output
  int childErr = -1;
  int inherited = -1;  // the door's end of a Tcp line
  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  // The sysop's console: a terminal that is the door's standard input,
  // output and error.
  auto openSysopConsole = [&] {
    int smaster = -1, sslave = -1;
    ASSERT_EQ(openpty(&smaster, &sslave, nullptr, nullptr, &ws), 0) << strerror(errno);
    sysopFd_ = smaster;
    termios sysop{};
    // The settings before the door touches them, for comparison with those it leaves behind.
    if (tcgetattr(sslave, &sysop) == 0) sysopAtStart_ = sysop;
    childIn = sslave;
    childErr = sslave;
  };
  if (kind == LineKind::Tcp) {
    auto [doorEnd, callerEnd] = LoopbackTcpPair();
    ASSERT_GE(doorEnd, 0) << "no loopback TCP";
    callerFd_ = callerEnd;
    inherited = doorEnd;
    // An assertion in the lambda leaves only the lambda, so its failure has to be passed on here.
    ASSERT_NO_FATAL_FAILURE(openSysopConsole());
  } else if (kind == LineKind::StdioPty) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0) << strerror(errno);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    callerFd_ = master;
    childIn = slave;
    childErr = open((dir + "/door-stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(childErr, 0);
  } else if (kind == LineKind::Pty) {
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, &ws), 0) << strerror(errno);
    // A BBS hands the door a line in raw mode: no echo, no line editing.
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    tcsetattr(slave, TCSANOW, &tio);
    callerFd_ = master;
    // The test holds the terminal side too. With no holder, a read on the master gives EIO, and
    // ReadFrom would take the line for closed before the door has opened it.
    callerSlaveFd_ = slave;
    // The door is not handed this line as a descriptor; it gets the device name in COM1 and opens
    // it itself.
    envText.push_back(std::string("COM1=") + name);

    ASSERT_NO_FATAL_FAILURE(openSysopConsole());
  } else if (kind == LineKind::FdTerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0) << strerror(errno);
    callerFd_ = master;
    // Unlike the other caller ptys this one is not put in raw mode, so the door meets a terminal
    // with echo and line editing on.
    childIn = slave;
    childErr = open((dir + "/door-stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(childErr, 0);
  } else {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0) << strerror(errno);
    callerFd_ = sv[0];
    childIn = sv[1];
    childErr = open((dir + "/door-stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(childErr, 0);
  }
  // A duplicate, because the parent closes inherited after the fork while handOver itself has to
  // stay open.
  if (inherited < 0 && handOver >= 0) inherited = dup(handOver);
  for (const auto& var : env) {
    // A variable given here replaces the base one of the same name.
    std::string prefix = var.first + "=";
    std::erase_if(envText,
                  [&prefix](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    envText.push_back(prefix + var.second);
  }
  // Programs started later, such as a second door or a transfer program, must not hold this line
  // open.
  for (int fd : {callerFd_, callerSlaveFd_, sysopFd_}) {
    if (fd >= 0) SetCloexec(fd);
  }

  std::vector<std::string> argText = {program_};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  // The pointers lead into argText and envText, so neither vector may change from here to execve.
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  ASSERT_GE(pid_, 0) << strerror(errno);
  if (pid_ == 0) {
    // The door leads a session and process group with its own id; Kill and NothingLeft find its
    // children through that id.
    setsid();
    // Makes the terminal the controlling one of the new session, so closing its master brings a
    // hang-up signal. A socket cannot take that part.
    if (kind != LineKind::Socket) ioctl(childIn, TIOCSCTTY, 0);
    dup2(childIn, 0);
    dup2(childIn, 1);
    dup2(childErr, 2);
    // Without close-on-exec: dup2 onto itself would keep the flag.
    if (inherited == inheritAt) {
      fcntl(inheritAt, F_SETFD, 0);
    } else if (inherited >= 0) {
      dup2(inherited, inheritAt);
    }
    // Nothing of ours may stay open in the door: a copy of the line's
    // master would keep the line up after the caller hangs up.
    DIR* d = opendir("/proc/self/fd");
    // Numbers are collected first and closed afterwards, because closing during the walk would
    // change the directory being read.
    std::vector<int> open;
    if (d) {
      while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (fd > 2 && fd != dirfd(d) && !(inherited >= 0 && fd == inheritAt)) open.push_back(fd);
      }
      closedir(d);
    }
    for (int fd : open) close(fd);
    // 126 and 127 tell a test that the program never ran: WaitExit returns them as its exit code.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (hangupBeforeStart) {
      // The signal is blocked before it is raised, so it stays pending instead of ending the
      // child. Mask and pending signals both survive execve: the door starts with a hang-up
      // already waiting.
      signal(SIGHUP, SIG_DFL);
      sigset_t hangup;
      sigemptyset(&hangup);
      sigaddset(&hangup, SIGHUP);
      sigprocmask(SIG_BLOCK, &hangup, nullptr);
      raise(SIGHUP);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent's copies must go, or the line would never report its end once the door has exited.
  close(childIn);
  // On a console both numbers are the same descriptor, which may be closed only once.
  if (childErr != childIn) close(childErr);
  if (inherited >= 0) close(inherited);
  SetNonBlocking(callerFd_);
  if (sysopFd_ >= 0) SetNonBlocking(sysopFd_);
}

// Starts a server the way socket activation does: the listening socket is descriptor 3, LISTEN_FDS
// gives the number of sockets and LISTEN_PID names the process they are meant for. Callers come
// later through Dial. The first argument must be a path, since execve does not search PATH.
void DoorProcess::StartListener(const std::string& cwd, const std::vector<std::string>& argv,
                                const std::string& errLog) {
  signal(SIGPIPE, SIG_IGN);
  next_ = 0;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0) << strerror(errno);
  // Port 0: the system picks a free one, so parallel runs never collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
  ASSERT_EQ(listen(listener, 8), 0) << strerror(errno);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // Reads back the port the system picked; Dial uses it when given port 0.
  listenPort_ = ntohs(addr.sin_port);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  int err = open(errLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(null, 0);
  ASSERT_GE(err, 0) << errLog;

  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + cwd, "TERM=xterm", "LISTEN_FDS=1"};
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) envText.push_back(std::string(name) + "=" + v);
  }
  std::vector<std::string> argText = argv;
  std::vector<char*> args, envp;
  for (auto& a : argText) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  // LISTEN_PID is the child's own id, written after the fork.
  char pidText[32] = "LISTEN_PID=";
  // The array holds the address of the buffer, so the digits the child adds later are part of its
  // environment.
  envp.push_back(pidText);
  envp.push_back(nullptr);

  pid_ = fork();
  ASSERT_GE(pid_, 0) << strerror(errno);
  if (pid_ == 0) {
    setsid();
    char digits[16];
    int n = 0;
    // The digits come out last first, 407 as 7, 0, 4, and are copied back in reverse. This needs
    // no memory allocation, which is not reliable after a fork in a threaded program.
    for (pid_t p = getpid(); p > 0; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
    char* at = pidText + strlen(pidText);
    while (n > 0) *at++ = digits[--n];
    *at = '\0';
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    // Descriptor 3 without close-on-exec (dup2 onto itself would keep it).
    if (listener == 3) {
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(listener, 3);
    }
    // Nothing else of ours: a caller's connection left open here would
    // outlive the door.
    close_range(4, ~0U, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // Held open here, the port would go on taking connections after the server has ended.
  close(listener);
  close(null);
  close(err);
}

void DoorProcess::Dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0) << strerror(errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port != 0 ? port : listenPort_));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
  // From now on ReadFrom removes telnet commands from what arrives and Type doubles bytes of 255.
  telnet = true;
  callerFd_ = fd;
  SetNonBlocking(callerFd_);
}

bool DoorProcess::WaitForCallerClosed(double seconds) {
  // ReadFrom sets callerFd_ to -1 when it sees the end of the line.
  return PumpUntil([this] { return callerFd_ < 0; }, seconds);
}

// Empties one line into its terminal. The descriptor is a reference because the end of the
// connection closes it and leaves -1, which every user of it checks for.
void DoorProcess::ReadFrom(int& fd, Terminal& term, bool callerSide) {
  if (fd < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      std::string data(buf, static_cast<size_t>(n));
      if (callerSide && telnet) data = FromTelnet(data);
      // In raw mode the bytes skip Feed and the reply step, so nothing is sent back to the door.
      if (callerSide ? rawCaller : rawSysop) {
        term.Record(data.data(), data.size());
        continue;
      }
      term.Feed(data.data(), data.size());
      std::string reply = term.TakeReply();
      if (callerSide && silentCaller) reply.clear();
      // A real terminal answers queries on the same line, and a door that asked may be waiting for
      // it.
      if (!reply.empty()) WriteAll(fd, reply);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // End of the connection: EOF on the socket, EIO on a pty master once
    // nobody holds its other side. The sysop terminal's last settings are
    // what the door left behind.
    termios last{};
    // This must come before the close, since the settings can be read only through an open
    // descriptor.
    if (!callerSide && tcgetattr(fd, &last) == 0) sysopAtEnd_ = last;
    close(fd);
    fd = -1;
    return;
  }
}

// True only on the one call that collects the exit status. A second waitpid would fail, and the id
// may by then belong to another process.
bool DoorProcess::ReapIfEnded() {
  if (reaped_ || pid_ <= 0) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
  reaped_ = true;
  status_ = st;
  return true;
}

// One round of work: wait up to the given time for input, read both lines, notice the door's end.
// With 0 it takes what is there and returns at once.
void DoorProcess::Pump(double seconds) {
  std::vector<pollfd> fds;
  if (callerFd_ >= 0) fds.push_back({callerFd_, POLLIN, 0});
  if (sysopFd_ >= 0) fds.push_back({sysopFd_, POLLIN, 0});
  int ms = static_cast<int>(seconds * 1000);
  if (!fds.empty()) {
    poll(fds.data(), fds.size(), ms);
  } else if (ms > 0) {
    // With both lines closed there is nothing to poll; the sleep keeps PumpUntil from spinning.
    usleep(static_cast<useconds_t>(ms) * 1000);
  }
  ReadFrom(callerFd_, caller_, true);
  ReadFrom(sysopFd_, sysop_, false);
  if (ReapIfEnded()) {
    // Whatever the door sent last is still in the buffers.
    ReadFrom(callerFd_, caller_, true);
    ReadFrom(sysopFd_, sysop_, false);
  }
}

template <class Done>
bool DoorProcess::PumpUntil(Done done, double seconds) {
  double deadline = Now() + seconds;
  for (;;) {
    // Asked before the check for the door's end, so a text the door sent just before it exited
    // still counts.
    if (done()) return true;
    if (reaped_) return false;
    double left = deadline - Now();
    if (left <= 0) return false;
    Pump(left < 0.02 ? left : 0.02);
  }
}

void DoorProcess::Type(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    out += c;
    // 255 starts a telnet command, so as data it travels twice.
    if (telnet && static_cast<unsigned char>(c) == 0xFF) out += c;
  }
  SendRaw(out);
}

// Sends bytes exactly as given, which lets a test send telnet commands of its own. The pump first
// drains the line and notices when it has been closed.
void DoorProcess::SendRaw(std::string_view bytes) {
  Pump(0);
  if (callerFd_ >= 0) WriteAll(callerFd_, bytes);
}

// A terminal program's telnet: it lets the door echo and suppress
// go-aheads and agrees to 8-bit data both ways; anything else the door
// asks for it refuses. A request that changes nothing is not answered.
std::string DoorProcess::FromTelnet(std::string_view bytes) {
  // telnetState_ is 0 in data, 1 after IAC, 2 before the option byte, 3 inside a subnegotiation
  // and 4 after an IAC there. It is a member, so a command split over two reads is still
  // understood.
  constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
  rawFromDoor_.append(bytes);
  std::string data, reply;
  auto answer = [&reply](unsigned char verb, unsigned char option) {
    reply += static_cast<char>(IAC);
    reply += static_cast<char>(verb);
    reply += static_cast<char>(option);
  };
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (telnetState_) {
      case 0:
        if (c == IAC) {
          telnetState_ = 1;
        } else {
          data += ch;
        }
        break;
      case 1:
        if (c == IAC) {
          data += ch;
          // WILL to DONT are 251 to 254, and 255 was dealt with above, so this catches just the
          // four verbs followed by an option byte.
          telnetState_ = 0;
        } else if (c >= WILL) {
          telnetVerb_ = c;
          telnetState_ = 2;
        } else {
          // SB opens a subnegotiation; the remaining commands are two bytes long and end here.
          telnetState_ = c == SB ? 3 : 0;
        }
        break;
      case 2: {
        telnetState_ = 0;
        telnetCommands_ += static_cast<char>(IAC);
        telnetCommands_ += static_cast<char>(telnetVerb_);
        telnetCommands_ += ch;
        bool theirs = telnetVerb_ == WILL || telnetVerb_ == WONT;
        bool on = telnetVerb_ == WILL || telnetVerb_ == DO;
        // Row 0 holds options on the door's side, row 1 those on the caller's. WILL 1 (echo) is
        // answered with DO 1 and remembered, so a second WILL 1 gets no answer and the two sides
        // cannot loop. DO 1 is refused with WONT 1.
        bool& agreed = agreed_[theirs ? 0 : 1][c];
        bool wanted = theirs ? (c == 0 || c == 1 || c == 3) : c == 0;
        if (on && !agreed) {
          agreed = wanted;
          answer(theirs ? (wanted ? DO : DONT) : (wanted ? WILL : WONT), c);
        } else if (!on && agreed) {
          agreed = false;
          answer(theirs ? DONT : WONT, c);
        }
        break;
      }
      case 3:
        if (c == IAC) telnetState_ = 4;
        break;
      default:
        // Only IAC SE ends the subnegotiation; its content never reaches the screen.
        telnetState_ = c == SE ? 0 : 3;
        break;
    }
  }
  if (!reply.empty() && callerFd_ >= 0) WriteAll(callerFd_, reply);
  return data;
}

void DoorProcess::SysopType(std::string_view bytes) {
  Pump(0);
  if (sysopFd_ >= 0) WriteAll(sysopFd_, bytes);
}

// Looks at the screen as it stands, so text left from earlier counts at once. WaitForNext is the
// one that asks for new output.
bool DoorProcess::WaitForCaller(std::string_view text, double seconds) {
  return PumpUntil([&] { return caller_.Shows(text); }, seconds);
}

bool DoorProcess::WaitForNext(std::string_view text, double seconds) {
  size_t at = std::string::npos;
  bool seen = PumpUntil(
      [&] {
        at = caller_.Transcript().find(text, next_);
        return at != std::string::npos;
      },
      seconds);
  // The next search starts behind this match, so a prompt such as "to Continue" that comes many
  // times must really come again. A failed wait leaves the position alone.
  if (seen) next_ = at + text.size();
  return seen;
}

// Empty keys send nothing, which turns the call into a plain wait that moves the search position.
bool DoorProcess::Answer(std::string_view prompt, std::string_view keys, double seconds) {
  if (!WaitForNext(prompt, seconds)) return false;
  Type(keys);
  return true;
}

bool DoorProcess::WaitForSysop(std::string_view text, double seconds) {
  bool shown = PumpUntil([&] { return sysop_.Shows(text); }, seconds);
  return shown || sysop_.Shows(text);
}

bool DoorProcess::WaitUntil(const std::function<bool()>& done, double seconds) {
  return PumpUntil([&] { return done(); }, seconds);
}

bool DoorProcess::WaitForCount(std::string_view text, size_t count, double seconds) {
  return PumpUntil([&] { return caller_.Count(text) >= count; }, seconds);
}

bool DoorProcess::Exited() {
  Pump(0);
  return reaped_;
}

std::string DoorProcess::State() {
  Pump(0);
  if (pid_ <= 0) return "not started";
  if (!reaped_) return "running";
  if (WIFEXITED(status_)) return "exited with code " + std::to_string(WEXITSTATUS(status_));
  return "killed by signal " + std::to_string(WTERMSIG(status_));
}

// Gives the exit code. A door never started, killed by a signal or still running at the deadline
// records a test failure and gives -1. Pumping goes on meanwhile, because a door blocked on its
// last output would never end.
int DoorProcess::WaitExit(double seconds) {
  if (pid_ <= 0) {
    ADD_FAILURE() << "the door was never started";
    return -1;
  }
  double deadline = Now() + seconds;
  while (!reaped_ && Now() < deadline) Pump(0.02);
  if (!reaped_) {
    ADD_FAILURE() << "the door did not end within " << seconds << " s\ncaller screen:\n"
                  << caller_.Dump() << "sysop screen:\n"
                  << sysop_.Dump();
    Kill();
    return -1;
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  ADD_FAILURE() << "the door was killed by signal " << WTERMSIG(status_);
  return -1;
}

void DoorProcess::HangUp(bool reset) {
  Pump(0);
  if (reset && callerFd_ >= 0) {
    // A linger time of zero makes close reset a TCP connection instead of ending it in order.
    linger off{1, 0};
    setsockopt(callerFd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  }
  if (callerFd_ >= 0) close(callerFd_);
  callerFd_ = -1;
  // The test's own hold on the terminal side goes too, so it keeps no end of the line.
  if (callerSlaveFd_ >= 0) close(callerSlaveFd_);
  callerSlaveFd_ = -1;
}

void DoorProcess::SysopHangUp() {
  Pump(0);
  if (sysopFd_ >= 0) close(sysopFd_);
  sysopFd_ = -1;
}

// True when the door has ended and no process of its group or session remains. It gives false
// while the door is running.
bool DoorProcess::NothingLeft() {
  Pump(0);
  if (!reaped_) return false;
  // The door led its own session and process group: anything it started
  // and left behind would still be found under its id.
  if (kill(-pid_, 0) == 0 || errno != ESRCH) return false;
  DIR* d = opendir("/proc");
  if (!d) return true;
  bool left = false;
  while (dirent* e = readdir(d)) {
    int p = atoi(e->d_name);
    if (p <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold blanks or parentheses, so fields
    // are counted from the last one: in "812 (a (b)) S 1 700 700" the state follows it.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0, sid = 0;
    rest >> state >> ppid >> pgrp >> sid;
    // The session is compared as well, which finds a background job that was given a group of its
    // own.
    if (sid == pid_ || pgrp == pid_) left = true;
  }
  closedir(d);
  return !left;
}

// Runs a file transfer program on the caller's side, with its standard input and output joined to
// the caller's line through a socket pair. Returns its exit code, 128 plus the number of a signal
// that ended it, or -1 when it could not be set up or ran out of time.
int DoorProcess::CallerTransfer(const std::vector<std::string>& argv, const std::string& dir,
                                double seconds) {
  Pump(0);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    ADD_FAILURE() << "socketpair: " << strerror(errno);
    return -1;
  }
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t prog = fork();
  if (prog == 0) {
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(sv[1]);
  int progFd = sv[0];
  SetNonBlocking(progFd);
  std::string toProg, toLine;
  bool progOpen = true, exited = false;
  int status = 0;
  double deadline = Now() + seconds;
  char buf[8192];
  // Both conditions are needed: output can still be waiting after the program has exited, and it
  // can close its end before it exits.
  while ((progOpen || !exited) && Now() < deadline) {
    if (!exited && waitpid(prog, &status, WNOHANG) == prog) exited = true;
    std::vector<pollfd> fds;
    if (callerFd_ >= 0 && (!exited || !toLine.empty())) {
      // After the program's end the line is polled only for room to write. Polling for input would
      // return at once over door output that is deliberately left unread.
      fds.push_back(
          {callerFd_, static_cast<short>((exited ? 0 : POLLIN) | (toLine.empty() ? 0 : POLLOUT)), 0});
    }
    if (progOpen) fds.push_back({progFd, static_cast<short>(POLLIN | (toProg.empty() ? 0 : POLLOUT)), 0});
    if (sysopFd_ >= 0) fds.push_back({sysopFd_, POLLIN, 0});
    // At most 20 ms, because the program's exit is found by waitpid and wakes no descriptor.
    poll(fds.data(), fds.size(), 20);
    if (callerFd_ >= 0) {
      // Once the program has ended, what the door sends is the caller's
      // screen again.
      ssize_t n = exited ? 0 : read(callerFd_, buf, sizeof buf);
      if (n > 0) {
        // With telnet the terminal program's telnet stands between the
        // line and the transfer program, as it does in a real client.
        std::string data(buf, static_cast<size_t>(n));
        if (telnet) data = FromTelnet(data);
        caller_.Record(data.data(), data.size());
        if (progOpen) toProg += data;
      }
      if (!toLine.empty()) {
        ssize_t w = write(callerFd_, toLine.data(), toLine.size());
        // A write may take just part of the bytes; the rest stays queued for the next round.
        if (w > 0) toLine.erase(0, static_cast<size_t>(w));
      }
    }
    if (progOpen) {
      ssize_t n = read(progFd, buf, sizeof buf);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          toLine += buf[i];
          // The transfer program knows nothing of telnet, so its bytes of 255 are doubled here as
          // Type does.
          if (telnet && static_cast<unsigned char>(buf[i]) == 0xFF) toLine += buf[i];
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        progOpen = false;
      }
      if (progOpen && !toProg.empty()) {
        ssize_t w = send(progFd, toProg.data(), toProg.size(), MSG_NOSIGNAL);
        if (w > 0) toProg.erase(0, static_cast<size_t>(w));
      }
    }
    // The sysop's console must not fill up meanwhile.
    ReadFrom(sysopFd_, sysop_, false);
    ReapIfEnded();
  }
  if (!toLine.empty() && callerFd_ >= 0) WriteAll(callerFd_, toLine);
  close(progFd);
  if (!exited) {
    ADD_FAILURE() << argv[0] << " did not end within " << seconds << " s";
    kill(prog, SIGKILL);
    waitpid(prog, &status, 0);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

void DoorProcess::Signal(int sig) {
  // Once collected, the id may have been given to another process, so no signal is sent.
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

// A pty master reports the settings of its terminal side, which outlive the
// door's descriptors of it.
std::optional<termios> DoorProcess::SysopTerminalNow() const {
  termios now{};
  // With the console closed, the answer is what ReadFrom saved when it saw the line end.
  if (sysopFd_ < 0) return sysopAtEnd_;
  if (tcgetattr(sysopFd_, &now) != 0) return std::nullopt;
  return now;
}

void DoorProcess::Kill() {
  if (pid_ <= 0 || reaped_) return;
  // The group takes the door's children along. The second call covers a child that has not yet
  // reached setsid, when no such group exists.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  reaped_ = true;
  status_ = st;
}

// ---------------------------------------------------------------------------
// Files

std::string ReadBytes(const std::string& path) {
  // A missing file gives an empty string like an empty one, and tests use that to check that a
  // file was not written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A line end at the very end adds no empty line, but blank lines within the text are kept: "a", an
// empty line and "b" give three entries.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string ShippedFile(const std::string& name) {
  return ReadBytes(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/" + name);
}

// Leaves out the marker characters of the text files, so the result can be looked for in what the
// door sends.
std::string Shown(std::string_view line) {
  std::string s;
  for (char c : line)
    if (std::string_view("~`@^|{}").find(c) == std::string_view::npos) s += c;
  return s;
}

std::string OneStatementTest() { return JoinCrLf({"Statement", "(A) yes", "(B) no"}); }

// Prompts and keys from the main menu up to the picture question; the caller adds save or abort.
// It fits a personality test of one statement and no purity test file. At least 18 basic answers
// are needed, since at throws on fewer.
PromptWalk ShortEntry(const std::vector<std::string>& basics, const std::vector<std::string>& letters,
                      int pointsA, const std::string& picture) {
  PromptWalk walk = {{"Node Number :", "1"}};
  std::vector<std::string> questions = SplitCrLf(ShippedFile("nfile.dat"));
  for (size_t q = 0; q < 18; ++q) walk.emplace_back(Shown(questions[q]), basics.at(q) + "\r");
  for (const std::string& l : letters)
    walk.emplace_back("Enter the letter in Brackets to All that Apply:", l + "\r");
  walk.insert(walk.end(), {{"to Continue", "\r"},
                           {" Points Assigned to A : ", std::to_string(pointsA)},
                           {" Points Assigned to B : ", std::to_string(5 - pointsA)},
                           {"to Continue", "\r"},
                           {"Upload a Graphics File of Yourself", picture}});
  return walk;
}

std::vector<LastSeen> ReadLastSeen(const std::string& path) {
  std::string bytes = ReadBytes(path);
  std::vector<LastSeen> out;
  // Records of 48 bytes: a 40-byte name and a day stored as an 8-byte double, low byte first. An
  // incomplete one at the end is left out.
  for (size_t at = 0; at + 48 <= bytes.size(); at += 48) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(static_cast<unsigned char>(bytes[at + 40 + i])) << (8 * i);
    double day = 0;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&day, &bits, 8);
    out.push_back({bytes.substr(at, 40), day});
  }
  return out;
}

long JulianDay(int year, int month, int day) {
  // Fliegel and Van Flandern.
  long a = (14 - month) / 12;
  // January and February count as months 10 and 11 of the year before, which puts the leap day
  // last. 1 January 2000 gives a = 1, y = 6799, m = 10 and the result 2451545.
  long y = year + 4800 - a;
  long m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

LocalDate Today() {
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour * 60 + local.tm_min};
}

// ---------------------------------------------------------------------------
// DoorTest

void DoorTest::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "quillory-e2e-XXXXXX").string();
  // mkdtemp writes the unique name into the string itself, so tmpl then holds the real path.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
}

void DoorTest::TearDown() {
  // On failure both screens and the logs are printed first, because the directory with the logs is
  // deleted right after.
  if (HasFailure()) {
    std::cerr << "caller screen:\n" << door.Caller().Dump() << "sysop screen:\n" << door.Sysop().Dump();
    std::cerr << "the door " << door.State() << "\n";
    std::string err = ReadBytes(Path("door-stderr.log"));
    if (!err.empty()) std::cerr << "door stderr:\n" << err << "\n";
    std::string log = ReadBytes(Path("LINTEL.ERR"));
    if (!log.empty()) std::cerr << "LINTEL.ERR:\n" << log << "\n";
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void DoorTest::WriteSession(const std::vector<std::string>& doorSys) {
  WriteBytes(Path("door.cfg"), JoinCrLf({Path("DOOR.SYS"), "Quillory Test BBS", "Jane", "Sysop"}));
  // Kept so that later checks can compare the file on disk with exactly what the door was given.
  doorSysWritten = JoinCrLf(doorSys);
  WriteBytes(Path("DOOR.SYS"), doorSysWritten);
}

void DoorTest::WriteDoor32Session(const std::string& door32Sys, const std::string& bbsName) {
  WriteBytes(Path("door.cfg"), JoinCrLf({Path("DOOR32.SYS"), bbsName, "Jane", "Sysop"}));
  WriteBytes(Path("DOOR32.SYS"), door32Sys);
}

void DoorTest::StartDoor(LineKind kind, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {"door.cfg"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // With these two kinds the caller is on standard input and output, and the argument tells the
  // door so. For other kinds a test passes what it needs in extraArgs.
  if (kind == LineKind::Socket || kind == LineKind::FdTerminal) args.push_back("/FD");
  door.Start(dir, args, {}, kind);
}

// Looks at the screen and leaves the search position alone, so a following Step can still match
// this same menu prompt.
void DoorTest::WaitForMenu() {
  ASSERT_TRUE(door.WaitForCaller("Node Number :", 10)) << "no main menu; the door " << door.State();
}

void DoorTest::Step(DoorProcess& p, std::string_view prompt, std::string_view keys, double seconds) {
  ASSERT_TRUE(p.Answer(prompt, keys, seconds))
      << "no \"" << prompt << "\" on the caller's line; the door " << p.State();
}

void DoorTest::ExpectDoorSysWrittenBack(int minutesLeft, const LocalDate& started) {
  std::string back = ReadBytes(Path("DOOR.SYS"));
  std::vector<std::string> in = SplitCrLf(doorSysWritten), out = SplitCrLf(back);
  ASSERT_EQ(out.size(), in.size()) << back;
  EXPECT_EQ(back.substr(back.size() - 2), "\r\n");
  for (size_t i = 0; i < in.size(); ++i) {
    if (i != 18) {
      EXPECT_EQ(out[i], in[i]) << "DOOR.SYS line " << i + 1;
    }
  }
  // Minutes of the day wrap at midnight: started at 23:59 (1439) and now 00:01 (1) gives (1 - 1439
  // + 1440) % 1440 = 2. With 60 minutes given, 58 to 60 are then accepted.
  int ran = (Today().minuteOfDay - started.minuteOfDay + 1440) % 1440;
  const std::string& line19 = out[18];
  ASSERT_FALSE(line19.empty());
  ASSERT_EQ(line19.find_first_not_of("0123456789"), std::string::npos) << "line 19: '" << line19 << "'";
  int left = std::stoi(line19);
  EXPECT_LE(left, minutesLeft);
  EXPECT_GE(left, minutesLeft - ran);
}

// Has to exist before the door starts, at the path that Start and RunQuillory put in the
// environment.
SyslogCapture::SyslogCapture(const std::string& dir) : path_(dir + "/syslog.sock") {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  EXPECT_LT(path_.size(), sizeof address.sun_path);
  // Copies at most one byte less than the array holds, and the zeroed structure supplies the final
  // null.
  std::memcpy(address.sun_path, path_.c_str(), std::min(path_.size() + 1, sizeof address.sun_path - 1));
  EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << strerror(errno);
}

SyslogCapture::~SyslogCapture() {
  if (fd_ >= 0) close(fd_);
  // The socket's name outlives its descriptor and would make a second bind in this directory fail.
  unlink(path_.c_str());
}

// Each datagram is one log line. The socket does not block, so the loop ends when none is waiting,
// and lines gathered by earlier calls stay in the list.
const std::vector<std::string>& SyslogCapture::Lines() {
  char buffer[4096];
  for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, 0)) > 0;)
    lines_.emplace_back(buffer, static_cast<size_t>(n));
  return lines_;
}

std::vector<std::string> SyslogCapture::Texts(int priority) {
  static const std::regex form(
      R"(<([0-9]+)>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} quillory\[[0-9]+\]: (.*))");
  std::vector<std::string> texts;
  for (const std::string& line : Lines()) {
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
      ADD_FAILURE() << "not a syslog line: " << line;
      continue;
    }
    // The number in angle brackets joins facility and priority: LOG_USER is 8, so LOG_ERR, 3,
    // arrives as 11. Other priorities are passed over, but a malformed line fails the test.
    if (std::stoi(m[1]) == (LOG_USER | priority)) texts.push_back(m[2]);
  }
  return texts;
}

// For runs that need no caller: input is empty, both outputs are captured, and the call waits
// until the program ends by itself.
RunResult RunQuillory(const std::string& dir, const std::vector<std::string>& args,
                      const std::string& program) {
  RunResult result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << strerror(errno);
    return result;
  }
  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string syslog = "QUILLORY_SYSLOG_SOCKET=" + dir + "/syslog.sock";
  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + dir, syslog};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) envText.push_back(std::string(name) + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds a write end, the read below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  auto drain = [](int fd, std::string& into) {
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      into.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  };
  drain(out[0], result.out);  // the modes write little: the pipe never fills while stderr waits
  drain(err[0], result.err);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal is reported the way a shell does it: SIGSEGV, 11, gives 139.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace e2e
