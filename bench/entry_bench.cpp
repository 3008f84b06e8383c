// A whole profile entry typed by a scripted caller on a pseudo-terminal line
// (the sysop's console on a second one), with the shipped text files: menu
// choice 1, the basic questions, the questionnaires, the personality and
// purity tests, no picture, Save, back at the menu. Every answer is sent as
// soon as the text of its prompt has arrived. The floor is the same answers
// sent to cat relaying the same kind of line, each as soon as the echo of
// the one before is back: the line's round trips without the door's work.
// With 10,000 and 100,000 profiles in qly.dat (the entry appends to it),
// with the door's peak memory.
//
//   entry_bench
//
// Exits non-zero only when it could not measure.
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

struct Step {
  std::string prompt;  // text on the caller's line before the keys go
  std::string keys;
};

// A shown line of a text file as the caller reads it: the colour-code
// characters take no place.
std::string Shown(const std::string& line) {
  std::string s;
  for (char c : line)
    if (std::string("~`@^|{}").find(c) == std::string::npos) s += c;
  return s;
}

std::vector<Step> Script() {
  const std::vector<std::string> basics = {"BENCH ALIAS",
                                           "34",
                                           "BROWN",
                                           "BLUE",
                                           "160",
                                           "70",
                                           "50000",
                                           "LEO",
                                           "S",
                                           "NE",
                                           "USA",
                                           "16",
                                           "BENCH SYSOP",
                                           "Calls in every night",
                                           "and types fast",
                                           "",
                                           "a fourth line",
                                           "and a fifth one"};
  std::vector<std::string> questions =
      e2e::SplitCrLf(e2e::ReadBytes(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/nfile.dat"));
  std::vector<Step> steps;
  steps.push_back({"Time :", "1"});
  for (size_t q = 0; q < basics.size() && q < questions.size(); ++q)
    steps.push_back({Shown(questions[q]), basics[q] + "\r"});
  const std::vector<std::string> letters = {"acf", "b",  "abc", "",  "j", "a",  "bb",   "c",
                                            "d",   "ij", "a",   "b", "c", "de", "fghij"};
  for (const std::string& a : letters)
    steps.push_back({"Enter the letter in Brackets to All that Apply:", a + "\r"});
  steps.push_back({"to Continue", "\r"});
  for (int n = 1; n <= 28; ++n) {
    steps.push_back({" Points Assigned to A : ", n % 2 == 0 ? "4" : "1"});
    steps.push_back({" Points Assigned to B : ", n % 2 == 0 ? "1" : "4"});
  }
  steps.push_back({"to Continue", "\r"});
  steps.push_back({"to Continue", "\r"});
  for (int n = 1; n <= 110; ++n) steps.push_back({" Y or N :", n % 3 == 0 ? "y" : "n"});
  steps.push_back({"to Continue", "\r"});
  steps.push_back({"Upload a Graphics File of Yourself", "n"});
  steps.push_back({"bort Profile :", "s"});
  return steps;
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
};

Run Entry(const std::string& dir, const std::vector<Step>& steps, int count) {
  e2e::DoorProcess door;
  door.Start(dir, {"door.cfg"}, {}, e2e::LineKind::Pty);
  size_t from = 0;
  if (!bench::WaitForText(door, "Node Number :", from, 30)) bench::CouldNotMeasure("no main menu", &door);
  double start = bench::Now();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!bench::WaitForText(door, steps[i].prompt, from, 30))
      bench::CouldNotMeasure("no \"" + steps[i].prompt + "\" at step " + std::to_string(i + 1), &door);
    if (!steps[i].keys.empty()) door.Type(steps[i].keys);
  }
  if (!bench::WaitForMenu(door, from, 30)) bench::CouldNotMeasure("no main menu after the entry", &door);
  Run run;
  run.seconds = bench::Now() - start;
  run.peakKb = bench::PeakKb(door.Pid());
  door.Type("6");
  door.WaitExit(30);
  // The entry is measured only when it was saved.
  if (std::filesystem::file_size(dir + "/qly.dat") != 766 * static_cast<uintmax_t>(count + 1))
    bench::CouldNotMeasure("the entry was not saved");
  return run;
}

double Relay(const std::string& dir, const std::vector<Step>& steps) {
  e2e::DoorProcess cat;
  cat.UseProgram("/bin/sh");
  cat.Start(dir, {"-c", "exec cat <\"$COM1\" >\"$COM1\""}, {}, e2e::LineKind::Pty);
  size_t echoed = 0;
  double start = bench::Now();
  for (const Step& step : steps) {
    if (step.keys.empty()) continue;
    cat.Type(step.keys);
    echoed += step.keys.size();
    if (!cat.WaitUntil([&] { return cat.Caller().Transcript().size() >= echoed; }, 10))
      bench::CouldNotMeasure("cat did not relay the answers", &cat);
  }
  return bench::Now() - start;
}

}  // namespace

int main() {
  const std::vector<Step> steps = Script();
  size_t keys = 0;
  for (const Step& s : steps) keys += s.keys.size();
  const int counts[2] = {10000, 100000};
  Run runs[2];
  double floors[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    bench::Scratch scratch("entry");
    bench::WriteSession(scratch.dir);
    for (const char* f : {"nfile.dat", "aux1.asc", "pertest.dat", "purity.dat", "template.ans", "adult.lst"})
      bench::CopyFile(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/" + f, scratch.Path(f));
    // The caller is on the adult list: all fifteen questionnaire answers.
    e2e::WriteBytes(scratch.Path("adult.lst"),
                    e2e::ReadBytes(scratch.Path("adult.lst")) + "bench caller\r\n");
    bench::WriteProfiles(scratch.Path("qly.dat"), counts[i]);
    runs[i] = Entry(scratch.dir, steps, counts[i]);
    floors[i] = Relay(scratch.dir, steps);
  }
  std::printf("a whole profile entry, %zu answers (%zu keys), pseudo-terminal line:\n", steps.size(), keys);
  bench::Figure("  10,000 profiles, menu 1 to the menu again", runs[0].seconds * 1000, floors[0] * 1000,
                "ms");
  bench::Figure("  100,000 profiles, menu 1 to the menu again", runs[1].seconds * 1000, floors[1] * 1000,
                "ms");
  std::printf(
      "  peak memory of the door, 10,000 -> 100,000 profiles: %ld kB -> %ld kB  %.2fx\n", runs[0].peakKb,
      runs[1].peakKb,
      runs[0].peakKb > 0 ? static_cast<double>(runs[1].peakKb) / static_cast<double>(runs[0].peakKb) : 0.0);
  return 0;
}
