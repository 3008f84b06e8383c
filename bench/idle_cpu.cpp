// How much processor time a door waiting for its caller uses.
//
// Starts the real quillory binary the way a BBS does: a configuration file
// and a DOOR.SYS in a temporary directory, the caller's line on a
// pseudo-terminal named to the door as COM1, the sysop's console on a second
// pseudo-terminal. The caller's side answers the cursor-position query; once
// the door sits quietly at its menu prompt, the door's CPU seconds (utime +
// stime from /proc) are taken over a window of wall time, next to those of a
// `sleep` process over the same window as the floor.
//
//   idle_cpu [seconds]     (default 20, at least 20)
//
// Exits non-zero only when it could not measure.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void WriteCrLf(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l << "\r\n";
}

// utime + stime of a process in clock ticks; -1 when it cannot be read.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command name: state is field 3, utime 14, stime 15.
  std::vector<std::string> fields;
  size_t p = close + 2;
  while (p < stat.size()) {
    size_t e = stat.find(' ', p);
    if (e == std::string::npos) e = stat.size();
    fields.push_back(stat.substr(p, e - p));
    p = e + 1;
  }
  if (fields.size() < 13) return -1;
  if (fields[0] == "Z") return -1;
  return std::atol(fields[11].c_str()) + std::atol(fields[12].c_str());
}

void CloseInheritedFds() {
  DIR* d = opendir("/proc/self/fd");
  std::vector<int> open;
  if (d) {
    while (dirent* e = readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != dirfd(d)) open.push_back(fd);
    }
    closedir(d);
  }
  for (int fd : open) close(fd);
}

struct Door {
  pid_t pid = -1;
  int line = -1;     // the caller's side of the line
  int console = -1;  // the sysop's side of the console
  std::string callerSaw;
  std::string consoleSaw;
};

bool StartDoor(Door& door, const std::string& dir) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int lineSlave = -1;
  char lineName[256] = {};
  if (openpty(&door.line, &lineSlave, lineName, nullptr, &ws) != 0) return false;
  termios tio{};
  tcgetattr(lineSlave, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  tcsetattr(lineSlave, TCSANOW, &tio);
  int consoleSlave = -1;
  if (openpty(&door.console, &consoleSlave, nullptr, nullptr, &ws) != 0) return false;

  std::vector<std::string> envText = {"PATH=/usr/bin:/bin", "HOME=" + dir, "TERM=xterm",
                                      std::string("COM1=") + lineName};
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) envText.push_back(std::string(name) + "=" + v);
  }
  std::vector<std::string> argText = {QUILLORY_BINARY, "door.cfg"};
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  door.pid = fork();
  if (door.pid < 0) return false;
  if (door.pid == 0) {
    setsid();
    ioctl(consoleSlave, TIOCSCTTY, 0);
    dup2(consoleSlave, 0);
    dup2(consoleSlave, 1);
    dup2(consoleSlave, 2);
    CloseInheritedFds();
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(lineSlave);
  close(consoleSlave);
  fcntl(door.line, F_SETFL, fcntl(door.line, F_GETFL) | O_NONBLOCK);
  fcntl(door.console, F_SETFL, fcntl(door.console, F_GETFL) | O_NONBLOCK);
  return true;
}

// Reads what the door sent on both sides for up to `seconds`, answering the
// cursor-position query as an ANSI terminal would. Returns true when
// anything came.
bool Pump(Door& door, double seconds) {
  bool any = false;
  auto start = Clock::now();
  do {
    pollfd fds[2] = {{door.line, POLLIN, 0}, {door.console, POLLIN, 0}};
    double left = seconds - SecondsSince(start);
    int ms = left > 0 ? static_cast<int>(left * 1000) : 0;
    if (poll(fds, 2, ms) <= 0) break;
    char buf[4096];
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(door.line, buf, sizeof buf);
      if (n > 0) {
        any = true;
        door.callerSaw.append(buf, static_cast<size_t>(n));
        size_t q;
        while ((q = door.callerSaw.find("\x1b[6n")) != std::string::npos) {
          door.callerSaw.replace(q, 4, "<query>");
          const char reply[] = "\x1b[1;1R";
          if (write(door.line, reply, sizeof reply - 1) < 0) break;
        }
      }
    }
    if (fds[1].revents & POLLIN) {
      ssize_t n = read(door.console, buf, sizeof buf);
      if (n > 0) {
        any = true;
        door.consoleSaw.append(buf, static_cast<size_t>(n));
        if (door.consoleSaw.size() > 8192) door.consoleSaw.erase(0, door.consoleSaw.size() - 8192);
      }
    }
    if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) {
      if (CpuTicks(door.pid) < 0) break;
    }
  } while (SecondsSince(start) < seconds);
  return any;
}

bool Alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

void Stop(Door& door) {
  // The caller hangs up: the door ends on its own through carrier loss.
  if (door.line >= 0) close(door.line);
  door.line = -1;
  for (int i = 0; i < 100 && door.pid > 0 && Alive(door.pid); ++i) {
    char buf[4096];
    while (read(door.console, buf, sizeof buf) > 0) {
    }
    usleep(50000);
  }
  if (door.pid > 0 && Alive(door.pid)) {
    kill(door.pid, SIGKILL);
    waitpid(door.pid, nullptr, 0);
  }
  if (door.console >= 0) close(door.console);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  double window = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (window < 20.0) window = 20.0;

  std::string tmpl = (std::filesystem::temp_directory_path() / "quillory-idle-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string dir = tmpl;
  WriteCrLf(dir + "/door.cfg", {dir + "/DOOR.SYS", "Idle Bench BBS", "Bench", "Sysop"});
  WriteCrLf(dir + "/DOOR.SYS", {"COM1:",       "38400",
                                "8",           "1",
                                "38400",       "Y",
                                "N",           "N",
                                "N",           "IDLE CALLER",
                                "Nowhere, NV", "555-0100",
                                "555-0101",    "PASS",
                                "20",          "3",
                                "12-20-26",    "3600",
                                "60",          "GR",
                                "24",          "N",
                                "1",           "1",
                                "12-31-27",    "7",
                                "Z",           "0",
                                "0",           "0",
                                "1000",        "01-01-80",
                                "C:\\BBS",     "C:\\BBS\\GEN",
                                "Bench Sysop", "Idler",
                                "00:00",       "Y",
                                "N",           "Y",
                                "7",           "0",
                                "12-19-26",    "09:55",
                                "20:15",       "10",
                                "0",           "0",
                                "0",           "Sits and waits",
                                "0",           "0"});

  Door door;
  if (!StartDoor(door, dir)) {
    std::perror("starting the door");
    return 2;
  }

  // Up to 60 seconds for start-up (ANSI detection waits for its answer);
  // the door is at its prompt once it has been quiet for 3 seconds.
  auto settleStart = Clock::now();
  bool sawOutput = false;
  for (;;) {
    bool any = Pump(door, 3.0);
    sawOutput = sawOutput || any;
    if (!Alive(door.pid)) {
      std::ifstream log(dir + "/LINTEL.ERR");
      std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      std::fprintf(stderr,
                   "the door ended during start-up\ncaller saw: %s\nconsole saw: %s\nLINTEL.ERR: %s\n",
                   door.callerSaw.c_str(), door.consoleSaw.c_str(), logText.c_str());
      return 2;
    }
    if (sawOutput && !any) break;
    if (SecondsSince(settleStart) > 60) {
      std::fprintf(stderr, "the door never went quiet\n");
      Stop(door);
      return 2;
    }
  }

  const size_t bytesBeforeWindow = door.callerSaw.size();
  pid_t floor = fork();
  if (floor == 0) {
    CloseInheritedFds();
    std::string secs = std::to_string(static_cast<int>(window) + 5);
    execl("/bin/sleep", "sleep", secs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (floor < 0) {
    std::perror("fork");
    Stop(door);
    return 2;
  }
  usleep(100000);

  const long doorStart = CpuTicks(door.pid);
  const long floorStart = CpuTicks(floor);
  const auto wallStart = Clock::now();
  Pump(door, window);
  const double wall = SecondsSince(wallStart);
  const long doorEnd = CpuTicks(door.pid);
  const long floorEnd = CpuTicks(floor);

  kill(floor, SIGTERM);
  waitpid(floor, nullptr, 0);
  const bool doorAlive = Alive(door.pid);
  Stop(door);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  if (doorStart < 0 || doorEnd < 0 || floorStart < 0 || floorEnd < 0 || !doorAlive) {
    std::fprintf(stderr, "could not measure: the door or the floor process was gone before the end\n");
    return 2;
  }
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double doorCpu = static_cast<double>(doorEnd - doorStart) * tick;
  const double floorCpu = static_cast<double>(floorEnd - floorStart) * tick;
  const double share = 100.0 * doorCpu / wall;
  std::printf(
      "caller got before idling: %zu bytes (%s)\n", bytesBeforeWindow,
      door.callerSaw.find("<query>") != std::string::npos ? "cursor query answered" : "no cursor query");
  std::printf("wall seconds:            %.2f\n", wall);
  std::printf("door CPU seconds:        %.3f (%.3f%% of one core, goal below 0.5%%)\n", doorCpu, share);
  std::printf("floor (sleep) CPU:       %.3f\n", floorCpu);
  // The floor is usually below one clock tick; a tick stands in for it then.
  const double floorForRatio = floorCpu > 0 ? floorCpu : tick;
  std::printf("door / floor:            %.1f%s\n", doorCpu / floorForRatio,
              floorCpu > 0 ? "" : " (floor below one clock tick, one tick used)");
  std::printf("%s\n", share < 0.5 ? "goal met" : "goal NOT met");
  return 0;
}
