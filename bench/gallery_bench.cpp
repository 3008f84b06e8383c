// A gallery as a caller meets it, with 10 to 1,000,000 profiles in qly.dat,
// the caller on a pseudo-terminal named to the door as COM1 (the sysop's
// console on a second one), from a DOOR.SYS:
//   - start-up to the drawn main menu, median and 99th percentile of many
//     starts, against cat writing the bytes the door sent up to its menu to
//     the same line;
//   - QuickScan paged to the end (M sent as each More prompt is drawn), and
//     N through 1,000 record cards. Each whole run is held against cat
//     writing the bytes the door sent for them to the same line plus one
//     bare round trip (a key read and answered by cat) for each page or
//     card. Each page and each card (median and 99th percentile) is held
//     against a replay of the door's own bytes: a program that answers each
//     key with the bytes the door sent for it, in one write. Both sides are
//     drained raw, so that no terminal emulator's speed is in either;
//   - MAINT's pack against cp of the file followed by sync (the pack makes
//     its file durable);
// with the door's peak memory in each at every size (the gallery is read a
// record or a page at a time: it should not grow).
//
//   gallery_bench [--small | COUNT...]   (--small: 10, 2,000 and 20,000)
//   gallery_bench --replay FILE CUTS     (the per-page floor; on $COM1)
//
// Exits non-zero only when it could not measure.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

constexpr size_t RecordSize = 766;
constexpr int StartUps = 100;
constexpr int Cards = 1000;

// The replay floor: on the line named by COM1, each key read is answered
// with the next piece of FILE, the pieces ending at the offsets in CUTS.
int Replay(const char* file, const char* cuts) {
  const char* line = std::getenv("COM1");
  int fd = line != nullptr ? open(line, O_RDWR | O_NOCTTY) : -1;
  if (fd < 0) return 2;
  const std::string bytes = e2e::ReadBytes(file);
  std::ifstream in(cuts);
  size_t at = 0, cut = 0;
  while (in >> cut && cut <= bytes.size()) {
    char key = 0;
    if (read(fd, &key, 1) != 1) return 1;
    while (at < cut) {
      ssize_t n = write(fd, bytes.data() + at, cut - at);
      if (n <= 0) return 1;
      at += static_cast<size_t>(n);
    }
  }
  char key = 0;
  while (read(fd, &key, 1) > 0) {
  }
  return 0;
}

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

// The keys of one walk (QuickScan's pages or the cards) as the door
// answered them: the seconds of each, and where in the bytes that came
// back each answer ended.
struct Walk {
  std::vector<double> seconds;
  std::vector<size_t> cuts;
  std::string bytes;  // kept until the floors have them
  size_t size = 0;
  double total = 0;
};

struct Figures {
  std::vector<double> startUp, startUpFloor;
  long startUpPeak = 0;
  Walk scan, scanFloor, cards, cardsFloor;
  long scanPeak = 0, cardsPeak = 0;
  double scanCat = 0, cardsCat = 0;  // the whole runs' cat + round-trip floors
  double roundTrip = 0;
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

// Seconds from starting cat of file to the bytes it sends reaching `size`
// on the caller's side (read through the caller's terminal emulator, as the
// door's start-up is).
double CatSeconds(const std::string& dir, const std::string& file, size_t size) {
  e2e::DoorProcess cat;
  cat.UseProgram("/bin/sh");
  double start = bench::Now();
  cat.Start(dir, {"-c", "exec cat '" + file + "' >\"$COM1\""}, {}, e2e::LineKind::Pty);
  if (!cat.WaitUntil([&] { return cat.Caller().Transcript().size() >= size; }, 120))
    bench::CouldNotMeasure("cat did not send " + file, &cat);
  return bench::Now() - start;
}

// Types each key as the last answer is complete, until `last` says the
// walk is over; `answered` says whether the bytes from `from` on hold the
// whole answer to the key just typed.
template <class Answered, class Last>
Walk WalkKeys(e2e::DoorProcess& d, char firstKey, char key, size_t& from, Answered answered, Last last) {
  Walk w;
  const size_t begin = d.Caller().Transcript().size();
  from = begin;
  const double start = bench::Now();
  char next = firstKey;
  for (;;) {
    const double typed = bench::Now();
    d.Type(std::string(1, next));
    if (!d.WaitUntil([&] { return answered(d, from); }, 30)) {
      const std::string& t = d.Caller().Transcript();
      bench::CouldNotMeasure("an answer stopped after " + std::to_string(w.seconds.size()) + " keys: ..." +
                                 t.substr(t.size() > 300 ? t.size() - 300 : 0),
                             &d);
    }
    w.seconds.push_back(bench::Now() - typed);
    w.cuts.push_back(from - begin);
    if (last(w)) break;
    next = key;
  }
  w.total = bench::Now() - start;
  w.bytes = d.Caller().Transcript().substr(begin, from - begin);
  w.size = w.bytes.size();
  return w;
}

// The same keys answered by the replay of the door's bytes, on the same
// kind of line.
Walk ReplayKeys(const std::string& dir, const std::string& self, const std::string& name, const Walk& door) {
  e2e::WriteBytes(dir + "/" + name + ".bin", door.bytes);
  {
    std::ofstream cuts(dir + "/" + name + ".cuts");
    for (size_t c : door.cuts) cuts << c << "\n";
  }
  e2e::DoorProcess r;
  r.UseProgram(self);
  r.rawCaller = true;
  r.Start(dir, {"--replay", name + ".bin", name + ".cuts"}, {}, e2e::LineKind::Pty);
  // Until the replay has the line open: nothing comes back before a key,
  // so its first answer is waited for untimed, with the first key typed
  // once the replay runs.
  r.WaitUntil([] { return false; }, 0.2);
  size_t from = 0;
  size_t step = 0;
  Walk w = WalkKeys(
      r, 'k', 'k', from,
      [&](e2e::DoorProcess& p, size_t& at) {
        const size_t want = door.cuts[step];
        if (p.Caller().Transcript().size() < want) return false;
        at = want;
        return true;
      },
      [&](const Walk& done) { return ++step, done.seconds.size() == door.cuts.size(); });
  r.HangUp();
  r.WaitExit(30);
  w.bytes = std::string();
  return w;
}

// MAINT (nothing deleted: every record is copied) against cp of the file.
// A child's peak memory counts what this process held when it forked, so
// the packs of every size are measured first, while the benchmark holds
// little.
void MeasurePack(const std::string& dir, int count, Figures& f) {
  long cpPeak = 0;
  f.packFloor = Timed({"sh", "-c", "cp qly.dat copy.dat && sync copy.dat"}, dir, cpPeak);
  std::filesystem::remove(dir + "/copy.dat");
  const ino_t before = Inode(dir + "/qly.dat");
  const double pack = Timed({QUILLORY_BINARY, "MAINT"}, dir, f.packPeak);
  // A pack puts a new file in the place of the old one.
  if (Inode(dir + "/qly.dat") != before &&
      std::filesystem::file_size(dir + "/qly.dat") == RecordSize * static_cast<size_t>(count))
    f.pack = pack;
}

// A gallery of count profiles in a fresh directory, for one call.
struct Gallery {
  explicit Gallery(int count) : scratch("gallery") {
    bench::WriteSession(scratch.dir);
    bench::WriteProfiles(scratch.Path("qly.dat"), count);
    bench::CopyFile(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/template.ans",
                    scratch.Path("template.ans"));
    // On the disk before anything is timed: a million profiles are 766 MB,
    // whose write-back would otherwise run through the figures.
    if (std::system("sync") != 0) bench::CouldNotMeasure("sync failed");
  }
  bench::Scratch scratch;
};

void Measure(const std::string& dir, int count, const std::string& self, Figures& f) {
  // Each start forks this process: the heap the last size's screens left
  // goes back first, or its pages would be in every start, the floor's too.
  malloc_trim(0);
  // Start-ups, each followed by cat of the bytes the first one drew, in
  // turns so that both meet the same load of the machine.
  std::string menuBytes;
  for (int run = 0; run < StartUps; ++run) {
    e2e::DoorProcess d;
    double start = bench::Now();
    d.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
    size_t from = 0;
    if (!bench::WaitForMenu(d, from, 30)) bench::CouldNotMeasure("no main menu", &d);
    f.startUp.push_back(bench::Now() - start);
    f.startUpPeak = std::max(f.startUpPeak, bench::PeakKb(d.Pid()));
    if (run == 0) {
      menuBytes = d.Caller().Transcript().substr(0, from);
      e2e::WriteBytes(dir + "/menu.bin", menuBytes);
    }
    d.HangUp();
    d.WaitExit(30);
    f.startUpFloor.push_back(CatSeconds(dir, "menu.bin", menuBytes.size()));
  }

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
  // Either the next page's prompt or the pause after the last page.
  bool more = false;
  f.scan = WalkKeys(
      d, '4', 'M', from,
      [&](e2e::DoorProcess& p, size_t& at) {
        const std::string& t = p.Caller().Transcript();
        size_t m = t.find("]ore or [", at);
        size_t end = t.find("to Continue", at);
        if (m != std::string::npos && (end == std::string::npos || m < end)) {
          at = m + 9;
          more = true;
          return true;
        }
        if (end != std::string::npos) {
          at = end + 11;
          more = false;
          return true;
        }
        return false;
      },
      [&](const Walk&) { return !more; });
  f.scanPeak = bench::PeakKb(d.Pid());
  d.Type("\r");
  if (!bench::WaitForMenu(d, from, 30)) bench::CouldNotMeasure("no menu after QuickScan", &d);

  d.Type("5");
  if (!bench::WaitForText(d, "Enter Record Number to Start: ", from, 10))
    bench::CouldNotMeasure("no record-number question", &d);
  // From the middle of the gallery, or from the first card of a small one,
  // as far as the records go.
  const int first = count > 2 * Cards ? count / 2 : 1;
  const size_t cards = static_cast<size_t>(std::min(Cards, count - first));
  d.Type(std::to_string(first) + "\r");
  if (!bench::WaitForText(d, "uit:", from, 10)) bench::CouldNotMeasure("no record card", &d);
  ResetPeak(d.Pid());
  f.cards = WalkKeys(
      d, 'N', 'N', from,
      [](e2e::DoorProcess& p, size_t& at) {
        size_t found = p.Caller().Transcript().find("uit:", at);
        if (found == std::string::npos) return false;
        at = found + 4;
        return true;
      },
      [&](const Walk& w) { return w.seconds.size() == cards; });
  f.cardsPeak = bench::PeakKb(d.Pid());
  d.HangUp();
  d.WaitExit(30);

  // The floors: the door's own bytes through cat to the same kind of line
  // with the bare round trip of each page or card, and the replay.
  f.roundTrip = bench::RoundTripSeconds(dir);
  e2e::WriteBytes(dir + "/scan.bin", f.scan.bytes);
  e2e::WriteBytes(dir + "/cards.bin", f.cards.bytes);
  f.scanCat = bench::RawCatSeconds(dir, "scan.bin", f.scan.bytes.size()) +
              static_cast<double>(f.scan.seconds.size()) * f.roundTrip;
  f.cardsCat = bench::RawCatSeconds(dir, "cards.bin", f.cards.bytes.size()) +
               static_cast<double>(f.cards.seconds.size()) * f.roundTrip;
  f.scanFloor = ReplayKeys(dir, self, "scan", f.scan);
  f.cardsFloor = ReplayKeys(dir, self, "cards", f.cards);
  f.scan.bytes = std::string();
  f.cards.bytes = std::string();
}

std::string Thousands(long n) {
  std::string s = std::to_string(n);
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
  return s;
}

// The median and 99th percentile of each step against the floor's.
void Percentiles(const std::string& what, const std::vector<double>& door, const std::vector<double>& floor,
                 double goal) {
  const double ms = 1000;
  bench::Figure("    " + what + ", median", bench::Percentile(door, 50) * ms,
                bench::Percentile(floor, 50) * ms, "ms", goal);
  bench::Figure("    " + what + ", 99th percentile", bench::Percentile(door, 99) * ms,
                bench::Percentile(floor, 99) * ms, "ms", goal);
}

// A whole walk against cat of its bytes and its round trips; a short walk
// would be held against little more than cat's own start, so it has only
// its steps.
void WholeRun(const Walk& w, double floor) {
  if (w.seconds.size() < 100) return;
  bench::Figure("    the whole run, against cat + round trips", w.total * 1000, floor * 1000, "ms", 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--replay") == 0) return Replay(argv[2], argv[3]);
  std::vector<int> counts = {10, 10000, 100000, 1000000};
  if (argc > 1 && std::strcmp(argv[1], "--small") == 0) {
    counts = {10, 2000, 20000};
  } else if (argc > 1) {
    counts.clear();
    for (int i = 1; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<Figures> all(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    Gallery gallery(counts[i]);
    MeasurePack(gallery.scratch.dir, counts[i], all[i]);
  }
  for (size_t i = 0; i < counts.size(); ++i) {
    Gallery gallery(counts[i]);
    Measure(gallery.scratch.dir, counts[i], self, all[i]);
  }

  const double ms = 1000;
  for (size_t i = 0; i < counts.size(); ++i) {
    const Figures& f = all[i];
    std::printf("%s profiles, pseudo-terminal line:\n", Thousands(counts[i]).c_str());
    std::printf("  start-up to the drawn main menu, %d starts, against cat of its bytes:\n", StartUps);
    Percentiles("a start", f.startUp, f.startUpFloor, 1.5);
    std::printf("  QuickScan to the end (%s pages, %s KB):\n",
                Thousands(static_cast<long>(f.scan.seconds.size())).c_str(),
                Thousands(static_cast<long>(f.scan.size / 1024)).c_str());
    WholeRun(f.scan, f.scanCat);
    Percentiles("a page, against its replay", f.scan.seconds, f.scanFloor.seconds, 1.5);
    std::printf("  N through %s cards (%s KB):\n",
                Thousands(static_cast<long>(f.cards.seconds.size())).c_str(),
                Thousands(static_cast<long>(f.cards.size / 1024)).c_str());
    WholeRun(f.cards, f.cardsCat);
    Percentiles("a card, against its replay", f.cards.seconds, f.cardsFloor.seconds, 1.5);
    std::printf("  (a bare round trip: %.3f ms)\n", f.roundTrip * ms);
    if (f.pack >= 0) {
      bench::Figure("  MAINT pack, against cp and sync of the file", f.pack * ms, f.packFloor * ms, "ms", 2);
    } else {
      std::printf("  MAINT pack: not measured, this build does not pack\n");
    }
  }
  std::printf("peak memory of the door (kB), the largest against that at %s profiles:\n",
              Thousands(counts.front()).c_str());
  for (size_t i = 0; i < counts.size(); ++i) {
    const Figures& f = all[i];
    const Figures& first = all.front();
    std::printf("  %-10s profiles: start-up %6ld  QuickScan %6ld  cards %6ld  pack %6ld   %5.2fx the first\n",
                Thousands(counts[i]).c_str(), f.startUpPeak, f.scanPeak, f.cardsPeak, f.packPeak,
                first.scanPeak > 0
                    ? static_cast<double>(std::max({f.startUpPeak, f.scanPeak, f.cardsPeak, f.packPeak})) /
                          static_cast<double>(
                              std::max({first.startUpPeak, first.scanPeak, first.packPeak, first.cardsPeak}))
                    : 0.0);
  }
  return 0;
}
