// The shipped recipes for telnet nodes without a BBS, run with the real
// programs they name: systemd's socket activation in accept mode, inetd and
// Debian's telnetd. Each command line is read from the recipe file itself,
// so a recipe that stops working fails here.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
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

// The recipes name the door directory and the program as a sysop installs
// them; this run's stand in for them.
std::string Relocated(std::string text, const std::string& dir) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"/srv/quillory", dir},
                                 std::pair<std::string, std::string>{"/usr/bin/quillory", QUILLORY_BINARY}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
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

class HostRecipe : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* program : {kActivate.c_str(), kTelnetd.c_str()}) {
      ASSERT_EQ(access(program, X_OK), 0) << program << " is missing (scripts/test installs it)";
    }
    for (const char* name :
         {"nfile.dat", "aux1.asc", "pertest.dat", "purity.dat", "template.ans", "adult.lst"}) {
      WriteBytes(Path(name), ShippedFile(name));
    }
    // The guest drop files and the start script, copied as the recipes say.
    fs::create_directories(Path("guest/socket"));
    fs::create_directories(Path("guest/stdio"));
    for (const char* name : {"guest/socket.cfg", "guest/stdio.cfg", "guest/socket/DOOR32.SYS",
                             "guest/stdio/DOOR32.SYS", "quillory-node", "quillory-telnetd"}) {
      WriteBytes(Path(name), Relocated(ReadBytes(kRecipes + name), dir));
    }
    for (const char* name : {"quillory-node", "quillory-telnetd"}) chmod(Path(name).c_str(), 0755);
  }

  // The caller dials, reaches the main menu and quits: the door says
  // goodbye and ends, which closes the connection; the guest's drop file is
  // as it was (DOOR32.SYS has no way back), the visit is remembered and the
  // program the launcher started ended with status 0.
  void CallAndQuit(const std::string& dropFile) {
    const std::string before = ReadBytes(Path(dropFile));
    ASSERT_FALSE(before.empty()) << dropFile;
    ASSERT_NO_FATAL_FAILURE(door.Dial());
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    door.Type("6");
    ASSERT_TRUE(door.WaitForCallerClosed(15)) << "the door did not end";
    EXPECT_NE(door.Caller().Transcript().find("Thank you for using"), std::string::npos);
    EXPECT_EQ(ReadBytes(Path(dropFile)), before);
    std::vector<LastSeen> seen;
    door.WaitUntil(
        [&] {
          seen = ReadLastSeen(Path("qly.idx"));
          return !seen.empty();
        },
        5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, Padded("Guest Caller", 40));
    EXPECT_TRUE(door.WaitUntil(
        [&] { return ReadBytes(Path("launcher.log")).find("died with code 0") != std::string::npos; }, 5))
        << ReadBytes(Path("launcher.log"));
  }
};

TEST_F(HostRecipe, SystemdSocketServesATelnetCaller) {
  const std::string socketUnit = ReadBytes(kRecipes + "systemd/quillory.socket");
  const std::string service = Relocated(ReadBytes(kRecipes + "systemd/quillory@.service"), dir);
  ASSERT_EQ(UnitValue(socketUnit, "Accept"), "yes");
  const std::string cwd = UnitValue(service, "WorkingDirectory");
  const std::vector<std::string> command = Words(UnitValue(service, "ExecStart"));
  ASSERT_EQ(cwd, dir);
  ASSERT_FALSE(command.empty());
  std::vector<std::string> argv = {kActivate, "--accept"};
  argv.insert(argv.end(), command.begin(), command.end());
  ASSERT_NO_FATAL_FAILURE(door.StartListener(cwd, argv, Path("launcher.log")));
  CallAndQuit("guest/socket/DOOR32.SYS");
}

// inetd starts its programs in its own directory ("/"), and splits the
// entry's arguments at blanks; the entries start the door through the
// scripts that change to the door directory.
struct InetdCase {
  const char* recipe;
  const char* server;
};

void PrintTo(const InetdCase& c, std::ostream* os) { *os << c.recipe; }

class InetdRecipe : public HostRecipe, public ::testing::WithParamInterface<InetdCase> {};

TEST_P(InetdRecipe, ServesATelnetCaller) {
  const std::vector<std::string> entry = InetdEntry(Relocated(ReadBytes(kRecipes + GetParam().recipe), dir));
  ASSERT_GE(entry.size(), 7u);
  // service, socket type, protocol, wait, user, server, its arguments
  ASSERT_EQ(entry[1], "stream");
  ASSERT_EQ(entry[2], "tcp");
  ASSERT_EQ(entry[3], "nowait");
  ASSERT_EQ(entry[5], GetParam().server == std::string("door") ? Path("quillory-node") : kTelnetd);
  std::vector<std::string> argv = {kActivate, "--inetd", "--accept", entry[5]};
  argv.insert(argv.end(), entry.begin() + 7, entry.end());
  ASSERT_NO_FATAL_FAILURE(door.StartListener("/", argv, Path("launcher.log")));
  CallAndQuit("guest/stdio/DOOR32.SYS");
}

INSTANTIATE_TEST_SUITE_P(Entries, InetdRecipe,
                         ::testing::Values(InetdCase{"inetd.conf", "door"},
                                           InetdCase{"telnetd.conf", "telnetd"}),
                         [](const ::testing::TestParamInfo<InetdCase>& param) {
                           return std::string(param.param.server);
                         });

}  // namespace
}  // namespace e2e
