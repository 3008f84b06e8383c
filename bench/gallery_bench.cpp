// A large gallery as a caller meets it, with 10,000 and with 100,000
// profiles in qly.dat, the caller on a pseudo-terminal named to the door as
// COM1 (the sysop's console on a second one), from a DOOR.SYS:
//   - start-up to the drawn main menu, against cat writing the bytes the
//     door sent up to its menu to the same line;
//   - QuickScan paged to the end (M sent as each More prompt is drawn), and
//     N through 1,000 record cards, each against cat writing the bytes the
//     door sent for them to the same line plus one bare round trip (a key
//     read and answered by cat) for each page or card; both sides drained
//     raw, so that no terminal emulator's speed is in either;
//   - MAINT's pack against cp of the file followed by sync (the pack makes
//     its file durable);
// with the door's peak memory in each and how much it grows from 10,000 to
// 100,000 profiles (the gallery is read a record at a time: it should not).
//
//   gallery_bench [--small]      (--small: 2,000 and 20,000 profiles)
//
// Exits non-zero only when it could not measure.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

constexpr size_t RecordSize = 766;

// Resets the peak-memory mark of a process to what it holds now, so that the
// next reading is the peak of the next figure alone.
void ResetPeak(pid_t pid) {
  int fd = open(("/proc/" + std::to_string(pid) + "/clear_refs").c_str(), O_WRONLY);
  if (fd < 0) return;
  if (write(fd, "5", 1) != 1) {
    // An older kernel: the peaks then run on from one figure to the next.
  }
  close(fd);
}

struct Figures {
  double startUp = 0, startUpFloor = 0;
  long startUpPeak = 0;
  double scan = 0, scanFloor = 0;
  long scanPeak = 0;
  int pages = 0;
  size_t scanBytes = 0, cardBytes = 0;
  double roundTrip = 0;
  double cards = 0, cardsFloor = 0;
  long cardsPeak = 0;
  double pack = -1, packFloor = 0;  // pack < 0: MAINT did not pack
  long packPeak = 0;
};

// Seconds of one run of argv in dir, on no terminal, and its peak memory.
// A child's peak counts the memory this process held when it forked, so
// what the heap keeps free goes back first.
double Timed(const std::vector<std::string>& argv, const std::string& dir, long& peakKb) {
  malloc_trim(0);
  double start = bench::Now();
  if (!bench::Run(argv, dir, &peakKb)) bench::CouldNotMeasure(argv[0] + " failed");
  return bench::Now() - start;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Seconds from starting `program` to the bytes it sends reaching `size` on
// the caller's side.
double CatSeconds(const std::string& dir, const std::string& file, size_t size) {
  e2e::DoorProcess cat;
  cat.UseProgram("/bin/sh");
  double start = bench::Now();
  cat.Start(dir, {"-c", "exec cat '" + file + "' >\"$COM1\""}, {}, e2e::LineKind::Pty);
  if (!cat.WaitUntil([&] { return cat.Caller().Transcript().size() >= size; }, 120))
    bench::CouldNotMeasure("cat did not send " + file, &cat);
  return bench::Now() - start;
}

Figures Measure(const std::string& dir, int count) {
  Figures f;
  // MAINT (nothing deleted: every record is copied) against cp of the file,
  // first: a child's peak memory counts what this process held when it
  // forked, so it is measured while the benchmark holds little.
  long cpPeak = 0;
  f.packFloor = Timed({"sh", "-c", "cp qly.dat copy.dat && sync copy.dat"}, dir, cpPeak);
  const ino_t before = Inode(dir + "/qly.dat");
  const double pack = Timed({QUILLORY_BINARY, "MAINT"}, dir, f.packPeak);
  // A pack puts a new file in the place of the old one.
  if (Inode(dir + "/qly.dat") != before &&
      std::filesystem::file_size(dir + "/qly.dat") == RecordSize * static_cast<size_t>(count))
    f.pack = pack;
  const int runs = 5;
  std::vector<double> door, floor;
  std::string menuBytes;
  for (int run = 0; run < runs; ++run) {
    e2e::DoorProcess d;
    double start = bench::Now();
    d.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
    size_t from = 0;
    if (!bench::WaitForMenu(d, from, 30)) bench::CouldNotMeasure("no main menu", &d);
    door.push_back(bench::Now() - start);
    f.startUpPeak = std::max(f.startUpPeak, bench::PeakKb(d.Pid()));
    menuBytes = d.Caller().Transcript().substr(0, from);
    d.HangUp();
    d.WaitExit(30);
    if (run == 0) e2e::WriteBytes(dir + "/menu.bin", menuBytes);
    floor.push_back(CatSeconds(dir, "menu.bin", menuBytes.size()));
  }
  f.startUp = bench::Percentile(door, 50);
  f.startUpFloor = bench::Percentile(floor, 50);

  // QuickScan to the end, then N through 1,000 cards, in one call.
  e2e::DoorProcess d;
  d.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
  size_t from = 0;
  if (!bench::WaitForMenu(d, from, 30)) bench::CouldNotMeasure("no main menu", &d);
  // From here the caller's side drains the line raw, as the floors do, and
  // the sysop's console is drained raw too: what the door paints on it is
  // the door's work, what an emulator makes of it is not.
  d.rawCaller = true;
  d.rawSysop = true;
  ResetPeak(d.Pid());
  const size_t scanFrom = d.Caller().Transcript().size();
  double start = bench::Now();
  d.Type("4");
  for (;;) {
    // Either the next page's prompt or the pause after the last page.
    bool more = false;
    auto next = [&] {
      const std::string& t = d.Caller().Transcript();
      size_t m = t.find("]ore or [", from);
      size_t end = t.find("to Continue", from);
      if (m != std::string::npos && (end == std::string::npos || m < end)) {
        from = m + 9;
        more = true;
        return true;
      }
      if (end != std::string::npos) {
        from = end + 11;
        return true;
      }
      return false;
    };
    if (!d.WaitUntil(next, 30)) bench::CouldNotMeasure("QuickScan stopped", &d);
    if (!more) break;
    ++f.pages;
    d.Type("M");
  }
  f.scan = bench::Now() - start;
  f.scanPeak = bench::PeakKb(d.Pid());
  e2e::WriteBytes(dir + "/scan.bin", d.Caller().Transcript().substr(scanFrom, from - scanFrom));
  f.scanBytes = from - scanFrom;
  d.Type("\r");
  if (!bench::WaitForMenu(d, from, 30)) bench::CouldNotMeasure("no menu after QuickScan", &d);

  const int cards = 1000;
  const int first = count / 2;
  d.Type("5");
  if (!bench::WaitForText(d, "Enter Record Number to Start: ", from, 10))
    bench::CouldNotMeasure("no record-number question", &d);
  d.Type(std::to_string(first) + "\r");
  if (!bench::WaitForText(d, "uit:", from, 10)) bench::CouldNotMeasure("no record card", &d);
  ResetPeak(d.Pid());
  const size_t cardsFrom = from;
  start = bench::Now();
  for (int card = 0; card < cards; ++card) {
    d.Type("N");
    if (!bench::WaitForText(d, "uit:", from, 10)) bench::CouldNotMeasure("no next card", &d);
  }
  f.cards = bench::Now() - start;
  f.cardsPeak = bench::PeakKb(d.Pid());
  e2e::WriteBytes(dir + "/cards.bin", d.Caller().Transcript().substr(cardsFrom, from - cardsFrom));
  f.cardBytes = from - cardsFrom;
  d.HangUp();
  d.WaitExit(30);

  // The floors: the door's own bytes through cat to the same kind of line,
  // and the bare round trip of each page or card.
  f.roundTrip = bench::RoundTripSeconds(dir);
  f.scanFloor = bench::RawCatSeconds(dir, "scan.bin", f.scanBytes) + f.pages * f.roundTrip;
  f.cardsFloor = bench::RawCatSeconds(dir, "cards.bin", f.cardBytes) + cards * f.roundTrip;

  return f;
}

std::string Thousands(int n) {
  std::string s = std::to_string(n);
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
  const int counts[2] = {small ? 2000 : 10000, small ? 20000 : 100000};
  Figures all[2];
  for (int i = 0; i < 2; ++i) {
    bench::Scratch scratch("gallery");
    bench::WriteSession(scratch.dir);
    bench::WriteProfiles(scratch.Path("qly.dat"), counts[i]);
    bench::CopyFile(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/template.ans",
                    scratch.Path("template.ans"));
    all[i] = Measure(scratch.dir, counts[i]);
  }

  const double ms = 1000;
  for (int i = 0; i < 2; ++i) {
    const Figures& f = all[i];
    const std::string n = Thousands(counts[i]);
    std::printf("%s profiles, pseudo-terminal line:\n", n.c_str());
    bench::Figure("  start-up to the drawn main menu (median of 5)", f.startUp * ms, f.startUpFloor * ms,
                  "ms", 1.5);
    bench::Figure("  QuickScan to the end (" + Thousands(f.pages) + " pages, " +
                      Thousands(static_cast<int>(f.scanBytes / 1024)) + " KB)",
                  f.scan * ms, f.scanFloor * ms, "ms", 1.5);
    bench::Figure("  N through 1,000 cards (" + Thousands(static_cast<int>(f.cardBytes / 1024)) + " KB)",
                  f.cards * ms, f.cardsFloor * ms, "ms", 1.5);
    std::printf("  (floors: cat of those bytes, drained raw, + a bare round trip of %.3f ms each)\n",
                f.roundTrip * ms);
    if (f.pack >= 0) {
      bench::Figure("  MAINT pack, against cp and sync of the file", f.pack * ms, f.packFloor * ms, "ms", 2);
    } else {
      std::printf("  MAINT pack: not measured, this build does not pack\n");
    }
  }
  std::printf("peak memory of the door, %s -> %s profiles:\n", Thousands(counts[0]).c_str(),
              Thousands(counts[1]).c_str());
  bench::Growth("start-up to the main menu", all[0].startUpPeak, all[1].startUpPeak);
  bench::Growth("QuickScan to the end", all[0].scanPeak, all[1].scanPeak);
  bench::Growth("N through 1,000 cards", all[0].cardsPeak, all[1].cardsPeak);
  if (all[0].pack >= 0 && all[1].pack >= 0) bench::Growth("MAINT pack", all[0].packPeak, all[1].packPeak);
  return 0;
}
