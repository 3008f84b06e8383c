// What a sysop's files go through when the door is killed in the middle of a
// write or the disk fills: every write the door makes to a file during a
// session is, in one run each, the point where it is killed (half of that
// write done) or where the disk is full from then on. Afterwards every
// profile and visit record is either the old one or the new one, never torn,
// and the drop file is either the old or the new file, never empty or cut.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/inject/inject.h"

namespace e2e {
namespace {

// The door's session with fault injection preloaded.
class Faulted : public DoorTest {
 protected:
  // One session: start, wait for the menu, run `act`, quit with 6. Returns
  // false when the door ended before the session was through (killed, or
  // ended by a failed write); then `how` says how it ended.
  bool Session(const std::string& inject, const std::function<void(DoorProcess&)>& act, std::string& how,
               long* writes = nullptr) {
    DoorProcess p;
    std::string countFile = Path("writes.count");
    p.Start(dir, {"door.cfg"}, InjectionEnv(inject, countFile), LineKind::Pty);
    bool through = p.WaitForCaller("Node Number :", 10);
    if (through) {
      act(p);
      p.Type("6");
    }
    double deadline = 15;
    while (!p.Exited() && deadline > 0) {
      p.WaitUntil([&] { return p.Exited(); }, 0.5);
      deadline -= 0.5;
    }
    how = p.State();
    EXPECT_TRUE(p.Exited()) << "the door hung after " << inject << ": " << how;
    if (!p.Exited()) p.Signal(SIGKILL);
    if (writes) *writes = atol(ReadBytes(countFile).c_str());
    return through && how == "exited with code 0";
  }

  void Reset(const std::string& profiles, const std::string& visits) {
    // A kill leaves the work file of a write behind; start each run clean.
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    for (const auto& [name, bytes] : textFiles) WriteBytes(Path(name), bytes);
    WriteSession(DoorSysLines("John Caller", 60));
    WriteBytes(Path("qly.dat"), profiles);
    WriteBytes(Path("qly.idx"), visits);
  }

  // Whole records of `size` bytes, each equal to the old or the new record
  // of the same number (a record past the old end must be a new one), or to
  // one of the whole records `between` the session may leave on its way.
  static void ExpectOldOrNew(const std::string& what, const std::string& now, const std::string& before,
                             const std::string& after, size_t size, const std::string& point,
                             const std::vector<std::string>& between) {
    ASSERT_EQ(now.size() % size, 0u) << what << " torn at " << point << ": " << now.size() << " bytes";
    for (size_t at = 0; at < now.size(); at += size) {
      std::string rec = now.substr(at, size);
      bool old = at + size <= before.size() && rec == before.substr(at, size);
      bool fresh = at + size <= after.size() && rec == after.substr(at, size);
      bool passing = std::find(between.begin(), between.end(), rec) != between.end();
      EXPECT_TRUE(old || fresh || passing)
          << what << " record " << at / size + 1 << " is neither old nor new at " << point;
    }
    EXPECT_LE(now.size(), std::max(before.size(), after.size())) << what << " grew at " << point;
  }

  void ExpectDropFile(const std::string& before, const std::string& after, const std::string& point) {
    std::string now = ReadBytes(Path("DOOR.SYS"));
    EXPECT_TRUE(now == before || now == after) << "DOOR.SYS is neither old nor new at " << point << ":\n"
                                               << Escaped(now);
  }

  // The sysop's text files each run starts with.
  std::vector<std::pair<std::string, std::string>> textFiles;

  static std::string Escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
      out += (c >= 32 && c < 127) ? std::string(1, static_cast<char>(c)) : "\\x" + Hex(c);
    return out;
  }
  static std::string Hex(unsigned char c) {
    const char* digits = "0123456789abcdef";
    return {digits[c >> 4], digits[c & 15]};
  }

  // Runs the session once clean to learn the new files and how many writes it
  // makes, then once per write killed there and once per write with the disk
  // full from there on.
  void EveryWritePoint(const std::string& profiles, const std::string& visits,
                       const std::function<void(DoorProcess&)>& act,
                       const std::vector<std::string>& between = {}) {
    Reset(profiles, visits);
    std::string before = ReadBytes(Path("DOOR.SYS"));
    std::string how;
    long writes = 0;
    ASSERT_TRUE(Session("", act, how, &writes)) << how;
    ASSERT_GT(writes, 0) << "the shim saw no writes";
    std::string afterDat = ReadBytes(Path("qly.dat")), afterIdx = ReadBytes(Path("qly.idx"));
    std::string afterDrop = ReadBytes(Path("DOOR.SYS"));

    for (const char* mode : {"kill", "full"}) {
      for (long n = 1; n <= writes; ++n) {
        std::string point = std::string(mode) + ":" + std::to_string(n);
        Reset(profiles, visits);
        Session(point, act, how);
        if (std::string(mode) == "kill") {
          EXPECT_EQ(how, "killed by signal 9") << point;
        } else {
          EXPECT_EQ(how, "exited with code 0")
              << point << ": a full disk ends in the fatal report or a message";
        }
        ExpectOldOrNew("qly.dat", ReadBytes(Path("qly.dat")), profiles, afterDat, 766, point, between);
        ExpectOldOrNew("qly.idx", ReadBytes(Path("qly.idx")), visits, afterIdx, 48, point, between);
        ExpectDropFile(before, afterDrop, point);
        if (std::string(mode) == "full") {
          // A write that failed takes its work file with it.
          for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            EXPECT_TRUE(name.rfind("DOOR.SYS.", 0) != 0 && name != "qly.$$$") << name << " left at " << point;
          }
        }
        if (HasFatalFailure()) return;
      }
    }
  }
};

TEST_F(Faulted, RegistrationAndQuitSurviveAKillOrAFullDiskAtEveryWrite) {
  std::string visits = LastSeenBytes("Mary Member", 2460000) + LastSeenBytes("Zed Zebra", 0);
  // A first-time caller is registered with day 0 before the menu, and the
  // quit stores today: a kill between the two leaves the day-0 record.
  EveryWritePoint(ProfileBytes("MARY", "MARY MEMBER", 1), visits, [](DoorProcess&) {},
                  {LastSeenBytes("John Caller", 0)});
}

TEST_F(Faulted, DeletingOwnProfilesSurvivesAKillOrAFullDiskAtEveryWrite) {
  std::string profiles = ProfileBytes("MARY", "MARY MEMBER", 1) + ProfileBytes("JOHNNY", "JOHN CALLER", 2) +
                         ProfileBytes("ZED", "ZED ZEBRA", 3) + ProfileBytes("J2", "JOHN CALLER", 4) +
                         ProfileBytes("PAT", "PAT PERSON", 5);
  std::string visits = LastSeenBytes("John Caller", 2460000);
  EveryWritePoint(profiles, visits, [](DoorProcess& p) {
    size_t menus = p.Caller().Count("MAIN MENU");
    p.Type("2");
    // Asked first; the marks are written after the Yes.
    if (p.Answer("Delete these Profiles ", "y", 5) && p.Answer("Profiles have been Deleted.", "\r", 5))
      p.WaitForCount("MAIN MENU", menus + 1, 5);
  });
}

// Waits for each text in turn on the caller's line, after the last one
// seen, and answers it.
bool Walk(DoorProcess& p, const PromptWalk& prompts) {
  for (const auto& [text, keys] : prompts)
    if (!p.Answer(text, keys)) return false;
  return true;
}

TEST_F(Faulted, SavingAProfileSurvivesAKillOrAFullDiskAtEveryWrite) {
  for (const char* f : {"nfile.dat", "aux1.asc", "adult.lst"}) textFiles.emplace_back(f, ShippedFile(f));
  // One personality statement and no purity test keep the entry short.
  textFiles.emplace_back("pertest.dat", OneStatementTest());
  PromptWalk entry = ShortEntry(std::vector<std::string>(18, "x"), std::vector<std::string>(10, "a"), 2, "N");
  entry.emplace_back("bort Profile :", "s");
  std::string visits = LastSeenBytes("John Caller", 2460000);
  EveryWritePoint(ProfileBytes("MARY", "MARY MEMBER", 1), visits, [&entry](DoorProcess& p) {
    // The menu is on the screen already; the walk starts from its prompt.
    EXPECT_TRUE(Walk(p, entry)) << "the entry did not come through; the door " << p.State();
    size_t menus = p.Caller().Count("MAIN MENU");
    p.WaitForCount("MAIN MENU", menus + 1, 5);
  });
}

}  // namespace
}  // namespace e2e
