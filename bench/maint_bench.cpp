// MAINT (the pack of qly.dat) on 100,000 profiles, one in ten marked
// deleted, against `cp` of the same file in the same run, each the best of
// three. The pack also flushes its file to disk before it renames it over
// the old one, which `cp` does not; `cp` followed by `sync` of the copy, and
// that followed by `mv` of the copy over qly.dat (the old file's blocks are
// freed then, as after a pack), are printed beside it for those shares, and
// the pack's own processor time for the part that is the door's. The goal is
// within 2x of cp. Prints the figures; exits non-zero only when it could not
// measure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kProfiles = 100000;

[[noreturn]] void Stop(const char* what) {
  std::fprintf(stderr, "maint_bench: %s\n", what);
  std::exit(1);
}

std::vector<uint8_t> Gallery() {
  std::vector<uint8_t> all;
  all.reserve(ProfileRecord::Size * kProfiles);
  ProfileRecord p;
  p.Location = "SPRINGFIELD, IL";
  p.PictureFile = "NONE";
  for (auto& line : p.About) line = "A member of a very large gallery, here to be packed.";
  for (int i = 0; i < kProfiles; ++i) {
    p.Alias = i % 10 == 0 ? "DELETE" : "MEMBER" + std::to_string(i);
    p.UserName = i % 10 == 0 ? "DELETE" : "MEMBER NUMBER " + std::to_string(i);
    auto b = p.Encode();
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    Stop("cannot write the gallery");
  }
}

struct Timing {
  double seconds = 1e9;
  double user = 0, system = 0;  // processor time of the run
};

// One run of argv, from fork to exit.
Timing Run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Stop("cannot fork");
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Stop(("failed: " + argv[0]).c_str());
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {std::chrono::duration<double>(Clock::now() - start).count(), seconds(usage.ru_utime),
          seconds(usage.ru_stime)};
}

// The faster of two timings.
void Best(Timing& best, const Timing& t) {
  if (t.seconds < best.seconds) best = t;
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("quillory-maint-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::vector<uint8_t> gallery = Gallery();

  Timing pack, copy, copySync, copySyncMove;
  for (int run = 0; run < 3; ++run) {
    Write("qly.dat", gallery);
    Best(copy, Run({"cp", "qly.dat", "copy.dat"}));
    fs::remove("copy.dat");
    Best(copySync, Run({"sh", "-c", "cp qly.dat copy.dat && sync copy.dat"}));
    fs::remove("copy.dat");
    Best(copySyncMove, Run({"sh", "-c", "cp qly.dat copy.dat && sync copy.dat && mv copy.dat qly.dat"}));
    Best(pack, Run({QUILLORY_BINARY, "MAINT"}));
    if (fs::file_size("qly.dat") != gallery.size() / 10 * 9)
      Stop("the pack left the wrong number of records");
  }
  std::printf("MAINT on %d profiles (%.1f MB): %.3f s\n", kProfiles,
              static_cast<double>(gallery.size()) / 1e6, pack.seconds);
  // The pack makes its new file durable before it takes the old one's
  // place, so its floor is a copy made as durable.
  std::printf("cp of the same file:            %.3f s  -> MAINT is %.2fx\n", copy.seconds,
              pack.seconds / copy.seconds);
  std::printf("cp and sync of the copy:        %.3f s  -> MAINT is %.2fx (goal: within 2x)\n",
              copySync.seconds, pack.seconds / copySync.seconds);
  std::printf("cp, sync, mv over qly.dat:      %.3f s  -> MAINT is %.2fx\n", copySyncMove.seconds,
              pack.seconds / copySyncMove.seconds);
  std::printf("MAINT's processor time:         %.3f s in the door, %.3f s in the kernel for it\n", pack.user,
              pack.system);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
