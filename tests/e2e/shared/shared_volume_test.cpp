// One gallery on a volume that several hosts mount, as a board that has
// outgrown one machine runs it: the directory is reached through two mounts
// of one distributed volume (each standing in for a host), and real door
// nodes run on both at once while the sysop packs from one of them.
//
// scripts/test sets the volume up and names its two mounts in
// QUILLORY_SHARED_MOUNTS ("first:second"); the test is not part of the
// ordinary run, which has no such volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRecord = 766;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class SharedVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mounts = std::getenv("QUILLORY_SHARED_MOUNTS");
    ASSERT_NE(mounts, nullptr) << "QUILLORY_SHARED_MOUNTS names no mounts";
    std::string both = mounts;
    size_t colon = both.find(':');
    ASSERT_NE(colon, std::string::npos) << both;
    std::string tmpl = both.substr(0, colon) + "/gallery-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << tmpl;
    hostA_ = tmpl;
    hostB_ = both.substr(colon + 1) + "/" + fs::path(tmpl).filename().string();
    ASSERT_TRUE(fs::is_directory(hostB_)) << hostB_ << " does not show " << hostA_;
    // A node's console socket belongs to its host, never to the shared
    // volume: each "host" gets a local directory of its own.
    for (std::string* local : {&socketsA_, &socketsB_}) {
      std::string t = (fs::temp_directory_path() / "quillory-host-XXXXXX").string();
      ASSERT_NE(mkdtemp(t.data()), nullptr);
      *local = t;
    }
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(hostA_, ec);
    fs::remove_all(socketsA_, ec);
    fs::remove_all(socketsB_, ec);
  }

  // The door directory as one host sees it.
  const std::string& Dir(bool onA) const { return onA ? hostA_ : hostB_; }

  // Node n's drop file in a node directory of the shared volume, and the
  // configuration file naming it by the path its host sees.
  std::string WriteNode(int n, bool onA, const std::string& caller) {
    std::string nodeDir = Dir(onA) + "/node" + std::to_string(n);
    fs::create_directories(nodeDir);
    std::vector<std::string> lines = DoorSysLines(caller, 60);
    lines[3] = std::to_string(n);
    WriteBytes(nodeDir + "/DOOR.SYS", JoinCrLf(lines));
    std::string cfg = "node" + std::to_string(n) + ".cfg";
    WriteBytes(Dir(onA) + "/" + cfg, JoinCrLf({nodeDir + "/DOOR.SYS", "Quillory Test BBS", "Jane", "Sysop"}));
    return cfg;
  }

  void Start(DoorProcess& p, int n, bool onA, const std::string& caller) {
    std::string cfg = WriteNode(n, onA, caller);
    p.Start(Dir(onA), {cfg}, {{"QUILLORY_SOCKET_DIR", onA ? socketsA_ : socketsB_}}, LineKind::Pty);
  }

  std::string hostA_, hostB_, socketsA_, socketsB_;
};

// What one caller does; false with a reason when a prompt never came.
using Script = std::function<std::string(DoorProcess&)>;

std::string Walk(DoorProcess& p, const PromptWalk& walk) {
  for (const auto& [prompt, keys] : walk)
    if (!p.Answer(prompt, keys, 60))
      return "no \"" + prompt + "\"; the door " + p.State() + "\n" + p.Caller().Dump();
  return "";
}

TEST_F(SharedVolume, NodesOnTwoHostsSaveDeleteReadAndQuitWhileOnePacks) {
  for (const char* f : {"nfile.dat", "aux1.asc", "template.ans", "adult.lst"})
    WriteBytes(Dir(true) + "/" + f, ShippedFile(f));
  WriteBytes(Dir(true) + "/pertest.dat", OneStatementTest());

  // The gallery before: 20,000 profiles, every third marked deleted, and
  // one profile each of the two callers who will delete theirs.
  std::map<std::string, int> kept;  // record bytes -> how many times it must remain
  std::string dat;
  for (int i = 0; i < 20000; ++i) {
    std::string r = i % 3 == 0 ? ProfileBytes("DELETE", "DELETE", i) : ProfileBytes("M", "MEMBER", i);
    dat += r;
    if (i % 3 != 0) ++kept[r];
  }
  const std::vector<std::string> deleters = {"CALLER SEVEN", "CALLER EIGHT"};
  std::map<std::string, std::string> ownTail;  // deleter -> bytes after the two names
  for (size_t k = 0; k < deleters.size(); ++k) {
    std::string r = ProfileBytes("OWN", deleters[k], 90000 + static_cast<int>(k));
    ownTail[deleters[k]] = r.substr(60);
    dat += r;
  }
  WriteBytes(Dir(true) + "/qly.dat", dat);

  const std::vector<std::string> answers = {
      "Stardust",         "31", "red", "green", "140", "66", "500", "leo", "sin", "ne", "usa", "16", "pilot",
      "flies old planes", "",   "",    "",      ""};
  const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  PromptWalk save = ShortEntry(answers, letters, 3, "N");
  save.insert(save.end(), {{"bort Profile :", "s"}, {"Node Number :", "6"}});
  // Menu 2 on a profile of one's own; a door that asks first is answered yes.
  Script remove = [](DoorProcess& p) -> std::string {
    if (!p.Answer("Node Number :", "2", 60)) return "no menu; the door " + p.State();
    // Menu 2 lists the caller's profiles and asks first.
    if (!p.Answer("Delete this Profile ", "y", 60))
      return "no question before the delete; the door " + p.State();
    if (!p.Answer("Your Profile has been Deleted.", "\r", 60))
      return "no word of the delete; the door " + p.State();
    return p.Answer("Node Number :", "6", 60) ? "" : "no menu after the delete; the door " + p.State();
  };
  Script read = [](DoorProcess& p) -> std::string {
    if (!p.Answer("Node Number :", "3", 60)) return "no menu; the door " + p.State();
    if (!p.Answer("ownload Graphic Picture [", "q", 60))
      return "no card from New Profiles\n" + p.Caller().Dump();
    return p.Answer("Node Number :", "6", 60) ? "" : "no menu after the card; the door " + p.State();
  };
  Script enter = [&save](DoorProcess& p) { return Walk(p, save); };

  struct Node {
    int n;
    bool onA;
    std::string caller;
    Script script;
  };
  const std::vector<Node> nodes = {
      {1, true, "CALLER ONE", enter},  {2, true, "CALLER TWO", enter},   {3, true, "CALLER THREE", enter},
      {4, true, "CALLER FOUR", read},  {5, false, "CALLER FIVE", enter}, {6, false, "CALLER SIX", enter},
      {7, false, deleters[0], remove}, {8, false, deleters[1], remove},
  };
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (size_t i = 0; i < nodes.size(); ++i) doors.push_back(std::make_unique<DoorProcess>());
  std::vector<std::string> failures(nodes.size());
  std::vector<int> exits(nodes.size(), -1);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < nodes.size(); ++i) {
    callers.emplace_back([&, i] {
      DoorProcess& p = *doors[i];
      Start(p, nodes[i].n, nodes[i].onA, nodes[i].caller);
      failures[i] = nodes[i].script(p);
      exits[i] = failures[i].empty() ? p.WaitExit(60) : -1;
    });
  }

  // The sysop packs from the first host while the callers are at work.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  pid_t maint = fork();
  if (maint == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(Dir(true).c_str()) != 0) _exit(126);
    execl(QUILLORY_BINARY, QUILLORY_BINARY, "MAINT", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(maint, 0);
  int status = 0;
  waitpid(maint, &status, 0);
  for (std::thread& t : callers) t.join();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "MAINT ended with status " << status;
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(failures[i], "") << "node " << nodes[i].n;
    EXPECT_EQ(exits[i], 0) << "node " << nodes[i].n;
  }

  // Every record whole, the pre-existing ones each kept once, each saved
  // profile there once, and a deleted one either gone with the pack or
  // still marked; read through the second host.
  std::string after = ReadBytes(Dir(false) + "/qly.dat");
  ASSERT_EQ(after.size() % kRecord, 0u) << after.size();
  std::map<std::string, int> saved;
  for (const Node& node : nodes)
    if (node.n <= 6 && node.n != 4) saved[Upper(node.caller)] = 0;
  std::map<std::string, int> marked;
  for (size_t at = 0; at < after.size(); at += kRecord) {
    std::string r = after.substr(at, kRecord);
    std::string name = Upper(r.substr(30, 30));
    name.erase(name.find_last_not_of(' ') + 1);
    if (auto k = kept.find(r); k != kept.end()) {
      EXPECT_GT(k->second--, 0) << "record " << at / kRecord + 1 << " is there twice";
    } else if (auto s = saved.find(name); s != saved.end()) {
      ++s->second;
    } else if (r.substr(0, 60) == Padded("DELETE", 30) + Padded("DELETE", 30)) {
      bool own = false;
      for (const auto& [who, tail] : ownTail) own = own || r.substr(60) == tail;
      EXPECT_TRUE(own) << "record " << at / kRecord + 1 << ": a deleted profile the pack left";
      ++marked[r];
    } else {
      ADD_FAILURE() << "record " << at / kRecord + 1 << " is no profile of this gallery: " << r.substr(0, 60);
    }
  }
  for (const auto& [r, left] : kept) EXPECT_EQ(left, 0) << "a kept profile was lost: " << r.substr(0, 60);
  for (const auto& [name, count] : saved) EXPECT_EQ(count, 1) << name << "'s saved profile";
  for (const auto& [r, count] : marked) EXPECT_EQ(count, 1);
  for (const std::string& who : deleters) {
    std::string own = Padded("OWN", 30) + Padded(who, 30) + ownTail[who];
    EXPECT_EQ(after.find(own), std::string::npos) << who << "'s profile was not marked deleted";
  }

  // The visit record: every caller who quit, once.
  std::map<std::string, int> visits;
  for (const LastSeen& v : ReadLastSeen(Dir(false) + "/qly.idx")) {
    std::string name = Upper(v.name);
    name.erase(name.find_last_not_of(' ') + 1);
    ++visits[name];
  }
  for (const Node& node : nodes) EXPECT_EQ(visits[Upper(node.caller)], 1) << node.caller << "'s visit";
}

// Two hosts that give a door the same node number are noticed through the
// lock on the shared volume, as two on one host are: both are served, and
// the later one tells the sysop.
TEST_F(SharedVolume, OneNodeNumberOnTwoHostsIsNoticed) {
  for (const char* f : {"nfile.dat", "aux1.asc", "template.ans", "adult.lst", "pertest.dat"})
    WriteBytes(Dir(true) + "/" + f, ShippedFile(f));
  DoorProcess first, second;
  Start(first, 9, true, "CALLER ON A");
  ASSERT_TRUE(first.WaitForCaller("Node Number :", 60)) << first.Caller().Dump();
  // The second host's node directory is its own, beside the first's.
  std::string cfg = WriteNode(19, false, "CALLER ON B");
  std::vector<std::string> lines = DoorSysLines("CALLER ON B", 60);
  lines[3] = "9";
  WriteBytes(Dir(false) + "/node19/DOOR.SYS", JoinCrLf(lines));
  // On "/FD", with no sysop terminal, the notice goes to standard error too.
  second.Start(Dir(false), {cfg, "/FD"}, {{"QUILLORY_SOCKET_DIR", socketsB_}}, LineKind::Socket);
  ASSERT_TRUE(second.WaitForCaller("Node Number :", 60)) << second.Caller().Dump();
  EXPECT_NE(
      ReadBytes(Dir(false) + "/door-stderr.log").find("node 9 is already running in this door directory"),
      std::string::npos)
      << ReadBytes(Dir(false) + "/door-stderr.log");
  for (DoorProcess* p : {&first, &second}) {
    p->Type("6");
    EXPECT_EQ(p->WaitExit(60), 0);
  }
}

}  // namespace
}  // namespace e2e
