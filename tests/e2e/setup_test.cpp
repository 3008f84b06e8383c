// `quillory --check`: a door directory looked over as the door will use it.
// A directory laid out as the shipped files are passes; each fault a sysop
// makes is one line saying what to do, and the check changes nothing.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Lay picks each file's mode from its name: the six .bat commands are made executable, the six
// data files are not. The fault cases below edit or remove entries of this list by name.
const char* const kShipped[] = {"nfile.dat",    "aux1.asc",  "pertest.dat", "purity.dat",
                                "template.ans", "adult.lst", "xup.bat",     "xdown.bat",
                                "yup.bat",      "ydown.bat", "zup.bat",     "zdown.bat"};

// Gives the test a directory that passes the check, which can be laid again after each fault, and
// a picture of it to compare before and after a run.
class Check : public DoorTest {
 protected:
  // Must undo whatever the previous fault did, since the cases share one directory. Every file is
  // written whole again and the modes that faults alter are set again. Nothing is deleted here, so
  // a fault may change or remove these files but should not add one under a new name.
  void Lay() {
    for (const char* f : kShipped) {
      WriteBytes(Path(f), ShippedFile(f));
      chmod(Path(f).c_str(), std::string(f).find(".bat") != std::string::npos ? 0750 : 0660);
    }
    // One record of 766 bytes, which is why the torn file case, with one byte added, expects 767.
    WriteBytes(Path("qly.dat"), ProfileBytes("MARY", "MARY JONES", 1));
    WriteBytes(Path("qly.idx"), LastSeenBytes("MARY JONES", 2461000));
    chmod(Path("qly.dat").c_str(), 0660);
    chmod(Path("qly.idx").c_str(), 0660);
    // The leading 2 is the set-group-ID bit: on Linux, files created here take the directory's
    // group.
    chmod(dir.c_str(), 02770);
    WriteBytes(Path("door.cfg"), JoinCrLf({Path("node%PCBNODE%/DOOR.SYS"), "Test BBS", "Jane", "Sysop"}));
  }

  // Every file's bytes and mode.
  std::map<std::string, std::string> Snapshot() {
    // Keyed by file name because directory iteration has no set order; two snapshots of the same
    // files compare equal.
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) {
      struct stat st {};
      // lstat describes a link itself, not its target, so a file swapped for a link would show as
      // a change of mode.
      lstat(e.path().c_str(), &st);
      all[e.path().filename()] = std::to_string(st.st_mode) + ":" + ReadBytes(e.path());
    }
    return all;
  }
};

TEST_F(Check, ShippedLayoutPassesAndEachFaultIsOneLine) {
  Lay();
  // No drop file has been laid, yet the code must be 0: its absence is a note, not a fault.
  RunResult good = RunQuillory(dir, {"--check", dir, "door.cfg"});
  EXPECT_EQ(good.code, 0) << good.out;
  EXPECT_NE(good.out.find("node 1 reads " + Path("node1/DOOR.SYS") + " (not there now: the BBS writes it)\n"),
            std::string::npos)
      << good.out;
  // The same %PCBNODE% line now has to give node7, so the number comes from --node.
  EXPECT_NE(RunQuillory(dir, {"--node", "7", "--check", ".", "door.cfg"})
                .out.find("node 7 reads " + Path("node7/DOOR.SYS")),
            std::string::npos);

  struct Fault {
    const char* what;
    // Runs on a freshly laid directory. The lambdas capture by reference, so what they use, such
    // as card, has to outlive the loop.
    std::function<void()> make;
    std::string says;  // part of the one line reporting it
  };
  std::string card = ShippedFile("template.ans");
  // Counts in the expected texts follow from the edits: pertest.dat ships with 28 x 3 = 84 lines,
  // and two more make 86.
  const std::vector<Fault> faults = {
      {"a text file missing", [&] { fs::remove(Path("aux1.asc")); }, "aux1.asc: missing"},
      {"a short question file",
       [&] {
         // Dropping the last of 183 lines leaves the 182 that the message must report.
         std::vector<std::string> lines = SplitCrLf(ShippedFile("nfile.dat"));
         lines.pop_back();
         WriteBytes(Path("nfile.dat"), JoinCrLf(lines));
       },
       "nfile.dat: 182 lines, the door reads 183"},
      {"a statement of two lines",
       [&] { WriteBytes(Path("pertest.dat"), ShippedFile("pertest.dat") + "one more\r\nA\r\n"); },
       "pertest.dat: 86 lines; it holds 28 statements of three lines"},
      {"a purity test of 109 questions",
       [&] {
         std::vector<std::string> lines = SplitCrLf(ShippedFile("purity.dat"));
         lines.pop_back();
         WriteBytes(Path("purity.dat"), JoinCrLf(lines));
       },
       "purity.dat: 109 lines"},
      {"a card that draws on row 23", [&] { WriteBytes(Path("template.ans"), card + "\x1b[23;5HYour text"); },
       "template.ans: draws on row 23"},
      {"a card that runs off the screen",
       [&] { WriteBytes(Path("template.ans"), card + std::string(30, '\n')); },
       "template.ans: runs past 25 rows"},
      {"a card that clears the screen", [&] { WriteBytes(Path("template.ans"), "\x1b[2J" + card); },
       "template.ans: clears the screen"},
      {"a command that is not executable", [&] { chmod(Path("zup.bat").c_str(), 0640); },
       "zup.bat: not executable"},
      {"a command calling a program not installed",
       [&] { WriteBytes(Path("xdown.bat"), "#!/bin/sh\nexec nosuchsender --xmodem -- \"$2\"\n"); },
       "xdown.bat: calls nosuchsender, which is not installed"},
      {"a command missing", [&] { fs::remove(Path("ydown.bat")); }, "ydown.bat: missing"},
      {"a torn profile file", [&] { WriteBytes(Path("qly.dat"), ReadBytes(Path("qly.dat")) + "x"); },
       "qly.dat: 767 bytes, not whole 766-byte records"},
      {"a visit file everyone reads", [&] { chmod(Path("qly.idx").c_str(), 0664); },
       "qly.idx: mode 0664 lets everyone in"},
      {"a directory everyone writes", [&] { chmod(dir.c_str(), 0777); },
       "the door directory: mode 0777 lets every user plant files in it"},
      {"a drop file of no known kind",
       [&] {
         WriteBytes(Path("door.cfg"), JoinCrLf({Path("node1/CHAIN.TXT"), "Test BBS", "Jane", "Sysop"}));
       },
       "door.cfg: line 1 names"},
      {"the example line 1 left as it is",
       [&] {
         WriteBytes(Path("door.cfg"), JoinCrLf({"/path/to/node%PCBNODE%/DOOR.SYS", "B", "J", "S"}));
       },
       "door.cfg: line 1 is still the example"},
      {"a configuration file of three lines",
       [&] {
         WriteBytes(Path("door.cfg"), JoinCrLf({Path("node1/DOOR.SYS"), "B", "J"}));
       },
       "door.cfg: 3 lines; it needs four"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    Lay();
    f.make();
    // Taken after the fault is made, so that only changes by the check itself can show.
    std::map<std::string, std::string> before = Snapshot();
    RunResult r = RunQuillory(dir, {"--check", dir, "door.cfg"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(f.says), std::string::npos) << r.out;
    // One line for the fault (and, with a good configuration, the node's
    // drop file).
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < r.out.size(); at = end + 1) {
      end = r.out.find('\n', at);
      if (r.out.compare(at, 5, "node ") != 0) lines.push_back(r.out.substr(at, end - at));
    }
    // Exactly one also means that a fault sets off no second complaint about the same file.
    EXPECT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(Snapshot(), before) << "the check changed the directory";
  }
}

}  // namespace
}  // namespace e2e
