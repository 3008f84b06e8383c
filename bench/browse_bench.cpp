// Browsing a large gallery. With 10 and with 100,000 profiles in qly.dat it
// measures, in process on the door's own output path (a caller's line that
// keeps what is sent, and the local console model):
//   - N at the record card of Scan Profiles: from the key to the next card
//     drawn over template.ans with its prompt waiting (the middle of the file
//     for the large one);
//   - a QuickScan page: from the key that asks for it to its More or Quit
//     prompt (or, for 10 profiles, from the start of the scan to its end),
//     and, for the large file, a page deep into it.
// The 10-profile figures are the floor: with 100,000 profiles each must take
// no longer, since only the records shown are read. Prints the figures;
// exits non-zero only when it could not measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/browse.h"
#include "door/door.h"
#include "serial/serial.h"
#include "tests/support/caller/caller.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The caller's line: the keys typed ahead, and the moment each one was taken.
class TimedLine : public FakeLine {
 public:
  int Read() override {
    taken.push_back(Clock::now());
    return FakeLine::Read();
  }
  // What is sent is not kept: thousands of cards would pile up.
  bool Write(std::string_view) override { return true; }
  std::vector<Clock::time_point> taken;
};

std::shared_ptr<TimedLine> TheLine;

void WriteProfiles(int count) {
  std::ofstream out("qly.dat", std::ios::binary | std::ios::trunc);
  ProfileRecord p;
  p.Location = "SPRINGFIELD, IL";
  p.Hair = "BROWN";
  p.Eyes = "BLUE";
  p.PictureFile = "NONE";
  for (auto& line : p.About) line = "A member of a very large gallery, here to be paged through.";
  for (int i = 1; i <= count; ++i) {
    p.Alias = "MEMBER" + std::to_string(i);
    p.UserName = "MEMBER NUMBER " + std::to_string(i);
    p.DateEntered = 2460000 + i % 1000;
    auto b = p.Encode();
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
}

// A caller on the line, as the door's start leaves one.
void StartSession() {
  ResetDoor();
  ResetApp();
  TheLine = std::make_shared<TimedLine>();
  SetLineOpener([](int, bool, int16_t&) -> std::shared_ptr<Line> { return TheLine; });
  StartRemoteCaller();
}

// Runs an operation on typed-ahead keys; returns the moments the keys were
// taken, or nothing when the operation did not come back.
std::vector<Clock::time_point> Run(void (*operation)(), const std::string& keys) {
  StartSession();
  TheLine->Type(keys);
  try {
    WithApplicationTrap(operation);
  } catch (const platform::ProgramEnd&) {
    return {};
  }
  if (!TheLine->incoming.empty()) return {};
  return TheLine->taken;
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The time of one N: the gaps between taking successive N keys (each gap
// holds the record read, the card and the prompt), best median of five runs.
double NextCardMs(int count) {
  int start = count > 10 ? count / 2 : 1;
  const int presses = 8;
  std::string keys = std::to_string(start) + "\r" + std::string(presses, 'N') + "Q";
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto taken = Run(ScanProfiles, keys);
    if (taken.size() != keys.size()) return -1;
    size_t firstN = keys.find('N');
    std::vector<double> gaps;
    for (size_t i = firstN; i + 1 < taken.size(); ++i) gaps.push_back(Ms(taken[i], taken[i + 1]));
    best = std::min(best, Median(gaps));
  }
  return best;
}

struct PageTimes {
  double first = -1;  // from the start of the scan to its first prompt
  double deep = -1;   // a page far into the file: More to the next prompt
};

PageTimes QuickScanMs(int count) {
  PageTimes best{1e9, 1e9};
  // 10 profiles: one page and the wait for Enter. 100,000: 200 pages, Q.
  std::string keys = count <= 12 ? "\r" : std::string(200, 'M') + "Q";
  for (int run = 0; run < 5; ++run) {
    auto begin = Clock::now();
    auto taken = Run(QuickScan, keys);
    if (taken.empty()) return {};
    best.first = std::min(best.first, Ms(begin, taken[0]));
    if (taken.size() > 150) {
      std::vector<double> gaps;
      for (size_t i = 100; i + 1 < taken.size(); ++i) gaps.push_back(Ms(taken[i], taken[i + 1]));
      best.deep = std::min(best.deep, Median(gaps));
    }
  }
  if (best.deep > 1e8) best.deep = -1;
  return best;
}

const char* Verdict(double value, double floor) { return value <= floor * 1.25 ? "no longer" : "LONGER"; }

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "quillory-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const int counts[2] = {10, 100000};
  for (int count : counts) {
    std::string dir = tmpl + "/" + std::to_string(count);
    fs::create_directory(dir);
    fs::copy_file(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/template.ans", dir + "/template.ans");
    fs::current_path(dir);
    WriteProfiles(count);
  }

  struct Figures {
    double next = 1e9;
    PageTimes page{1e9, 1e9};
  };
  // Rounds taken in turn, best of each, so that neither size gets the
  // warm-up to itself.
  Figures all[2];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      fs::current_path(tmpl + "/" + std::to_string(counts[i]));
      double next = NextCardMs(counts[i]);
      PageTimes page = QuickScanMs(counts[i]);
      auto keep = [](double& best, double v) { best = v < 0 || best < 0 ? -1 : std::min(best, v); };
      keep(all[i].next, next);
      keep(all[i].page.first, page.first);
      if (counts[i] > 12) keep(all[i].page.deep, page.deep);
    }
  }
  fs::current_path("/");
  fs::remove_all(tmpl);

  const Figures& small = all[0];
  const Figures& large = all[1];
  if (small.next < 0 || large.next < 0 || small.page.first < 0 || large.page.first < 0 ||
      large.page.deep < 0) {
    std::fprintf(stderr, "browse_bench: a run did not come back as expected\n");
    return 1;
  }
  // A page of the small file holds 10 lines, one of the large file 12:
  // pages are also compared per line.
  double smallLine = small.page.first / 10, largeLine = large.page.first / 12,
         deepLine = large.page.deep / 12;
  std::printf("                                 10 profiles   100,000 profiles\n");
  std::printf("N at the card                   %9.3f ms   %9.3f ms  %5.2fx  %s\n", small.next, large.next,
              large.next / small.next, Verdict(large.next, small.next));
  std::printf("QuickScan first page            %9.3f ms   %9.3f ms  (10 and 12 lines)\n", small.page.first,
              large.page.first);
  std::printf("  per line                      %9.3f ms   %9.3f ms  %5.2fx  %s\n", smallLine, largeLine,
              largeLine / smallLine, Verdict(largeLine, smallLine));
  std::printf("QuickScan page 100, per line                   %9.3f ms  %5.2fx  %s\n", deepLine,
              deepLine / smallLine, Verdict(deepLine, smallLine));
  return 0;
}
