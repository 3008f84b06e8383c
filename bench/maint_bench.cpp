// MAINT (the pack of qly.dat) on 100,000 profiles, one in ten marked
// deleted, against `cp` of the same file in the same run, each the best of
// three. The pack also flushes its file to disk before it renames it, which
// `cp` does not; `cp` followed by `sync` of the copy is printed beside it for
// that share. The goal is within 2x of cp. Prints the figures; exits
// non-zero only when it could not measure.
#include <fcntl.h>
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

// Seconds one run of argv takes, from fork to exit.
double Run(std::vector<std::string> argv) {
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
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Stop(("failed: " + argv[0]).c_str());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("quillory-maint-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::vector<uint8_t> gallery = Gallery();

  double pack = 1e9, copy = 1e9, copySync = 1e9;
  for (int run = 0; run < 3; ++run) {
    Write("qly.dat", gallery);
    copy = std::min(copy, Run({"cp", "qly.dat", "copy.dat"}));
    fs::remove("copy.dat");
    copySync = std::min(copySync, Run({"sh", "-c", "cp qly.dat copy.dat && sync copy.dat"}));
    fs::remove("copy.dat");
    pack = std::min(pack, Run({QUILLORY_BINARY, "MAINT"}));
    if (fs::file_size("qly.dat") != gallery.size() / 10 * 9)
      Stop("the pack left the wrong number of records");
  }
  std::printf("MAINT on %d profiles (%.1f MB): %.3f s\n", kProfiles,
              static_cast<double>(gallery.size()) / 1e6, pack);
  std::printf("cp of the same file:            %.3f s  -> MAINT is %.2fx cp (goal: within 2x)\n", copy,
              pack / copy);
  std::printf("cp and sync of the copy:        %.3f s  -> MAINT is %.2fx\n", copySync, pack / copySync);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
