// How the door copes with a large gallery. With 10,000 and 100,000 profiles
// in qly.dat it measures, each against reading the same file with `cat` in
// the same run:
//   - FindOwnProfile for a caller who has no profile (a scan of every record);
//   - the real quillory binary started in local mode on a pseudo-terminal,
//     from exec to the drawn main menu, against cat writing the bytes the
//     door drew up to its menu to the same terminal (medians of 31 starts
//     each, taking turns; the goal is within 1.5x);
//   - menu choice 2 in that binary (a walk over every record, deleting the
//     caller's own profiles spread through it) until the menu is back, and
//     that none of them is left;
// and the binary's peak memory, which must not grow with the file.
// The goal is within 2x of cat. Prints the figures; exits non-zero only when
// it could not measure.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "bench/bench.h"
#include "dropfile/dropfile.h"
#include "tests/e2e/harness.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One profile in this many is the local caller's (the sysop's).
constexpr int OwnEvery = 10000;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void WriteProfiles(const std::string& path, int count) {
  std::vector<uint8_t> all;
  all.reserve(ProfileRecord::Size * static_cast<size_t>(count));
  ProfileRecord p;
  p.Location = "SPRINGFIELD, IL";
  p.Hair = "BROWN";
  p.PictureFile = "NONE";
  for (auto& line : p.About) line = "A member of a very large gallery, here to be scanned past.";
  for (int i = 0; i < count; ++i) {
    p.Alias = "MEMBER" + std::to_string(i);
    p.UserName = "MEMBER NUMBER " + std::to_string(i);
    // The local caller's own profiles, spread through the file, for menu
    // choice 2 to delete.
    if (i % OwnEvery == OwnEvery / 2) p.UserName = "SysOp";
    p.DateEntered = 2460000 + i % 1000;
    auto b = p.Encode();
    all.insert(all.end(), b.begin(), b.end());
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(all.data(), 1, all.size(), f) != all.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "profiles_bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Best of three runs of `cat qly.dat > /dev/null`.
std::optional<double> CatSeconds() {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execlp("cat", "cat", "qly.dat", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    best = std::min(best, Seconds(start));
  }
  return best;
}

double FindSeconds() {
  Session.UserName = "NOBODY WITH A PROFILE";
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    OpenDataFile(DataFile::Profiles);
    FindOwnProfile();
    CloseDataFile();
    best = std::min(best, Seconds(start));
  }
  if (FoundFlag != "F") {
    std::fprintf(stderr, "profiles_bench: the look-up found a profile it should not have\n");
    std::exit(1);
  }
  return best;
}

// The caller's profiles still in qly.dat.
int OwnProfilesLeft() {
  Session.UserName = "SysOp";
  int left = 0;
  OpenDataFile(DataFile::Profiles);
  for (int32_t next = 1;; next = RecordNumber + 1) {
    FindOwnProfileFrom(next);
    if (FoundFlag != "T") break;
    ++left;
  }
  CloseDataFile();
  return left;
}

struct DoorRun {
  double listing = 0;   // key 2 to the question over the caller's profiles
  double deletion = 0;  // Yes to the notice that they were deleted
  long peakKb = 0;
};

// Seconds from starting cat of the bytes on the sysop's terminal, as the
// local door is started, to all of them having been drawn there.
std::optional<double> MenuCatSeconds(const std::string& bytes) {
  e2e::WriteBytes("menu.bin", bytes);
  e2e::DoorProcess cat;
  cat.UseProgram("/bin/sh");
  auto start = Clock::now();
  cat.Start(fs::current_path().string(), {"-c", "exec cat menu.bin"}, {}, e2e::LineKind::Pty);
  if (!cat.WaitUntil([&] { return cat.Sysop().Transcript().size() >= bytes.size(); }, 30))
    return std::nullopt;
  return Seconds(start);
}

// Pumps the door until `marker` stands in the sysop console's transcript
// after `from`, with the status line behind it complete (and done() holds),
// or the time runs out; `from` moves past it.
bool WaitFor(
    e2e::DoorProcess& door, size_t& from, const std::string& marker, double timeout,
    const std::function<bool()>& done = [] { return true; }) {
  return door.WaitUntil(
      [&] {
        const std::string& screen = door.Sysop().Transcript();
        size_t at = screen.find(marker, from);
        if (at == std::string::npos) return false;
        size_t time = screen.find("Time :", at);
        if (time == std::string::npos || screen.size() < time + 15 || !done()) return false;
        from = time + 15;
        return true;
      },
      timeout);
}

long PeakKb(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb;
}

// Bytes the process has read so far, -1 when that cannot be seen.
long ReadBytes(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long bytes = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "rchar: %ld", &bytes) == 1) break;
  std::fclose(f);
  return bytes;
}

std::optional<DoorRun> RunDoor(long fileBytes) {
  e2e::DoorProcess door;
  door.Start(fs::current_path().string(), {"LOCAL"}, {}, e2e::LineKind::Pty);
  DoorRun run;
  size_t from = 0;
  bool ok = WaitFor(door, from, "Quit to BBS", 30);
  if (ok) {
    // The door sends nothing while it works through the file; the menu that
    // follows counts only once it has read the whole file.
    from = door.Sysop().Transcript().size();
    long before = ReadBytes(door.Pid());
    auto key = Clock::now();
    door.SysopType("2");
    // The walk over the whole file ends in the question over the caller's
    // profiles; Yes walks again to mark them.
    // (On the sysop's screen: only the cells that change are painted, so a
    // text need not come whole in what is sent.)
    auto shown = [&](const char* text) { return door.Sysop().Shows(text); };
    ok =
        before >= 0 &&
        door.WaitUntil([&] { return shown("Delete th") && ReadBytes(door.Pid()) - before >= fileBytes; }, 60);
    run.listing = Seconds(key);
    key = Clock::now();
    door.SysopType("Y");
    ok = ok && door.WaitUntil([&] { return shown("been Deleted."); }, 60);
    run.deletion = Seconds(key);
    door.SysopType("\r");
    // Only the cells that change are painted again: the menu is back when
    // the sysop's screen shows it.
    ok = ok && door.WaitUntil([&] { return door.Sysop().Shows("Quit to BBS"); }, 30);
  }
  // The peak of the door's own memory (its figure starts afresh at exec, so
  // nothing of this process is counted), read while it still runs.
  if (ok) run.peakKb = PeakKb(door.Pid());
  ok = ok && run.peakKb > 0;
  door.SysopType("6");
  if (door.WaitExit(10) != 0 || !ok) return std::nullopt;
  return run;
}

constexpr int LocalStarts = 31;

// The local start-up: the median of many starts, against cat of the bytes
// the first one drew, in turns so that both meet the same load.
struct StartUp {
  double door = 0, cat = 0;
  size_t bytes = 0;
};
std::optional<StartUp> LocalStartUp() {
  std::vector<double> door, cat;
  std::string bytes;
  for (int run = 0; run < LocalStarts; ++run) {
    e2e::DoorProcess d;
    auto start = Clock::now();
    d.Start(fs::current_path().string(), {"LOCAL"}, {}, e2e::LineKind::Pty);
    size_t from = 0;
    if (!WaitFor(d, from, "Quit to BBS", 30)) return std::nullopt;
    door.push_back(Seconds(start));
    if (run == 0) bytes = d.Sysop().Transcript().substr(0, from);
    d.SysopType("6");
    if (d.WaitExit(10) != 0) return std::nullopt;
    std::optional<double> c = MenuCatSeconds(bytes);
    if (!c) return std::nullopt;
    cat.push_back(*c);
  }
  return StartUp{bench::Percentile(door, 50), bench::Percentile(cat, 50), bytes.size()};
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "quillory-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  fs::current_path(tmpl);
  int failures = 0;
  std::vector<long> peaks;

  for (int count : {10000, 100000}) {
    fs::remove("qly.dat");
    fs::remove("qly.idx");
    WriteProfiles("qly.dat", count);
    auto cat = CatSeconds();
    if (!cat) {
      std::fprintf(stderr, "profiles_bench: cat did not run\n");
      return 1;
    }
    double find = FindSeconds();
    auto door = RunDoor(static_cast<long>(fs::file_size("qly.dat")));
    std::printf("%d profiles (%.1f MB):\n", count, static_cast<double>(fs::file_size("qly.dat")) / 1e6);
    std::printf("  cat qly.dat                %8.2f ms\n", *cat * 1e3);
    std::printf("  FindOwnProfile, no match   %8.2f ms  %5.2fx cat  %s\n", find * 1e3, find / *cat,
                find <= 2 * *cat ? "within 2x" : "OVER 2x");
    if (!door) {
      std::printf("  quillory LOCAL: could not be measured\n");
      ++failures;
      continue;
    }
    if (std::optional<StartUp> up = LocalStartUp()) {
      std::printf(
          "  quillory LOCAL to menu     %8.2f ms  %5.2fx cat of its %zu bytes (%.2f ms), medians of %d  %s\n",
          up->door * 1e3, up->door / up->cat, up->bytes, up->cat * 1e3, LocalStarts,
          up->door <= 1.5 * up->cat ? "within 1.5x" : "OVER 1.5x");
    } else {
      std::printf("  quillory LOCAL to menu: could not be measured\n");
      ++failures;
    }
    std::printf("  menu 2 to its question     %8.2f ms  %5.2fx cat  %s\n", door->listing * 1e3,
                door->listing / *cat, door->listing <= 2 * *cat ? "within 2x" : "OVER 2x");
    std::printf("  yes (delete %d own)        %8.2f ms  %5.2fx cat  %s\n", count / OwnEvery,
                door->deletion * 1e3, door->deletion / *cat,
                door->deletion <= 2 * *cat ? "within 2x" : "OVER 2x");
    if (int left = OwnProfilesLeft(); left != 0) {
      std::printf("  %d of the caller's profiles were not deleted\n", left);
      ++failures;
    }
    std::printf("  quillory peak memory       %8ld kB\n", door->peakKb);
    peaks.push_back(door->peakKb);
  }
  if (peaks.size() == 2) {
    double growth = static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]);
    std::printf("peak memory 100,000 vs 10,000 profiles: %.2fx  %s\n", growth,
                growth < 1.2 ? "does not grow with the file" : "GROWS with the file");
  }
  fs::current_path("/");
  fs::remove_all(tmpl);
  return failures == 0 ? 0 : 1;
}
