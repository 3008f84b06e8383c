// The gallery on a volume several hosts share against the same on a local
// disk, in the same run: a caller saving a profile (from "S" at Save or
// Abort to the menu again), N through cards of Scan Profiles, and MAINT, on
// 20,000 profiles each. The local disk is the floor. scripts/bench sets up
// the shared volume (scripts/lib/shared_volume.sh) and names its mount in
// QUILLORY_SHARED_MOUNTS; without one this says so and measures nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

constexpr int kProfiles = 20000;
constexpr int kSaves = 8;
constexpr int kCards = 100;

struct Figures {
  // Milliseconds each; -1 stands until Measure has filled the field in.
  double saveMs = -1, cardMs = -1, packMs = -1;
};

// Run once per directory before anything is timed. The old qly.dat is removed first, so the
// gallery starts as a new file of kProfiles records.
void PrepareGallery(const std::string& dir) {
  for (const char* f : {"nfile.dat", "aux1.asc", "template.ans", "adult.lst"})
    e2e::WriteBytes(dir + "/" + f, e2e::ShippedFile(f));
  e2e::WriteBytes(dir + "/pertest.dat", e2e::OneStatementTest());
  std::remove((dir + "/qly.dat").c_str());
  bench::WriteProfiles(dir + "/qly.dat", kProfiles);
  bench::WriteSession(dir);
}

// Median over kSaves saves, each in a door process of its own. Start-up and the typed entry stay
// outside the clock, which runs only from the s key until the menu's prompt is back.
double SaveMs(const std::string& dir) {
  const std::vector<std::string> answers = {"Bench", "31",    "red", "green", "140", "66",
                                            "500",   "leo",   "sin", "ne",    "usa", "16",
                                            "pilot", "flies", "",    "",      "",    ""};
  const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  std::vector<double> times;
  for (int i = 0; i < kSaves; ++i) {
    // A caller with a profile may not enter another: a new caller each time.
    bench::WriteSession(dir, "SAVING CALLER " + std::to_string(i + 1));
    e2e::DoorProcess door;
    door.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
    // Each pair is a prompt to wait for and the keys that answer it; a prompt that does not come
    // within 30 seconds ends the measurement and is named in the message.
    for (const auto& [prompt, keys] : e2e::ShortEntry(answers, letters, 2, "N"))
      if (!door.Answer(prompt, keys, 30)) bench::CouldNotMeasure("the entry stopped at " + prompt, &door);
    if (!door.WaitForNext("bort Profile :", 30)) bench::CouldNotMeasure("no Save or Abort", &door);
    double start = bench::Now();
    door.Type("s");
    if (!door.WaitForNext("Node Number :", 30)) bench::CouldNotMeasure("no menu after the save", &door);
    times.push_back((bench::Now() - start) * 1e3);
    door.Type("6");
    // The door has to be gone before the next turn rewrites the session files for another caller.
    if (door.WaitExit(30) != 0) bench::CouldNotMeasure("the door did not end", &door);
  }
  return bench::Percentile(times, 50);
}

// One door serves all the cards. It starts at record 10,000 of 20,000, so the 100 timed steps stay
// far from either end of the gallery.
double CardMs(const std::string& dir) {
  e2e::DoorProcess door;
  door.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
  if (!door.Answer("Node Number :", "5", 30)) bench::CouldNotMeasure("no menu", &door);
  if (!door.Answer("Enter Record Number to Start: ", std::to_string(kProfiles / 2) + "\r", 30))
    bench::CouldNotMeasure("no record number prompt", &door);
  // The first card is awaited before the clock starts, so opening the scan is not counted as a
  // step.
  if (!door.WaitForNext("ownload Graphic Picture [", 30)) bench::CouldNotMeasure("no card", &door);
  std::vector<double> times;
  for (int i = 0; i < kCards; ++i) {
    double start = bench::Now();
    door.Type("n");
    if (!door.WaitForNext("ownload Graphic Picture [", 30)) bench::CouldNotMeasure("no next card", &door);
    times.push_back((bench::Now() - start) * 1e3);
  }
  door.Type("q");
  if (!door.Answer("Node Number :", "6", 30)) bench::CouldNotMeasure("no menu after the cards", &door);
  door.WaitExit(30);
  return bench::Percentile(times, 50);
}

// Best of three, with the time to start the process included. A pack rewrites qly.dat, so the
// gallery is built anew before each run, outside the clock.
double PackMs(const std::string& dir) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    std::remove((dir + "/qly.dat").c_str());
    bench::WriteProfiles(dir + "/qly.dat", kProfiles);
    double start = bench::Now();
    if (!bench::Run({QUILLORY_BINARY, "MAINT"}, dir)) bench::CouldNotMeasure("MAINT failed in " + dir);
    best = std::min(best, (bench::Now() - start) * 1e3);
  }
  return best;
}

// The order matters: CardMs runs with the session that the last save wrote, and PackMs comes last
// because it replaces the gallery the other two use.
Figures Measure(const std::string& dir) {
  PrepareGallery(dir);
  Figures f;
  f.saveMs = SaveMs(dir);
  f.cardMs = CardMs(dir);
  f.packMs = PackMs(dir);
  return f;
}

}  // namespace

int main() {
  const char* mounts = std::getenv("QUILLORY_SHARED_MOUNTS");
  if (mounts == nullptr || *mounts == '\0') {
    std::printf("not run: no shared volume (QUILLORY_SHARED_MOUNTS names none)\n");
    return 0;
  }
  std::string first = mounts;
  // Only the first mount of a colon-separated list is used: "/a:/b" gives "/a", and a value
  // without a colon is kept whole.
  first = first.substr(0, first.find(':'));
  bench::Scratch local("shared-bench-local");
  std::string tmpl = first + "/shared-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so from here tmpl holds the name of the directory it made.
  if (mkdtemp(tmpl.data()) == nullptr) bench::CouldNotMeasure("no directory on " + first);
  // Clears the directory on the volume when main returns. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  struct Remove {
    std::string dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } shared{tmpl};

  const Figures floor = Measure(local.dir);
  const Figures onVolume = Measure(shared.dir);
  std::printf("%d profiles; the floor is the same on a local disk, in this run\n", kProfiles);
  // The volume's figure goes first and the local disk's second, as the floor it is compared with.
  bench::Figure("save a profile (S to the menu), median", onVolume.saveMs, floor.saveMs, "ms");
  bench::Figure("N to the next card, median of " + std::to_string(kCards), onVolume.cardMs, floor.cardMs,
                "ms");
  bench::Figure("MAINT, best of 3", onVolume.packMs, floor.packMs, "ms");
  return 0;
}
