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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

// Pumps the door for `seconds`; true when anything came from it.
bool Pump(e2e::DoorProcess& door, double seconds) {
  size_t before = door.Caller().Transcript().size() + door.Sysop().Transcript().size();
  door.WaitUntil([] { return false; }, seconds);
  return door.Caller().Transcript().size() + door.Sysop().Transcript().size() != before;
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
  e2e::WriteBytes(dir + "/door.cfg", e2e::JoinCrLf({dir + "/DOOR.SYS", "Idle Bench BBS", "Bench", "Sysop"}));
  e2e::WriteBytes(dir + "/DOOR.SYS", e2e::JoinCrLf(e2e::DoorSysLines("IDLE CALLER", 60)));

  // The caller's side is a terminal emulator: it answers the door's
  // cursor-position query.
  e2e::DoorProcess door;
  door.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);

  // Up to 60 seconds for start-up (ANSI detection waits for its answer);
  // the door is at its prompt once it has been quiet for 3 seconds.
  auto settleStart = Clock::now();
  bool sawOutput = false;
  for (;;) {
    bool any = Pump(door, 3.0);
    sawOutput = sawOutput || any;
    if (door.Exited()) {
      std::fprintf(stderr, "the door ended during start-up (%s)\ncaller saw:\n%s\nLINTEL.ERR: %s\n",
                   door.State().c_str(), door.Caller().Dump().c_str(),
                   e2e::ReadBytes(dir + "/LINTEL.ERR").c_str());
      return 2;
    }
    if (sawOutput && !any) break;
    if (SecondsSince(settleStart) > 60) {
      std::fprintf(stderr, "the door never went quiet\n");
      return 2;
    }
  }

  const size_t bytesBeforeWindow = door.Caller().Transcript().size();
  pid_t floor = fork();
  if (floor == 0) {
    CloseInheritedFds();
    std::string secs = std::to_string(static_cast<int>(window) + 5);
    execl("/bin/sleep", "sleep", secs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (floor < 0) {
    std::perror("fork");
    return 2;
  }
  usleep(100000);

  const long doorStart = CpuTicks(door.Pid());
  const long floorStart = CpuTicks(floor);
  const auto wallStart = Clock::now();
  Pump(door, window);
  const double wall = SecondsSince(wallStart);
  const long doorEnd = CpuTicks(door.Pid());
  const long floorEnd = CpuTicks(floor);

  kill(floor, SIGTERM);
  waitpid(floor, nullptr, 0);
  const bool doorAlive = !door.Exited();
  // The caller hangs up: the door ends on its own through carrier loss.
  door.HangUp();
  door.WaitExit(10);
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
  std::printf("caller got before idling: %zu bytes (%s)\n", bytesBeforeWindow,
              door.Caller().Transcript().find("\x1b[6n") != std::string::npos ? "cursor query answered"
                                                                              : "no cursor query");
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
