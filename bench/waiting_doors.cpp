// Many doors waiting at their main menu on one machine, as a busy Linux BBS
// host runs them: each door on the connection handed over with "/FD" (a
// socket on its standard input and output), every node with its own
// DOOR.SYS, all on the same data files. Once all are at the menu, the
// processor time of all of them together is taken over a window of wall
// time, and the private memory of each (what it does not share with the
// others: heap, stack, written data). The floor is as many cat processes
// waiting on the same kind of line.
// Goals: all doors together under 1% of one core; each under 1 MB private.
// While they wait, one more door waits at its menu with 10,000 and one with
// 100,000 profiles in qly.dat, for how a waiting door's memory grows with
// the gallery.
//
//   waiting_doors [doors] [seconds]     (default 1000 doors, 90 seconds)
//
// The window covers the status line's 30-second marks, its minutes and the
// line refreshes a silent caller gets; it ends before the keyboard limit
// returns the first caller to the BBS. Exits non-zero only when it could
// not measure.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"

namespace {

struct Sample {
  double cpu = 0;  // seconds of all processes together
  bool complete = true;
};

Sample CpuOf(const std::vector<std::unique_ptr<e2e::DoorProcess>>& all) {
  Sample s;
  for (const auto& p : all) {
    double c = bench::CpuSeconds(p->Pid());
    if (c < 0) {
      s.complete = false;
    } else {
      s.cpu += c;
    }
  }
  return s;
}

std::vector<double> PrivateKbOf(const std::vector<std::unique_ptr<e2e::DoorProcess>>& all) {
  std::vector<double> kb;
  for (const auto& p : all) kb.push_back(static_cast<double>(bench::PrivateKb(p->Pid())));
  return kb;
}

// A door waiting at its menu over a gallery of `profiles`, on a socket
// handed over with "/FD" as the others, after a few seconds there: its
// private and its peak resident memory (kB).
std::pair<long, long> WaitingDoorMemory(int profiles) {
  bench::Scratch scratch("waiting-one");
  bench::WriteSession(scratch.dir);
  bench::WriteProfiles(scratch.Path("qly.dat"), profiles);
  e2e::DoorProcess door;
  door.Start(scratch.dir, {"door.cfg", "/FD"}, {}, e2e::LineKind::Socket);
  size_t from = 0;
  if (!bench::WaitForMenu(door, from, 60)) bench::CouldNotMeasure("no main menu", &door);
  door.WaitUntil([] { return false; }, 3);
  std::pair<long, long> kb{bench::PrivateKb(door.Pid()), bench::PeakKb(door.Pid())};
  door.HangUp();
  door.WaitExit(30);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const double window = argc > 2 ? std::max(10.0, std::atof(argv[2])) : 90.0;
  // Two descriptors a door or a cat on our side, and room to spare.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(4 * count + 256));
  setrlimit(RLIMIT_NOFILE, &files);

  bench::Scratch scratch("waiting");
  bench::WriteProfiles(scratch.Path("qly.dat"), 100);
  for (int node = 1; node <= count; ++node) {
    std::string name = "node" + std::to_string(node);
    std::filesystem::create_directory(scratch.Path(name));
    std::vector<std::string> doorSys = e2e::DoorSysLines("CALLER " + std::to_string(node), 900);
    doorSys[3] = std::to_string(node);
    e2e::WriteBytes(scratch.Path(name + "/DOOR.SYS"), e2e::JoinCrLf(doorSys));
    e2e::WriteBytes(scratch.Path(name + ".cfg"),
                    e2e::JoinCrLf({scratch.Path(name + "/DOOR.SYS"), "Bench BBS", "Bench", "Sysop"}));
  }

  // The doors, one after the other, each to its drawn menu.
  std::vector<std::unique_ptr<e2e::DoorProcess>> doors;
  const double firstStarted = bench::Now();
  for (int node = 1; node <= count; ++node) {
    auto door = std::make_unique<e2e::DoorProcess>();
    door->Start(scratch.dir, {"node" + std::to_string(node) + ".cfg", "/FD"}, {}, e2e::LineKind::Socket);
    size_t from = 0;
    if (!bench::WaitForMenu(*door, from, 60))
      bench::CouldNotMeasure("door " + std::to_string(node) + " gave no menu", door.get());
    doors.push_back(std::move(door));
  }
  const double allStarted = bench::Now();
  std::vector<std::unique_ptr<e2e::DoorProcess>> cats;
  for (int node = 1; node <= count; ++node) {
    auto cat = std::make_unique<e2e::DoorProcess>();
    cat->UseProgram("/bin/cat");
    cat->Start(scratch.dir, {}, {}, e2e::LineKind::Socket);
    cats.push_back(std::move(cat));
  }

  // The keyboard limit is 300 s from the first door's menu: the window
  // ends well before it.
  const double settle = 3;
  const double latest = 285 - (bench::Now() + settle - firstStarted);
  const double span = std::min(window, latest);
  if (span < 10)
    bench::CouldNotMeasure("starting the doors took too long for a window before the keyboard limit");
  double until = bench::Now() + settle;
  while (bench::Now() < until) {
    for (auto& d : doors) d->Exited();
    usleep(100000);
  }

  const Sample doorStart = CpuOf(doors), catStart = CpuOf(cats);
  const double wallStart = bench::Now();
  // Nothing is typed; whatever the doors send is read so that no line fills.
  while (bench::Now() - wallStart < span) {
    for (auto& d : doors) d->Exited();
    usleep(200000);
  }
  const double wall = bench::Now() - wallStart;
  const Sample doorEnd = CpuOf(doors), catEnd = CpuOf(cats);
  std::vector<double> doorKb = PrivateKbOf(doors), catKb = PrivateKbOf(cats);
  int running = 0;
  for (auto& d : doors) running += d->Exited() ? 0 : 1;
  if (!doorStart.complete || !doorEnd.complete || !catStart.complete || !catEnd.complete || running != count)
    bench::CouldNotMeasure(std::to_string(count - running) + " of the doors ended during the window");

  const double doorShare = 100 * (doorEnd.cpu - doorStart.cpu) / wall;
  const double catShare = 100 * (catEnd.cpu - catStart.cpu) / wall;
  std::printf(
      "%d doors waiting at the main menu, \"/FD\" sockets, started in %.1f s, measured over %.1f s:\n", count,
      allStarted - firstStarted, wall);
  bench::Amount("  CPU of all doors together, % of one core", doorShare, "%", catShare, 1);
  bench::Amount("  private memory of each door, median", bench::Percentile(doorKb, 50) / 1024, "MB",
                bench::Percentile(catKb, 50) / 1024, 1);
  bench::Amount("  private memory of each door, largest", bench::Percentile(doorKb, 100) / 1024, "MB",
                bench::Percentile(catKb, 100) / 1024, 1);
  long peak = 0;
  for (auto& d : doors) peak = std::max(peak, bench::PeakKb(d->Pid()));
  std::printf("  peak resident memory of a door (shared pages included): %ld kB\n", peak);
  // While the others still run, so that the pages of the program and its
  // libraries count as shared for these two as they do for each of the
  // others (a door alone has them to itself).
  const std::pair<long, long> small = WaitingDoorMemory(10000), large = WaitingDoorMemory(100000);
  std::printf("a door waiting at the main menu, 10,000 -> 100,000 profiles:\n");
  bench::Growth("private memory", small.first, large.first);
  bench::Growth("peak resident memory", small.second, large.second);

  for (auto& c : cats) c->HangUp();
  for (auto& d : doors) d->HangUp();
  for (auto& d : doors) d->WaitExit(30);
  return 0;
}
