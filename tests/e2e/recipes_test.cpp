// The shipped host recipes, run as the hosts run them: the telnet nodes
// without a BBS with the real programs they name (systemd's socket
// activation in accept mode, inetd, Debian's telnetd), and each BBS host's
// command line with the drop file and the line that host gives the door.
// Every command line is read from the recipe file itself, so a recipe that
// stops working fails here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

const std::string kRecipes = std::string(QUILLORY_SOURCE_DIR) + "/docs/hosts/";
// systemd-socket-activate is what systemd's Accept=yes sockets and inetd's
// "nowait" entries do, run from a shell.
const std::string kActivate = "/usr/bin/systemd-socket-activate";
const std::string kTelnetd = "/usr/sbin/telnetd";

using Substitutions = std::vector<std::pair<std::string, std::string>>;

std::string Replaced(std::string text, const Substitutions& substitutions) {
  for (const auto& [from, to] : substitutions) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The recipes name the door directory and the program as a sysop installs
// them; this run's stand in for them.
std::string Relocated(const std::string& text, const std::string& dir) {
  return Replaced(text, {{"/srv/quillory", dir}, {"/usr/bin/quillory", QUILLORY_BINARY}});
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The value of "key=" in a unit file, empty when it has none.
std::string UnitValue(const std::string& unit, const std::string& key) {
  std::istringstream in(unit);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// The fields of the one entry of an inetd.conf recipe.
std::vector<std::string> InetdEntry(const std::string& file) {
  std::istringstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') return Words(line);
  }
  return {};
}

// What every door a test starts is given: its own system log in the test's
// directory (never the machine's) and the sanitizers' settings. The
// launchers pass on only their own few variables and telnetd none, so these
// go on the launcher's command line and into the copies of the scripts.
std::vector<std::string> TestEnvironment(const std::string& dir) {
  std::vector<std::string> env = {"QUILLORY_SYSLOG_SOCKET=" + dir + "/syslog.sock"};
  for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

std::string WithTestEnvironment(const std::string& script, const std::string& dir) {
  std::string exports;
  for (const std::string& var : TestEnvironment(dir)) exports += "export '" + var + "'\n";
  const size_t body = script.find('\n') + 1;
  return script.substr(0, body) + exports + script.substr(body);
}

// How a recipe starts the door: the launcher's command line and directory,
// made from the recipe's files with this run's door directory.
struct Launch {
  std::string cwd;
  std::vector<std::string> argv;
  std::string dropFile;  // the guest drop file the door reads
};

// systemd: the socket unit accepts each connection (Accept=yes) and starts
// the service, in its working directory, with the connection on descriptor 3.
Launch SystemdLaunch(const std::string& dir) {
  const std::string socketUnit = ReadBytes(kRecipes + "systemd/quillory.socket");
  const std::string service = Relocated(ReadBytes(kRecipes + "systemd/quillory@.service"), dir);
  EXPECT_EQ(UnitValue(socketUnit, "Accept"), "yes");
  Launch launch{UnitValue(service, "WorkingDirectory"), {kActivate, "--accept"}, "guest/socket/DOOR32.SYS"};
  for (const std::string& word : Words(UnitValue(service, "ExecStart"))) launch.argv.push_back(word);
  return launch;
}

// inetd starts its programs in its own directory ("/") with the connection
// on standard input and output, the entry's arguments split at blanks.
Launch InetdLaunch(const std::string& dir, const std::string& recipe, const std::string& server) {
  const std::vector<std::string> entry = InetdEntry(Relocated(ReadBytes(kRecipes + recipe), dir));
  Launch launch{"/", {kActivate, "--inetd", "--accept"}, "guest/stdio/DOOR32.SYS"};
  // service, socket type, protocol, wait, user, server, its arguments
  if (entry.size() < 7) {
    ADD_FAILURE() << recipe << " has no entry";
    return launch;
  }
  EXPECT_EQ(entry[1] + " " + entry[2] + " " + entry[3], "stream tcp nowait") << recipe;
  EXPECT_EQ(entry[5], server) << recipe;
  launch.argv.push_back(entry[5]);
  launch.argv.insert(launch.argv.end(), entry.begin() + 7, entry.end());
  return launch;
}

enum class Recipe { Systemd, Inetd, Telnetd };

const char* RecipeText(Recipe recipe) {
  switch (recipe) {
    case Recipe::Systemd:
      return "Systemd";
    case Recipe::Inetd:
      return "Inetd";
    case Recipe::Telnetd:
      return "Telnetd";
  }
  return "Unknown";
}
std::string RecipeName(const ::testing::TestParamInfo<Recipe>& info) { return RecipeText(info.param); }
void PrintTo(Recipe recipe, std::ostream* os) { *os << RecipeText(recipe); }

// A door directory as a sysop lays it out for the recipes: the text files,
// the guest drop files and the start scripts, copied as the recipes say.
class RecipeDirectory : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* name :
         {"nfile.dat", "aux1.asc", "pertest.dat", "purity.dat", "template.ans", "adult.lst"}) {
      WriteBytes(Path(name), ShippedFile(name));
    }
    fs::create_directories(Path("guest/socket"));
    fs::create_directories(Path("guest/stdio"));
    for (const char* name :
         {"guest/socket/DOOR32.SYS", "guest/stdio/DOOR32.SYS", "quillory-node", "quillory-telnetd"}) {
      std::string text = Relocated(ReadBytes(kRecipes + name), dir);
      if (std::string(name).rfind("quillory-", 0) == 0) text = WithTestEnvironment(text, dir);
      WriteBytes(Path(name), text);
    }
    for (const char* name : {"quillory-node", "quillory-telnetd"}) chmod(Path(name).c_str(), 0755);
    // The configuration file as --init makes it, line 1 not yet edited: the
    // host's --dropfile is what counts.
    WriteBytes(Path("door.cfg"),
               JoinCrLf({"/path/to/node%PCBNODE%/DOOR.SYS", "My Very Own BBS", "Jane", "Sysop"}));
  }
};

class HostRecipe : public RecipeDirectory, public ::testing::WithParamInterface<Recipe> {
 protected:
  void SetUp() override {
    RecipeDirectory::SetUp();
    for (const char* program : {kActivate.c_str(), kTelnetd.c_str()}) {
      ASSERT_EQ(access(program, X_OK), 0) << program << " is missing (scripts/test installs it)";
    }
    switch (GetParam()) {
      case Recipe::Systemd:
        launch = SystemdLaunch(dir);
        EXPECT_EQ(launch.cwd, dir);
        break;
      case Recipe::Inetd:
        launch = InetdLaunch(dir, "inetd.conf", Path("quillory-node"));
        break;
      case Recipe::Telnetd:
        launch = InetdLaunch(dir, "telnetd.conf", kTelnetd);
        break;
    }
    ASSERT_FALSE(HasFailure());
    for (const std::string& var : TestEnvironment(dir)) {
      launch.argv.insert(launch.argv.begin() + 1, {"--setenv", var});
    }
    dropFileBefore = ReadBytes(Path(launch.dropFile));
    ASSERT_FALSE(dropFileBefore.empty()) << launch.dropFile;
    ASSERT_NO_FATAL_FAILURE(door.StartListener(launch.cwd, launch.argv, Path("launcher.log")));
    ASSERT_NO_FATAL_FAILURE(door.Dial());
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "launcher.log:\n" << ReadBytes(Path("launcher.log")) << "\n";
    RecipeDirectory::TearDown();
  }

  // The doors running in this run's directory: the launcher's children
  // (and telnetd's) are not the harness's to wait for.
  std::vector<std::string> DoorProcesses() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code e1, e2;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", e1);
      const fs::path cwd = fs::read_symlink(entry.path() / "cwd", e2);
      if (!e1 && !e2 && exe == fs::path(QUILLORY_BINARY) && cwd == fs::path(dir))
        found.push_back(entry.path());
    }
    return found;
  }

  // The guest's drop file is as it was (DOOR32.SYS has no way back), no
  // door is left running, and the program the launcher started ended, with
  // status 0 when its status is the door's.
  void ExpectCleanEnd(bool doorsStatus = true) {
    EXPECT_EQ(ReadBytes(Path(launch.dropFile)), dropFileBefore);
    EXPECT_TRUE(door.WaitUntil([&] { return DoorProcesses().empty(); }, 10)) << "the door is still running";
    EXPECT_TRUE(door.WaitUntil(
        [&] {
          return ReadBytes(Path("launcher.log")).find(doorsStatus ? "died with code 0" : "died with code") !=
                 std::string::npos;
        },
        5))
        << ReadBytes(Path("launcher.log"));
  }

  Launch launch;
  std::string dropFileBefore;
};

// The caller quits at the menu: the door says goodbye, ends and closes the
// connection, and remembers the guest's visit.
TEST_P(HostRecipe, ServesATelnetCallerToTheEnd) {
  // One door, and it logs into this test's socket, not the machine's log.
  const std::vector<std::string> doors = DoorProcesses();
  ASSERT_EQ(doors.size(), 1u);
  std::string environ = ReadBytes(doors[0] + "/environ");
  std::replace(environ.begin(), environ.end(), '\0', '\n');
  EXPECT_NE(environ.find("QUILLORY_SYSLOG_SOCKET=" + Path("syslog.sock") + "\n"), std::string::npos)
      << environ;
  door.Type("6");
  ASSERT_TRUE(door.WaitForCallerClosed(15)) << "the door did not end";
  EXPECT_NE(door.Caller().Transcript().find("Thank you for using"), std::string::npos);
  std::vector<LastSeen> seen;
  door.WaitUntil(
      [&] {
        seen = ReadLastSeen(Path("qly.idx"));
        return !seen.empty();
      },
      5);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, Padded("Guest Caller", 40));
  ExpectCleanEnd();
}

// The caller's network goes away at the menu: the door notices, whether the
// connection or telnetd's pseudo-terminal tells it, and ends.
TEST_P(HostRecipe, ACallerWhoHangsUpEndsTheDoor) {
  door.HangUp(true);
  // telnetd ends with a status of its own when the network goes.
  ExpectCleanEnd(GetParam() != Recipe::Telnetd);
}

// Two callers at once are the guest twice: each is served, as a node of
// its own that the sysop can list and attach to.
TEST_P(HostRecipe, TwoCallersAtOnceAreTwoNodes) {
  DoorProcess second;
  ASSERT_NO_FATAL_FAILURE(second.Dial(door.ListenPort()));
  ASSERT_TRUE(second.WaitForCaller("Node Number :", 10)) << second.Caller().Dump();
  std::string nodes;
  if (FILE* p = popen((std::string(QUILLORY_BINARY) + " --nodes " + dir).c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) nodes += buf;
    pclose(p);
  }
  EXPECT_NE(nodes.find("1-2"), std::string::npos) << nodes;
  EXPECT_EQ(DoorProcesses().size(), 2u);
  for (DoorProcess* caller : {&door, &second}) {
    caller->Type("6");
    EXPECT_TRUE(caller->WaitForCallerClosed(15));
  }
  ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Recipes, HostRecipe,
                         ::testing::Values(Recipe::Systemd, Recipe::Inetd, Recipe::Telnetd), RecipeName);

// ---------------------------------------------------------------------------
// BBS hosts: each recipe's command line, with the host's placeholders filled
// in as the host fills them, run on the line that host gives the door.

// The n-th fenced block of a recipe (0 the first).
std::string CodeBlock(const std::string& recipe, int n) {
  std::istringstream in(recipe);
  std::string block;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      if (inside && n-- == 0) return block;
      inside = !inside;
      block.clear();
    } else if (inside) {
      block += line + "\n";
    }
  }
  ADD_FAILURE() << "no code block " << n;
  return {};
}

// The value of a "Name   value" line of a settings block.
std::string Setting(const std::string& block, const std::string& name) {
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + " ", 0) == 0) {
      const size_t value = line.find_first_not_of(' ', name.size());
      if (value != std::string::npos) return line.substr(value);
    }
  }
  ADD_FAILURE() << "no \"" << name << "\" in\n" << block;
  return {};
}

// ENiGMA's door entry: cmd, the quoted words of args, and cwd.
std::vector<std::string> EnigmaCommand(const std::string& block, std::string& cwd) {
  std::vector<std::string> command = {Words(block.substr(block.find("cmd:") + 4)).at(0)};
  const size_t open = block.find("args: ["), close = block.find(']', open);
  const std::string args = block.substr(open, close - open);
  for (size_t at = args.find('"'); at != std::string::npos; at = args.find('"', at + 1)) {
    const size_t last = args.find('"', at + 1);
    command.push_back(args.substr(at + 1, last - at - 1));
    at = last;
  }
  cwd = Words(block.substr(block.find("cwd:") + 4)).at(0);
  return command;
}

enum class DropKind { DoorSys, Door32Stdio, Door32Socket };

struct BbsCase {
  const char* name;
  LineKind line;
  DropKind drop;
};

// A DOOR32.SYS for node 3: the caller on a socket at handle, or (handle 0
// on a terminal) on standard input and output.
std::string Door32Sys(int handle) {
  return JoinCrLf(
      {"2", std::to_string(handle), "38400", "Host BBS", "7", "Ann Other", "Ann", "30", "45", "1", "3"});
}

void PrintTo(const BbsCase& c, std::ostream* os) { *os << c.name; }

class BbsRecipe : public RecipeDirectory, public ::testing::WithParamInterface<BbsCase> {
 protected:
  // The host's command line for node 3 with the drop file at dropFile, and
  // the directory the host starts it in.
  std::vector<std::string> Command(const std::string& dropFile, std::string& cwd) {
    const std::string name = GetParam().name;
    const std::string nodeDir = fs::path(dropFile).parent_path().string();
    if (name == "SynchronetStandard" || name == "SynchronetSocket") {
      const std::string block = Relocated(
          CodeBlock(ReadBytes(kRecipes + "synchronet.md"), name == "SynchronetStandard" ? 0 : 1), dir);
      cwd = Setting(block, "Start-up Directory");
      return Words(Replaced(Setting(block, "Command Line"), {{"%#", "3"}, {"%f", dropFile}}));
    }
    if (name == "Mystic") {
      cwd = nodeDir;
      const std::string block = Relocated(CodeBlock(ReadBytes(kRecipes + "mystic.md"), 0), dir);
      return Words(Replaced(Setting(block, "Data"), {{"%3", "3"}, {"%P", nodeDir}}));
    }
    if (name == "Wwiv") {
      cwd = nodeDir;
      const std::string block = Relocated(CodeBlock(ReadBytes(kRecipes + "wwiv.md"), 0), dir);
      return Words(Replaced(Setting(block, "Filename"), {{"%N", "3"}, {"%R", dropFile}}));
    }
    if (name == "Enigma") {
      const std::string block = Relocated(CodeBlock(ReadBytes(kRecipes + "enigma.md"), 0), dir);
      std::vector<std::string> command = EnigmaCommand(block, cwd);
      for (std::string& word : command)
        word = Replaced(word, {{"{node}", "3"}, {"{dropFilePath}", dropFile}});
      return command;
    }
    // Envy runs the entry's script with the node number.
    const std::string recipe = Relocated(ReadBytes(kRecipes + "talisman-envy.md"), dir);
    const std::string entry = Setting(CodeBlock(recipe, 0), "script");  // = "path"
    const size_t quote = entry.find('"');
    const std::string script = entry.substr(quote + 1, entry.rfind('"') - quote - 1);
    const std::string nodes = fs::path(nodeDir).parent_path().string();
    WriteBytes(script, Replaced(CodeBlock(recipe, 1), {{"NODES=/home/bbs/envy/temp", "NODES=" + nodes}}));
    chmod(script.c_str(), 0755);
    cwd = nodes;
    return {script, "3"};
  }
};

// The caller reaches the menu of node 3, as the host said, and quits; the
// drop file goes back with the minutes left (DOOR32.SYS has no way back).
TEST_P(BbsRecipe, RunsTheDoorForTheHostsNode) {
  const BbsCase& c = GetParam();
  const std::string name = c.name;
  // Where each host writes the drop file, in the letter case it writes.
  const std::string dropFile = name == "Mystic"              ? Path("temp3/DOOR32.SYS")
                               : name == "Wwiv"              ? Path("temp3/door.sys")
                               : name == "Envy"              ? Path("envy/3/door.sys")
                               : c.drop == DropKind::DoorSys ? Path("node3/DOOR.SYS")
                                                             : Path("node3/DOOR32.SYS");
  fs::create_directories(fs::path(dropFile).parent_path());
  std::vector<std::string> doorSys = DoorSysLines("Ann Other", 45);
  doorSys[3] = "3";  // the host's node, as on its command line
  const std::string written = c.drop == DropKind::DoorSys        ? JoinCrLf(doorSys)
                              : c.drop == DropKind::Door32Socket ? Door32Sys(door.inheritAt)
                                                                 : Door32Sys(0);
  WriteBytes(dropFile, written);
  std::string cwd;
  std::vector<std::string> command = Command(dropFile, cwd);
  ASSERT_FALSE(HasFailure());
  ASSERT_FALSE(command.empty());
  door.UseProgram(command[0]);
  door.telnet = c.line == LineKind::Tcp;
  door.Start(cwd, std::vector<std::string>(command.begin() + 1, command.end()), {}, c.line);
  ASSERT_TRUE(door.WaitForCaller("Node Number :", 10)) << "no main menu; the door " << door.State();
  const auto [row, col] = door.Caller().Find("Node Number :");
  EXPECT_EQ(Words(door.Caller().Text(row, col + 13, 8)).at(0), "3");
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  const std::string back = ReadBytes(dropFile);
  if (c.drop == DropKind::DoorSys) {
    const std::vector<std::string> in = SplitCrLf(written), out = SplitCrLf(back);
    ASSERT_EQ(out.size(), in.size()) << back;
    for (size_t i = 0; i < in.size(); ++i) {
      if (i != 18) {
        EXPECT_EQ(out[i], in[i]) << "line " << i + 1;
      }
    }
    const int left = std::atoi(out[18].c_str());
    EXPECT_TRUE(left == 44 || left == 45) << out[18];
  } else {
    EXPECT_EQ(back, written);
  }
  std::vector<LastSeen> seen = ReadLastSeen(Path("qly.idx"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, Padded("Ann Other", 40));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, BbsRecipe,
    ::testing::Values(BbsCase{"SynchronetStandard", LineKind::FdTerminal, DropKind::DoorSys},
                      BbsCase{"SynchronetSocket", LineKind::Tcp, DropKind::Door32Socket},
                      BbsCase{"Mystic", LineKind::FdTerminal, DropKind::Door32Stdio},
                      BbsCase{"Wwiv", LineKind::FdTerminal, DropKind::DoorSys},
                      BbsCase{"Enigma", LineKind::FdTerminal, DropKind::DoorSys},
                      BbsCase{"Envy", LineKind::FdTerminal, DropKind::DoorSys}),
    [](const ::testing::TestParamInfo<BbsCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
