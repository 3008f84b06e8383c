// The door as installed: every file in its place under the prefix, the
// manual page naming every option, and a door directory made by the
// installed --init that passes --check and serves a caller a whole session
// (the menu, a record card over the installed template, the quit and the
// drop file written back).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const std::string Root = std::string(QUILLORY_INSTALL_ROOT) + "/usr";
const std::string Program = Root + "/bin/quillory";

const char* const kShare[] = {"nfile.dat",    "aux1.asc",  "pertest.dat", "purity.dat",
                              "template.ans", "adult.lst", "xup.bat",     "xdown.bat",
                              "yup.bat",      "ydown.bat", "zup.bat",     "zdown.bat"};

class Installed : public DoorTest {};

TEST_F(Installed, EveryFileUnderThePrefix) {
  struct stat st {};
  ASSERT_EQ(stat(Program.c_str(), &st), 0) << Program;
  EXPECT_NE(st.st_mode & 0111, 0u);
  for (const char* name : kShare) {
    const std::string path = Root + "/share/quillory/" + name;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(ReadBytes(path), ShippedFile(name)) << path;
    EXPECT_EQ((st.st_mode & 0111) != 0, std::string(name).find(".bat") != std::string::npos) << path;
  }
  EXPECT_EQ(ReadBytes(Root + "/share/doc/quillory/README.md"),
            ReadBytes(std::string(QUILLORY_SOURCE_DIR) + "/README.md"));

  // The manual page names every option the program's summary lists.
  const std::string man = ReadBytes(Root + "/share/man/man1/quillory.1");
  ASSERT_FALSE(man.empty());
  RunResult help = RunQuillory(dir, {"--help"}, Program);
  ASSERT_EQ(help.code, 0);
  std::set<std::string> options;
  const std::regex option("--[a-z][a-z-]*");
  for (std::sregex_iterator m(help.out.begin(), help.out.end(), option), end; m != end; ++m)
    options.insert(m->str());
  EXPECT_GE(options.size(), 9u) << help.out;
  for (const std::string& o : options) {
    // In roff each "-" is "\-"; --node must not be found as the start of --nodes.
    const std::string roff = std::regex_replace(o, std::regex("-"), "\\-");
    bool named = false;
    for (size_t at = man.find(roff); at != std::string::npos && !named; at = man.find(roff, at + 1)) {
      const std::string after = man.substr(at + roff.size(), 2);
      named = !(std::isalpha(static_cast<unsigned char>(after[0])) || after == "\\-");
    }
    EXPECT_TRUE(named) << o << " is not in the manual page";
  }
}

TEST_F(Installed, InitCheckAndAWholeSession) {
  RunResult init = RunQuillory(dir, {"--init", dir}, Program);
  ASSERT_EQ(init.code, 0) << init.err;
  for (const char* name : kShare) {
    EXPECT_NE(init.out.find("made " + Path(name) + "\n"), std::string::npos) << init.out;
    EXPECT_EQ(ReadBytes(Path(name)), ShippedFile(name)) << name;
  }
  EXPECT_NE(init.out.find("Next: edit " + Path("door.cfg")), std::string::npos) << init.out;
  struct stat st {};
  ASSERT_EQ(stat(Path("qly.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat(Path("xup.bat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  // The sysop edits the configuration file; a second --init keeps it and
  // every other file as it is.
  WriteSession(DoorSysLines("John Caller", 60));
  const std::string config = ReadBytes(Path("door.cfg"));
  WriteBytes(Path("adult.lst"), "SysOp\r\nJOHN CALLER\r\n");
  RunResult again = RunQuillory(dir, {"--init", dir}, Program);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out.find("made "), std::string::npos) << again.out;
  EXPECT_EQ(ReadBytes(Path("door.cfg")), config);
  EXPECT_EQ(ReadBytes(Path("adult.lst")), "SysOp\r\nJOHN CALLER\r\n");

  WriteBytes(Path("qly.dat"), ProfileBytes("MOONBEAM", "JANE Q PUBLIC", 3));
  RunResult check = RunQuillory(dir, {"--check", dir, "door.cfg"}, Program);
  EXPECT_EQ(check.code, 0) << check.out;

  LocalDate started = Today();
  door.UseProgram(Program);
  StartDoor(LineKind::Pty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  Step("Node Number :", "5");
  Step("Enter Record Number to Start:", "1\r");
  ASSERT_TRUE(door.WaitForCaller("[Q]uit:", 10)) << door.Caller().Dump();
  EXPECT_TRUE(door.Caller().Shows("Member Profile")) << "no installed template.ans\n" << door.Caller().Dump();
  EXPECT_TRUE(door.Caller().Shows("MOONBEAM")) << door.Caller().Dump();
  door.Type("q");
  Step("Node Number :", "6");
  EXPECT_EQ(door.WaitExit(10), 0);
  ExpectDoorSysWrittenBack(60, started);
  EXPECT_TRUE(door.NothingLeft());
}

}  // namespace
}  // namespace e2e
