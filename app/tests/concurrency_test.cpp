// Fifty nodes on one set of data files: profile saves, deletes and registrations
// at the same time lose nothing and tear nothing; a node reading a profile
// never gets one that another node is half-way through writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "dropfile/dropfile.h"
#include "tests/support/app_harness.h"

namespace {

constexpr int Nodes = 50;
constexpr int PerNode = 40;
constexpr int LastDeleteAfter = 29;  // each node deletes its own after appends 19 and 29

std::string Tag(int node, int i) { return "N" + std::to_string(node) + "-" + std::to_string(i); }

// Every field carries the tag, so a record mixed from two writes shows.
ProfileRecord Tagged(int node, int i) {
  ProfileRecord p;
  std::string tag = Tag(node, i);
  p.Alias = "ALIAS " + tag;
  p.UserName = "NODE " + std::to_string(node);
  p.Location = tag;
  p.DateEntered = node * 1000 + i;
  p.Age = static_cast<int16_t>(i);
  for (auto& about : p.About) about = std::string(70, static_cast<char>('a' + node));
  p.Job = tag;
  p.PictureFile = tag;
  return p;
}

// One node: its own process, so its own open files and locks.
int RunNode(int node) {
  try {
    Session.UserName = "NODE " + std::to_string(node);
    for (int i = 0; i < PerNode; ++i) {
      Profile = Tagged(node, i);
      AppendProfile();
      if (i == 19 || i == LastDeleteAfter) MarkOwnProfilesDeleted();
      if (i % 10 == 0) {
        // Everyone also registers the same new caller, and themselves.
        std::string self = Session.UserName;
        Session.UserName = "Shared Caller";
        RegisterCaller();
        Session.UserName = self;
        RegisterCaller();
      }
    }
    return 0;
  } catch (const platform::Fault& f) {
    return 10 + f.number % 100;
  } catch (...) {
    return 3;
  }
}

class Concurrency : public AppFixture {};

TEST_F(Concurrency, NodesAppendingDeletingAndRegisteringAtOnceKeepEveryRecordWhole) {
  std::vector<pid_t> children;
  for (int node = 0; node < Nodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(RunNode(node));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  std::string dat = ReadFile("qly.dat");
  ASSERT_EQ(dat.size(), size_t{766} * Nodes * PerNode);
  std::map<std::string, int> seen;
  for (size_t at = 0; at < dat.size(); at += 766) {
    ProfileRecord r = ProfileRecord::Decode(reinterpret_cast<const uint8_t*>(dat.data() + at));
    std::string tag = NameKey(r.Location);
    int node = r.DateEntered / 1000, i = r.DateEntered % 1000;
    ASSERT_TRUE(node >= 0 && node < Nodes && i < PerNode) << "record " << at / 766 + 1;
    ++seen[tag];
    // Everything but the two name fields is the tagged record byte for byte.
    ProfileRecord expected = Tagged(node, i);
    bool deleted = i <= LastDeleteAfter;
    expected.Alias = deleted ? "DELETE" : expected.Alias;
    expected.UserName = deleted ? "DELETE" : expected.UserName;
    auto want = expected.Encode();
    ASSERT_EQ(Escaped(dat.substr(at, 766)),
              Escaped(std::string(reinterpret_cast<const char*>(want.data()), 766)))
        << "record " << at / 766 + 1 << " (" << tag << ")";
  }
  for (int node = 0; node < Nodes; ++node)
    for (int i = 0; i < PerNode; ++i) EXPECT_EQ(seen[Tag(node, i)], 1) << Tag(node, i);

  std::string idx = ReadFile("qly.idx");
  ASSERT_EQ(idx.size(), size_t{48} * (Nodes + 1));
  std::map<std::string, int> names;
  for (size_t at = 0; at < idx.size(); at += 48) {
    LastSeenRecord r = LastSeenRecord::Decode(reinterpret_cast<const uint8_t*>(idx.data() + at));
    EXPECT_EQ(r.DayNumber, 0);
    ++names[NameKey(r.UserName)];
  }
  EXPECT_EQ(names["SHARED CALLER"], 1);
  for (int node = 0; node < Nodes; ++node) EXPECT_EQ(names["NODE " + std::to_string(node)], 1) << node;
}

// Another node writes record 2 in two halves, a moment apart, holding the
// lock every write of the door takes (the whole file, exclusive). Each way
// the browsing and entry screens read a profile must wait for it and get
// the new record whole, never the new first half over the old second half.
TEST_F(Concurrency, AReaderNeverGetsARecordHalfWritten) {
  const ProfileRecord before = Tagged(1, 1), after = Tagged(2, 2);
  const auto bytes = after.Encode();
  const struct {
    const char* name;
    std::function<void()> read;
  } ways[] = {
      {"the card and the quick scan", [] { ReadProfile(2); }},
      {"New Profiles Search", [] { EXPECT_EQ(FindProfileEnteredSince(2, 2, 0), 2); }},
      {"the own-profile look-up",
       [] {
         Session.UserName = "NODE 2";
         FindOwnProfile();
         EXPECT_EQ(FoundFlag, "T");
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    WriteFile("qly.dat", RecordBytes(Tagged(0, 0)) + RecordBytes(before));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = open("qly.dat", O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &fl) != 0) _exit(2);
      const size_t half = ProfileRecord::Size / 2;
      if (pwrite(fd, bytes.data(), half, ProfileRecord::Size) != static_cast<ssize_t>(half)) _exit(3);
      if (write(ready[1], "x", 1) != 1) _exit(4);
      usleep(300 * 1000);
      if (pwrite(fd, bytes.data() + half, ProfileRecord::Size - half, ProfileRecord::Size + half) !=
          static_cast<ssize_t>(ProfileRecord::Size - half))
        _exit(5);
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);  // the first half is written
    close(ready[0]);
    OpenDataFile(DataFile::Profiles);
    Profile = ProfileRecord{};
    way.read();
    CloseDataFile();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto got = Profile.Encode();
    EXPECT_EQ(Escaped(std::string(got.begin(), got.end())), Escaped(std::string(bytes.begin(), bytes.end())));
  }
}

}  // namespace
