#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public DoorFixture {};

TEST_F(FilesTest, ResolvePathMatchesEachComponentInAnyCase) {
  fs::create_directories("Bbs/Node1");
  WriteFile("Bbs/Node1/door.sys", "x");
  struct Case {
    const char* given;
    const char* want;
  };
  const Case cases[] = {
      {"Bbs/Node1/door.sys", "Bbs/Node1/door.sys"},
      {"BBS\\NODE1\\DOOR.SYS", "Bbs/Node1/door.sys"},
      {"bbs/node1/Door.Sys", "Bbs/Node1/door.sys"},
      {"BBS\\NODE1\\NEW.LOG", "Bbs/Node1/NEW.LOG"},    // the last part may not exist yet
      {"BBS\\NODE2\\DOOR.SYS", "Bbs/NODE2/DOOR.SYS"},  // nothing below a missing directory
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ResolvePath(c.given), c.want) << c.given;
  // Absolute paths resolve from the root.
  EXPECT_EQ(platform::ResolvePath(dir + "\\BBS\\NODE1\\DOOR.SYS"), dir + "/Bbs/Node1/door.sys");
}

TEST_F(FilesTest, ReadLinesAcceptsEveryLineEnd) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
    std::string end;
  };
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}, "\r\n"},
      {"LF", "one\ntwo\n", {"one", "two"}, "\n"},
      {"CR", "one\rtwo\r", {"one", "two"}, "\r"},
      {"mixed", "one\ntwo\r\nthree\rfour", {"one", "two", "three", "four"}, "\n"},
      {"no final end", "one\r\ntwo", {"one", "two"}, "\r\n"},
      {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}, "\r\n"},
      {"no line end at all", "single", {"single"}, "\r\n"},
      {"empty file", "", {}, "\r\n"},
      {"bytes kept as they are", std::string("\xC9\xCD\x00z\n", 5), {std::string("\xC9\xCD\x00z", 4)}, "\n"},
  };
  for (const Case& c : cases) {
    WriteFile("t.txt", c.content);
    std::string end = "unset";
    EXPECT_EQ(platform::ReadLines("t.txt", 0, &end), c.lines) << c.name;
    EXPECT_EQ(end, c.end) << c.name;
  }
}

TEST_F(FilesTest, ReadLinesStopsAfterMaxLines) {
  WriteFile("t.txt", "1\r\n2\r\n3\r\n4\r\n");
  EXPECT_EQ(platform::ReadLines("t.txt", 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(platform::ReadLines("t.txt", 9).size(), 4u);
}

TEST_F(FilesTest, ReadLinesFailuresCarryTheirErrorNumbers) {
  fs::create_directory("adir");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);  // a FIFO must be refused, not block the reader
  const std::pair<const char*, int> cases[] = {
      {"missing.txt", 53}, {"adir", 75}, {"missing/x.txt", 53}, {"fifo", 75}, {"/dev/zero", 75}};
  for (auto [name, number] : cases) {
    try {
      platform::ReadLines(name);
      ADD_FAILURE() << name << " read without a fault";
    } catch (const platform::Fault& f) {
      EXPECT_EQ(f.number, number) << name;
    }
  }
}

// What is in the directory besides the named files (a leftover temp file).
std::vector<std::string> Others(const std::string& where, const std::vector<std::string>& known) {
  std::vector<std::string> extra;
  for (const auto& e : fs::directory_iterator(where)) {
    std::string n = e.path().filename().string();
    if (std::find(known.begin(), known.end(), n) == known.end()) extra.push_back(n);
  }
  return extra;
}

// A file on this machine's own disk needs no flush for other nodes to see
// its writes; a descriptor that tells nothing is taken as shared, so writes
// are flushed. (The shared-volume test covers a FUSE mount.)
TEST_F(FilesTest, OnlyAFileOfACachingFilesystemIsSharedStorage) {
  WriteFile("qly.dat", "x");
  int fd = open("qly.dat", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(platform::OnSharedStorage(fd));
  close(fd);
  EXPECT_TRUE(platform::OnSharedStorage(-1));
}

TEST_F(FilesTest, WriteFileAtomicReplacesContentAndKeepsPermissions) {
  WriteFile("DOOR.SYS", "old content that is longer\r\n");
  ASSERT_EQ(chmod("DOOR.SYS", 0640), 0);
  platform::WriteFileAtomic("DOOR.SYS", "new\r\n");
  EXPECT_EQ(ReadFile("DOOR.SYS"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(stat("DOOR.SYS", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  platform::WriteFileAtomic("fresh.dat", std::string("a\0b", 3));
  EXPECT_EQ(ReadFile("fresh.dat"), std::string("a\0b", 3));
  EXPECT_EQ(Others(".", {"DOOR.SYS", "fresh.dat"}), std::vector<std::string>{});
}

// Every writer follows a symbolic link only where the kernel's
// protected-symlinks rule would: the links belong to the door's user or to
// the owner of the file they lead to. It never creates a file through a
// dangling link. Run as root, so that links can be given other owners.
TEST_F(FilesTest, WritersFollowOnlyLinksTheOwnerRuleAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links other owners";
  const uid_t other = 4321;
  struct Case {
    const char* name;
    uid_t linkOwner, hopOwner, targetOwner;  // hopOwner 0 with hop false: no second link
    bool hop, dangling, follows;
  };
  const Case cases[] = {
      {"the door's own link", 0, 0, other, false, false, true},
      {"a link of the target's owner", other, 0, other, false, false, true},
      {"someone else's link", other, 0, 0, false, false, false},
      {"a chain through someone else's link", 0, other, 0, true, false, false},
      {"a chain of own links", 0, 0, 0, true, false, true},
      {"a dangling link", 0, 0, 0, false, true, false},
  };
  struct Writer {
    const char* name;
    std::function<bool(const std::string&)> write;  // false when refused
  };
  const Writer writers[] = {
      {"atomic replace",
       [](const std::string& path) {
         try {
           platform::WriteFileAtomic(path, "new");
           return true;
         } catch (const platform::Fault& f) {
           EXPECT_EQ(f.number, 75);
           return false;
         }
       }},
      {"open for writing",
       [](const std::string& path) {
         int fd = platform::OpenForWriting(path, O_RDWR, 0660);
         if (fd < 0) {
           EXPECT_EQ(errno, ELOOP);
           return false;
         }
         EXPECT_EQ(write(fd, "new", 3), 3);
         close(fd);
         return true;
       }},
      {"log append", [](const std::string& path) { return platform::AppendLine(path, "new"); }},
  };
  for (const Writer& w : writers) {
    for (const Case& c : cases) {
      fs::remove_all("bbs");
      fs::remove("DOOR.SYS");
      fs::create_directory("bbs");
      if (!c.dangling) {
        WriteFile("bbs/target", "");
        ASSERT_EQ(chown("bbs/target", c.targetOwner, 0), 0);
      }
      if (c.hop) {
        fs::create_symlink("target", "bbs/hop");
        ASSERT_EQ(lchown("bbs/hop", c.hopOwner, 0), 0);
      }
      fs::create_symlink(c.hop ? "bbs/hop" : "bbs/target", "DOOR.SYS");
      ASSERT_EQ(lchown("DOOR.SYS", c.linkOwner, 0), 0);

      EXPECT_EQ(w.write("DOOR.SYS"), c.follows) << w.name << ", " << c.name;
      EXPECT_TRUE(fs::is_symlink("DOOR.SYS")) << w.name << ", " << c.name;
      if (c.dangling) {
        EXPECT_FALSE(fs::exists("bbs/target")) << w.name << ": a file was created through " << c.name;
      } else {
        EXPECT_EQ(ReadFile("bbs/target"), c.follows ? "new" : "") << w.name << ", " << c.name;
      }
      EXPECT_EQ(Others("bbs", {"target", "hop"}), std::vector<std::string>{}) << w.name << ", " << c.name;
    }
  }
}

TEST_F(FilesTest, WriteFileAtomicFailureLeavesNoTraceAndRaises) {
  // A parent that is a file fails for every user, root included.
  WriteFile("plain", "keep me");
  try {
    platform::WriteFileAtomic("plain/DOOR.SYS", "new");
    ADD_FAILURE() << "no fault";
  } catch (const platform::Fault& f) {
    EXPECT_EQ(f.number, 75);
  }
  EXPECT_EQ(ReadFile("plain"), "keep me");
  EXPECT_EQ(Others(".", {"plain"}), std::vector<std::string>{});

  // The target is a directory: the rename fails after the temp file was
  // written; the temp file goes, the directory stays.
  fs::create_directory("USERS.SYS");
  EXPECT_THROW(platform::WriteFileAtomic("USERS.SYS", "data"), platform::Fault);
  EXPECT_TRUE(fs::is_directory("USERS.SYS"));
  EXPECT_EQ(Others(".", {"plain", "USERS.SYS"}), std::vector<std::string>{});
}

// Runs body as a user without rights on the test folder (nobody, when the
// tests run as root, which may write anywhere); its result is body's.
int AsUnprivilegedUser(const std::function<int()>& body) {
  if (geteuid() != 0) return body();
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A BBS's node folder the door may not write in, or a shared one with the
// sticky bit where it may create files but not replace the BBS's, with a
// drop file it may write: the write-back goes into the file in place. A file
// it may not write is refused as before and stays as it was.
TEST_F(FilesTest, WriteFileAtomicWhereTheFolderForbidsTheReplaceRewritesInPlace) {
  struct Case {
    const char* name;
    mode_t folderMode;
  };
  const Case cases[] = {{"a folder the door may not write in", 0555}, {"a shared folder, sticky", 01777}};
  ASSERT_EQ(chmod(".", 0755), 0);
  for (const Case& c : cases) {
    // Only another user's files are safe from replacing in a sticky folder.
    if (c.folderMode == 01777 && geteuid() != 0) continue;
    SCOPED_TRACE(c.name);
    fs::remove_all("node");
    fs::create_directory("node");
    WriteFile("node/DOOR.SYS", "old content, longer than the new\r\n");
    WriteFile("node/LOCKED.SYS", "locked\r\n");
    ASSERT_EQ(chmod("node/DOOR.SYS", 0666), 0);
    ASSERT_EQ(chmod("node/LOCKED.SYS", 0644), 0);
    ASSERT_EQ(chmod("node", c.folderMode), 0);
    struct stat before {};
    ASSERT_EQ(stat("node/DOOR.SYS", &before), 0);
    auto write = [](const char* path) {
      return AsUnprivilegedUser([path] {
        try {
          platform::WriteFileAtomic(path, "new\r\n");
          return 0;
        } catch (const platform::Fault& f) {
          return f.number;
        }
      });
    };
    EXPECT_EQ(write("node/DOOR.SYS"), 0);
    EXPECT_EQ(write("node/LOCKED.SYS"), 70);
    ASSERT_EQ(chmod("node", 0755), 0);
    EXPECT_EQ(ReadFile("node/DOOR.SYS"), "new\r\n");
    EXPECT_EQ(ReadFile("node/LOCKED.SYS"), "locked\r\n");
    struct stat after {};
    ASSERT_EQ(stat("node/DOOR.SYS", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced, not rewritten in place";
    EXPECT_EQ(after.st_mode & 0777, 0666u);
    EXPECT_EQ(Others("node", {"DOOR.SYS", "LOCKED.SYS"}), std::vector<std::string>{});
    if (c.folderMode != 01777) continue;
    // In a shared folder anyone may give another file a second name: such a
    // file is not rewritten through it.
    WriteFile("other.dat", "someone else's\r\n");
    ASSERT_EQ(chmod("other.dat", 0666), 0);
    ASSERT_EQ(link("other.dat", "node/LINKED.SYS"), 0);
    ASSERT_EQ(chmod("node", c.folderMode), 0);
    EXPECT_EQ(write("node/LINKED.SYS"), 70);
    ASSERT_EQ(chmod("node", 0755), 0);
    EXPECT_EQ(ReadFile("other.dat"), "someone else's\r\n");
    fs::remove("other.dat");
  }
}

TEST_F(FilesTest, AppendLineAddsWholeLinesAndReportsFailure) {
  EXPECT_TRUE(platform::AppendLine("LINTEL.ERR", "first\r\n"));
  EXPECT_TRUE(platform::AppendLine("LINTEL.ERR", "second\r\n"));
  EXPECT_EQ(ReadFile("LINTEL.ERR"), "first\r\nsecond\r\n");
  EXPECT_FALSE(platform::AppendLine("nodir/LINTEL.ERR", "x\r\n"));
  // A FIFO with a reader would take the line; with none it must not block.
  ASSERT_EQ(mkfifo("FIFO.ERR", 0600), 0);
  EXPECT_FALSE(platform::AppendLine("FIFO.ERR", "x\r\n"));
}

TEST(Glyphs, BannerLettersAreDistinctAndFillTheirCell) {
  // "ERROR!" must read: every letter has dots, and the different letters
  // differ from one another.
  const std::string word = "ERO!";
  for (size_t i = 0; i < word.size(); ++i) {
    const uint8_t* g = platform::GlyphRows(static_cast<unsigned char>(word[i]));
    int dots = 0;
    for (int r = 0; r < 8; ++r) dots += __builtin_popcount(g[r]);
    EXPECT_GT(dots, 8) << word[i];
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(std::vector<uint8_t>(g, g + 8),
                std::vector<uint8_t>(platform::GlyphRows(static_cast<unsigned char>(word[j])),
                                     platform::GlyphRows(static_cast<unsigned char>(word[j])) + 8));
    }
  }
  // E: a full top bar and a full bottom bar; "!" a gap before its dot.
  const uint8_t* e = platform::GlyphRows('E');
  EXPECT_EQ(e[0], 0xFE);
  EXPECT_EQ(e[6], 0xFE);
  const uint8_t* bang = platform::GlyphRows('!');
  EXPECT_EQ(bang[5], 0);
  EXPECT_NE(bang[6], 0);
  // Every printable character has a shape; others are blank.
  for (int c = 33; c < 127; ++c) {
    const uint8_t* g = platform::GlyphRows(static_cast<unsigned char>(c));
    int dots = 0;
    for (int r = 0; r < 8; ++r) dots += __builtin_popcount(g[r]);
    EXPECT_GT(dots, 0) << static_cast<char>(c);
  }
  for (int c : {0, 31, 127, 200}) {
    const uint8_t* g = platform::GlyphRows(static_cast<unsigned char>(c));
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g[r], 0) << c;
  }
}

}  // namespace
