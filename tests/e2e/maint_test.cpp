// The maintenance modes as a sysop runs them: typed on the console, fed by a
// script, and a pack killed or out of disk part way.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/inject/inject.h"

namespace e2e {
namespace {

class Maintenance : public DoorTest {
 protected:
  // Starts `quillory mode` in the door directory with standard input from
  // `input` (a pipe holding those bytes), output to /dev/null and `env` added
  // to its environment.
  pid_t StartMode(const std::string& mode, const std::string& input = "",
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    pid_t child = fork();
    if (child == 0) {
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      dup2(in[0], 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      close(in[1]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(QUILLORY_BINARY, QUILLORY_BINARY, mode.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE() << "pipe";
    close(in[1]);
    return child;
  }

  // `count` profiles with every third one marked deleted, and what a pack
  // makes of them.
  static void Gallery(int count, std::string& old, std::string& packed) {
    for (int i = 0; i < count; ++i) {
      std::string r = i % 3 == 0 ? ProfileBytes("DELETE", "DELETE", i) : ProfileBytes("M", "MEMBER", i);
      old += r;
      if (i % 3 != 0) packed += r;
    }
  }

  // The length of a file of the door directory, -1 when there is none.
  long Size(const std::string& name) {
    struct stat st {};
    return stat(Path(name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }

  static int Reap(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST_F(Maintenance, RemovePersonTypedOnTheConsole) {
  const std::string keep = ProfileBytes("MARY", "MARY OTHER", 1);
  WriteBytes(Path("qly.dat"),
             ProfileBytes("JJ", "john smith", 2) + keep + ProfileBytes("J", "JOHN SMITH", 3));
  door.Start(dir, {"USER"}, {}, LineKind::Pty);
  ASSERT_TRUE(door.WaitForSysop("Enter Real Name of Person to Delete :", 10));
  EXPECT_EQ(door.Sysop().Fg(1, 1), 14);
  door.SysopType("John Smith\r");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_EQ(ReadBytes(Path("qly.dat")), keep);
  EXPECT_NE(access(Path("qly.idx").c_str(), F_OK), 0) << "a session was started";
}

// On an 80 x 25 console each mode's text and the line saying what it did
// are still on the screen once the console is given back.
TEST_F(Maintenance, EachModeLeavesItsResultOnTheScreen) {
  const struct {
    const char* mode;
    const char* typed;
    const char* first;   // row 1 (the typed name follows a question)
    const char* result;  // row 2
  } cases[] = {
      {"MAINT", "", "Removing Deleted Entries...", "2 Profiles Kept, 1 Profile Removed."},
      {"USER", "Mary Other\r", "Enter Real Name of Person to Delete :Mary Other",
       "1 Profile of MARY OTHER Removed."},
      {"USER", "Nobody\r", "Enter Real Name of Person to Delete :Nobody",
       "No Profile of NOBODY Found. Nothing Removed."},
      {"ADD", "Bob Body\r", "Enter Person to Add to Adult List: Bob Body", "Bob Body Added to adult.lst."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.typed);
    WriteBytes(Path("qly.dat"), ProfileBytes("DELETE", "DELETE", 1) + ProfileBytes("M", "MARY OTHER", 2) +
                                    ProfileBytes("A", "ANN", 3));
    DoorProcess mode;
    mode.Start(dir, {c.mode}, {}, LineKind::Pty);
    if (*c.typed) {
      ASSERT_TRUE(mode.WaitForSysop("Enter ", 10));
      mode.SysopType(c.typed);
    }
    EXPECT_EQ(mode.WaitExit(10), 0);
    EXPECT_EQ(mode.Sysop().Row(1), c.first) << mode.Sysop().Dump();
    EXPECT_EQ(mode.Sysop().Row(2), c.result) << mode.Sysop().Dump();
    EXPECT_EQ(mode.Sysop().Fg(2, 1), 10);
  }
}

TEST_F(Maintenance, AScriptFeedsTheNameAndSeesTheExitStatus) {
  WriteBytes(Path("adult.lst"), "ANN\r\n");
  EXPECT_EQ(Reap(StartMode("ADD", "Bob Body\n")), 0);
  EXPECT_EQ(ReadBytes(Path("adult.lst")), "ANN\r\nBob Body\r\n");

  // A pack that cannot replace its work file fails, and says so by its
  // exit status.
  const std::string dat = ProfileBytes("DELETE", "DELETE", 1) + ProfileBytes("A", "ANN", 2);
  WriteBytes(Path("qly.dat"), dat);
  ASSERT_EQ(mkdir(Path("qly.$$$").c_str(), 0755), 0);
  EXPECT_EQ(Reap(StartMode("MAINT")), 1);
  EXPECT_EQ(ReadBytes(Path("qly.dat")), dat);
  rmdir(Path("qly.$$$").c_str());
  EXPECT_EQ(Reap(StartMode("MAINT")), 0);
  EXPECT_EQ(ReadBytes(Path("qly.dat")), ProfileBytes("A", "ANN", 2));
}

TEST_F(Maintenance, APackKilledPartWayLeavesTheOldOrThePackedFile) {
  std::string old, packed;
  Gallery(40000, old, packed);
  using Clock = std::chrono::steady_clock;
  WriteBytes(Path("qly.dat"), old);
  Clock::time_point start = Clock::now();
  ASSERT_EQ(Reap(StartMode("MAINT")), 0);
  double whole = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(ReadBytes(Path("qly.dat")), packed);

  int killedBefore = 0;
  for (double at : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
    SCOPED_TRACE(at);
    WriteBytes(Path("qly.dat"), old);
    pid_t child = StartMode("MAINT");
    std::this_thread::sleep_for(std::chrono::duration<double>(whole * at));
    kill(child, SIGKILL);
    Reap(child);
    std::string now = ReadBytes(Path("qly.dat"));
    ASSERT_TRUE(now == old || now == packed) << "qly.dat holds " << now.size() << " bytes";
    if (now == old) ++killedBefore;
  }
  // The kills must have caught packs at work, or this shows nothing.
  EXPECT_GT(killedBefore, 0);
}

// Every write of a pack, in one run each, is the point where it is killed
// (half of that write done) or where the disk is full from then on: a kill
// leaves "qly.dat" as it was and the next pack packs it; a full disk leaves
// it as it was, takes the work file away and ends with exit status 1.
TEST_F(Maintenance, APackKilledOrOutOfDiskAtEveryWriteLeavesTheOldOrThePackedFile) {
  std::string old, packed;
  // Several read pieces of about 128 KB, so the work file takes several
  // writes before the rename.
  Gallery(700, old, packed);
  const std::string counted = Path("writes.count");
  auto inject = [&](const std::string& point) { return InjectionEnv(point, counted); };
  WriteBytes(Path("qly.dat"), old);
  ASSERT_EQ(Reap(StartMode("MAINT", "", inject(""))), 0);
  ASSERT_TRUE(ReadBytes(Path("qly.dat")) == packed) << "the packed file differs";
  const long writes = atol(ReadBytes(counted).c_str());
  ASSERT_GE(writes, 4) << "the pack should take several writes and the rename";

  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
    WriteBytes(Path("qly.dat"), old);
    EXPECT_EQ(Reap(StartMode("MAINT", "", inject("kill:" + std::to_string(n)))), 128 + SIGKILL);
    EXPECT_TRUE(ReadBytes(Path("qly.dat")) == old) << "killed: qly.dat holds " << Size("qly.dat") << " bytes";
    // What the killed pack left of its work file is replaced by the next.
    EXPECT_EQ(Reap(StartMode("MAINT")), 0);
    EXPECT_TRUE(ReadBytes(Path("qly.dat")) == packed) << "the next pack left " << Size("qly.dat") << " bytes";
    EXPECT_NE(access(Path("qly.$$$").c_str(), F_OK), 0);

    WriteBytes(Path("qly.dat"), old);
    EXPECT_EQ(Reap(StartMode("MAINT", "", inject("full:" + std::to_string(n)))), 1);
    EXPECT_TRUE(ReadBytes(Path("qly.dat")) == old)
        << "out of disk: qly.dat holds " << Size("qly.dat") << " bytes";
    EXPECT_NE(access(Path("qly.$$$").c_str(), F_OK), 0) << "the work file was left behind";
  }
}

}  // namespace
}  // namespace e2e
