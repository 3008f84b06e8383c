// The sysop's maintenance modes: packing, removing a person, adding to the
// adult list; what they leave when they fail; and a node saving profiles
// while a pack runs.
#include "app/maint.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "dropfile/dropfile.h"
#include "tests/support/harness.h"

namespace {

std::string Record(const std::string& alias, const std::string& user, int tag) {
  ProfileRecord p;
  p.Alias = alias;
  p.UserName = user;
  p.Job = "JOB " + std::to_string(tag);
  p.DateEntered = 2461000 + tag;
  p.PictureFile = "NONE";
  auto b = p.Encode();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

class Maint : public DoorFixture {
 protected:
  int Pack() {
    return RunToEnd([] { PackProfiles(); });
  }
  int RemovePerson(const std::string& typed) {
    keyboard.Type(typed);
    return RunToEnd([] { RemovePersonProfiles(); });
  }
};

TEST_F(Maint, PackDropsRecordsMarkedDeletedByUserNameOnly) {
  std::vector<std::string> r = {
      Record("DELETE", "DELETE", 1),     Record("MARY", "MARY OTHER", 2), Record("DELETE", "delete  ", 3),
      Record("DELETE", "JOHN SMITH", 4),  // a member whose alias happens to read DELETE
      Record("ANN", "ANN BODY", 5),
  };
  WriteFile("qly.dat", r[0] + r[1] + r[2] + r[3] + r[4]);
  WriteFile("PIC1.grp", "picture");
  EXPECT_EQ(Pack(), 0);
  EXPECT_EQ(ReadFile("qly.dat"), r[1] + r[3] + r[4]);
  EXPECT_FALSE(Exists("qly.$$$"));
  EXPECT_TRUE(Exists("PIC1.grp"));
  EXPECT_EQ(Row(1), "Removing Deleted Entries...");
  EXPECT_EQ(Attr(1, 1), 12);
  EXPECT_EQ(Row(2), "3 Profiles Kept, 2 Profiles Removed.");
}

TEST_F(Maint, PackCountsRecordsAsTheDoorDoes) {
  const std::string a = Record("A", "ANN", 1), b = Record("B", "BOB", 2);
  const std::string piece400 = b.substr(0, 400), piece100 = b.substr(0, 100);
  auto padded = [](const std::string& piece) { return piece + std::string(766 - piece.size(), '\0'); };
  struct Case {
    const char* name;
    bool present;
    std::string before, after;
  } cases[] = {
      {"missing", false, "", ""},
      {"empty", true, "", ""},
      {"a piece of at least half a record is one", true, a + piece400, a + padded(piece400)},
      {"a shorter piece is not", true, a + piece100, a},
      {"record 1 is read even when the count rounds to 0", true, piece100, padded(piece100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("qly.dat");
    if (c.present) WriteFile("qly.dat", c.before);
    EXPECT_EQ(Pack(), 0);
    ASSERT_TRUE(Exists("qly.dat"));
    EXPECT_EQ(ReadFile("qly.dat"), c.after);
  }
}

// The pack reads a large file a piece at a time: records on either side of
// every piece's edge, a run of deleted ones across an edge, and a trailing
// partial record after many pieces all come out as in a small file.
TEST_F(Maint, PackOfALargeGalleryKeepsEveryRecordInOrder) {
  std::string before, after;
  for (int i = 0; i < 1000; ++i) {
    const bool deleted = i % 7 == 3 || (i >= 168 && i < 175);
    const std::string r = deleted ? Record("X" + std::to_string(i), "DELETE", i)
                                  : Record("M" + std::to_string(i), "MEMBER " + std::to_string(i), i);
    before += r;
    if (!deleted) after += r;
  }
  const std::string last = Record("LAST", "LAST ONE", 1000).substr(0, 500);
  before += last;
  after += last + std::string(766 - last.size(), '\0');
  WriteFile("qly.dat", before);
  EXPECT_EQ(Pack(), 0);
  EXPECT_TRUE(ReadFile("qly.dat") == after) << "the packed file differs";
  EXPECT_FALSE(Exists("qly.$$$"));
}

TEST_F(Maint, PackKeepsTheFilesModeAndReplacesAnOldWorkFile) {
  const std::string a = Record("A", "ANN", 1);
  WriteFile("qly.dat", a + Record("DELETE", "DELETE", 2));
  chmod("qly.dat", 0640);
  WriteFile("elsewhere", "must stay");
  ASSERT_EQ(symlink("elsewhere", "qly.$$$"), 0);
  EXPECT_EQ(Pack(), 0);
  EXPECT_EQ(ReadFile("qly.dat"), a);
  EXPECT_EQ(ReadFile("elsewhere"), "must stay");
  struct stat st {};
  ASSERT_EQ(stat("qly.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The modes open their files as the door's own writers do: a new qly.dat
// is not readable by others (profiles hold adult answers), and a link that
// leads nowhere never makes a mode create the file it names.
TEST_F(Maint, FilesAreCreatedAndOpenedAsTheDoorDoes) {
  const mode_t mask = umask(0);
  EXPECT_EQ(Pack(), 0);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat("qly.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  struct Case {
    const char* name;
    const char* file;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"MAINT", "qly.dat", [this] { return Pack(); }},
      {"USER", "qly.dat", [this] { return RemovePerson("ANN BODY\r"); }},
      {"ADD", "adult.lst",
       [this] {
         keyboard.Type("ANN BODY\r");
         return RunToEnd([] { AddAdultName(); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(c.file);
    ASSERT_EQ(symlink("elsewhere", c.file), 0);
    EXPECT_EQ(c.run(), 1);
    EXPECT_FALSE(Exists("elsewhere")) << "a file was created through the dangling link";
    const std::string said = Row(2) + Row(3);  // the reason may wrap onto the next row
    EXPECT_NE(said.find("a link the door may not follow"), std::string::npos) << said;
    unlink(c.file);
    platform::ConsoleReset();
  }
}

TEST_F(Maint, RemovePersonMatchesTheTypedLineUpperCased) {
  const std::string john1 = Record("J1", "JOHN SMITH", 1), john2 = Record("J2", "John Smith  ", 2);
  const std::string other = Record("X", "JOHN SMITHERS", 3), gone = Record("DELETE", "DELETE", 4);
  const std::string all = john1 + other + john2 + gone;
  struct Case {
    const char* typed;
    std::string after;
  } cases[] = {
      {"john smith\r", other + gone},
      {"john smith \r", all},             // a trailing blank matches nobody
      {"john smithX\b\r", other + gone},  // Backspace takes a character back
      {"delete\r", john1 + other + john2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.typed));
    WriteFile("qly.dat", all);
    platform::ConsoleReset();
    EXPECT_EQ(RemovePerson(c.typed), 0);
    EXPECT_EQ(ReadFile("qly.dat"), c.after);
    EXPECT_EQ(Row(1).substr(0, 37), "Enter Real Name of Person to Delete :");
    EXPECT_EQ(Attr(1, 1), 14);
  }
}

TEST_F(Maint, AddAppendsTheLineAsTyped) {
  struct Case {
    const char* name;
    bool present;
    std::string before, typed, after;
  } cases[] = {
      {"new list", false, "", "john Smith \r", "john Smith \r\n"},
      {"empty line", true, "ANN\r\n", "\r", "ANN\r\n\r\n"},
      {"last line without its end", true, "ANN", " Bob\r", "ANN\r\n Bob\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("adult.lst");
    if (c.present) WriteFile("adult.lst", c.before);
    platform::ConsoleReset();
    keyboard.Type(c.typed);
    EXPECT_EQ(RunToEnd([] { AddAdultName(); }), 0);
    EXPECT_EQ(ReadFile("adult.lst"), c.after);
    std::string shown = "Enter Person to Add to Adult List: " + std::string(c.typed);
    shown.erase(shown.find_last_not_of(" \r") + 1);
    EXPECT_EQ(Row(1), shown);
    EXPECT_EQ(Attr(1, 1), 13);
  }
}

// In a child process, so that a file size limit can stand in for a full
// disk: the pack's writes then fail part way. The signal of the limit is as
// a program starts with it: one that kills.
int PackInChild(rlim_t fileSizeLimit) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    int code = 99;
    try {
      PackProfiles();
    } catch (const platform::ProgramEnd& end) {
      code = end.code;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Maint, AFailedPackLeavesTheFileAsItWasAndEndsWithCode1) {
  std::string all;
  for (int i = 0; i < 40; ++i) all += Record("A", i % 3 == 0 ? "DELETE" : "MEMBER", i);
  WriteFile("qly.dat", all);
  EXPECT_EQ(PackInChild(766 * 5), 1);  // the disk fills after five records
  EXPECT_EQ(ReadFile("qly.dat"), all);
  EXPECT_FALSE(Exists("qly.$$$"));

  ASSERT_EQ(mkdir("qly.$$$", 0755), 0);  // a work file that cannot be replaced
  EXPECT_EQ(Pack(), 1);
  EXPECT_EQ(ReadFile("qly.dat"), all);
  EXPECT_NE(Row(2).find("qly.dat was not packed and is as it was"), std::string::npos) << Row(2);
}

// A node appends profiles while another process packs the file again and
// again: every appended profile must be in the final file.
TEST_F(Maint, ProfilesSavedDuringPacksAreAllKept) {
  std::string seed;
  for (int i = 0; i < 300; ++i) seed += Record("OLD", i % 2 ? "DELETE" : "OLD MEMBER", i);
  WriteFile("qly.dat", seed);
  pid_t packer = fork();
  if (packer == 0) {
    for (int i = 0; i < 40; ++i) {
      if (PackInChild(RLIM_INFINITY) != 0) _exit(1);
    }
    _exit(0);
  }
  constexpr int Appends = 400;
  for (int i = 0; i < Appends; ++i) {
    Profile = ProfileRecord{};
    Profile.Alias = "NEW";
    Profile.UserName = "NEW MEMBER";
    Profile.DateEntered = i;
    AppendProfile();
  }
  int status = 0;
  waitpid(packer, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string after = ReadFile("qly.dat");
  ASSERT_EQ(after.size() % 766, 0u);
  std::set<int32_t> saved;
  for (size_t at = 0; at < after.size(); at += 766) {
    ProfileRecord p = ProfileRecord::Decode(reinterpret_cast<const uint8_t*>(after.data() + at));
    if (NameKey(p.UserName) == "NEW MEMBER") saved.insert(p.DateEntered);
  }
  EXPECT_EQ(saved.size(), static_cast<size_t>(Appends));
}

}  // namespace
