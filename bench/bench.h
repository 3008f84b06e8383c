// What the benchmarks of the caller's experience share: a scratch directory
// with a DOOR.SYS session in it, galleries of made-up profiles, the door's
// memory read from /proc, percentiles, and the one-line report of a figure
// against its floor.
//
// Every figure runs the real quillory binary through the end-to-end
// harness's door process and its floor through the same harness on the same
// kind of line (a cat, or a shell handing a file to cat), so the caller's
// side, its terminal emulator and the line cost the same in both.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace bench {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A fresh directory under the system's temporary directory, removed at the end.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("quillory-" + name + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(2);
    }
    dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// door.cfg naming dir/DOOR.SYS, and a DOOR.SYS for a caller on COM1 with a
// long allowance, so that no figure runs into the caller's time limit.
inline void WriteSession(const std::string& dir, const std::string& caller = "BENCH CALLER") {
  e2e::WriteBytes(dir + "/door.cfg", e2e::JoinCrLf({dir + "/DOOR.SYS", "Bench BBS", "Bench", "Sysop"}));
  e2e::WriteBytes(dir + "/DOOR.SYS", e2e::JoinCrLf(e2e::DoorSysLines(caller, 900)));
}

// Appends count made-up profiles to path with the sample tool.
inline void WriteProfiles(const std::string& path, int count) {
  std::string command =
      std::string("'") + QLY_SAMPLE + "' " + std::to_string(count) + " '" + path + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %d profiles to %s\n", count, path.c_str());
    std::exit(2);
  }
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A kB figure of /proc/<pid>/status ("VmHWM", "VmRSS"); -1 when unreadable.
inline long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

// Peak resident memory of a running process.
inline long PeakKb(pid_t pid) { return StatusKb(pid, "VmHWM"); }

// Memory that is the process's own, not shared with any other (its heap,
// stack, written data): Private_Clean + Private_Dirty of smaps_rollup.
inline long PrivateKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long kb = 0;
  bool any = false;
  while (std::getline(in, line)) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
      kb += std::atol(line.c_str() + line.find(':') + 1);
      any = true;
    }
  }
  return any ? kb : -1;
}

// Processor time of a process in seconds, from the scheduler's own count
// (nanoseconds; utime and stime move in whole clock ticks and miss short
// wake-ups altogether); -1 when the process is gone.
inline double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos || text.compare(close + 2, 1, "Z") == 0) return -1;
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  if (!(in >> ns)) return -1;
  return static_cast<double>(ns) / 1e9;
}

// The p-th percentile (0-100) by nearest rank.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size()) + 0.999999);
  rank = std::clamp<size_t>(rank, 1, v.size());
  return v[rank - 1];
}

// One line per figure: the door's value, the floor's, their ratio and, when
// there is a goal for the ratio, whether it is met.
inline void Figure(const std::string& name, double value, double floor, const char* unit, double goal = 0) {
  double ratio = floor > 0 ? value / floor : 0;
  std::printf("%-50s %10.3f %-3s floor %10.3f %-3s %7.2fx", name.c_str(), value, unit, floor, unit, ratio);
  if (goal > 0) std::printf("  goal <= %gx: %s", goal, ratio <= goal ? "met" : "NOT MET");
  std::printf("\n");
  std::fflush(stdout);
}

// A figure that is an amount with an absolute goal (memory, a share of a core).
inline void Amount(const std::string& name, double value, const char* unit, double floor, double goal = 0) {
  std::printf("%-50s %10.3f %-3s floor %10.3f %-3s", name.c_str(), value, unit, floor, unit);
  if (floor > 0) std::printf(" %7.2fx", value / floor);
  if (goal > 0) std::printf("  goal < %g %s: %s", goal, unit, value < goal ? "met" : "NOT MET");
  std::printf("\n");
  std::fflush(stdout);
}

// A peak-memory figure at two sizes of the gallery and how much it grew.
inline void Growth(const std::string& name, long smallKb, long largeKb) {
  std::printf("  %-42s %8ld kB -> %8ld kB  %5.2fx\n", name.c_str(), smallKb, largeKb,
              smallKb > 0 ? static_cast<double>(largeKb) / static_cast<double>(smallKb) : 0.0);
  std::fflush(stdout);
}

// Pumps the door until text is in the caller's transcript at or after
// `from`; `from` then moves past it. Searching on from the last find keeps
// long sessions (thousands of pages) linear.
inline bool WaitForText(e2e::DoorProcess& door, std::string_view text, size_t& from, double seconds) {
  auto found = [&] {
    const std::string& t = door.Caller().Transcript();
    size_t at = t.find(text, from);
    if (at == std::string::npos) return false;
    from = at + text.size();
    return true;
  };
  return door.WaitUntil(found, seconds) || found();
}

// The main menu is drawn once its status row shows the time (hh:mm:ss).
inline bool WaitForMenu(e2e::DoorProcess& door, size_t& from, double seconds) {
  if (!WaitForText(door, "Time :", from, seconds)) return false;
  auto clock = [&] {
    const std::string& t = door.Caller().Transcript();
    for (size_t at = from; at + 8 <= t.size(); ++at) {
      const char* c = t.data() + at;
      auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
      if (digit(c[0]) && digit(c[1]) && c[2] == ':' && digit(c[3]) && digit(c[4]) && c[5] == ':' &&
          digit(c[6]) && digit(c[7])) {
        from = at + 8;
        return true;
      }
    }
    return false;
  };
  return door.WaitUntil(clock, seconds) || clock();
}

// Seconds from starting cat of file in dir onto a pseudo-terminal line to
// its size bytes having been read on the caller's side, drained raw (no
// terminal emulator reads them).
inline double RawCatSeconds(const std::string& dir, const std::string& file, size_t size) {
  e2e::DoorProcess cat;
  cat.UseProgram("/bin/sh");
  cat.rawCaller = true;
  double start = Now();
  cat.Start(dir, {"-c", "exec cat '" + file + "' >\"$COM1\""}, {}, e2e::LineKind::Pty);
  if (!cat.WaitUntil([&] { return cat.Caller().Transcript().size() >= size; }, 300)) {
    std::fprintf(stderr, "could not measure: cat did not send %s\n", file.c_str());
    std::exit(2);
  }
  return Now() - start;
}

// The median of bare round trips on a pseudo-terminal line: a key from the
// caller's side read by cat on the door's side and sent back, drained raw.
// What any program that answers a key costs at the least.
inline double RoundTripSeconds(const std::string& dir, int trips = 200) {
  e2e::DoorProcess echo;
  echo.UseProgram("/bin/sh");
  echo.rawCaller = true;
  echo.Start(dir, {"-c", "stty raw -echo <\"$COM1\" && exec cat <\"$COM1\" >\"$COM1\""}, {},
             e2e::LineKind::Pty);
  size_t seen = 0;
  auto back = [&] { return echo.Caller().Transcript().size() > seen; };
  // Until cat is there and the line is raw: a key comes back.
  for (int tries = 0; tries < 100; ++tries) {
    echo.Type("x");
    if (echo.WaitUntil(back, 0.1)) break;
  }
  echo.WaitUntil([] { return false; }, 0.1);
  const size_t before = echo.Caller().Transcript().size();
  std::vector<double> times;
  for (int i = 0; i < trips; ++i) {
    seen = echo.Caller().Transcript().size();
    double start = Now();
    echo.Type("k");
    if (!echo.WaitUntil(back, 5)) {
      std::fprintf(stderr, "could not measure: no bare round trip\n");
      std::exit(2);
    }
    times.push_back(Now() - start);
  }
  // One byte back a key, from cat: a line that echoed by itself would make
  // the floor too low.
  echo.WaitUntil([] { return false; }, 0.1);
  if (echo.Caller().Transcript().size() != before + static_cast<size_t>(trips)) {
    std::fprintf(stderr, "could not measure: the bare round trip's line echoes by itself\n");
    std::exit(2);
  }
  echo.HangUp();
  return Percentile(times, 50);
}

// Runs a command in dir to its end, on no terminal (standard input and
// output /dev/null); false when it failed. peakKb receives its peak memory.
inline bool Run(const std::vector<std::string>& argv, const std::string& dir, long* peakKb = nullptr) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Says why a run could not be measured and ends the benchmark.
[[noreturn]] inline void CouldNotMeasure(const std::string& what, e2e::DoorProcess* door = nullptr) {
  std::fprintf(stderr, "could not measure: %s\n", what.c_str());
  if (door != nullptr) {
    std::fprintf(stderr, "the door %s; caller screen:\n%s", door->State().c_str(),
                 door->Caller().Dump().c_str());
  }
  std::exit(2);
}

}  // namespace bench
