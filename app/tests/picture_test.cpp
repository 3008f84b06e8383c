// Picture transfer in process: which command runs, with which argument
// vector, how it is found, and the names that run nothing. The commands are
// small shell files that write down how they were called.
#include "app/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"
#include "platform/platform.h"
#include "serial/serial.h"
#include "tests/support/harness.h"

namespace {

// Writes its name and arguments, one a line, to calls.txt; `then` runs after.
std::string Recorder(const std::string& then = "") {
  return "#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" >> \"$PWD/calls.txt\"\n" + then;
}

// A test line on which the programs the door starts really run (on
// nothing), so that they can write down how they were called.
class RunningLine : public FakeLine {
 public:
  int RunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) override {
    FakeLine::RunProgram(argv, stop);
    return platform::RunOnLine(argv, -1, -1, stop);
  }
};

class Picture : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    SetLineOpener([this](int, bool, int16_t&) -> std::shared_ptr<Line> { return caller; });
    StartFakeRemote();
    for (const char* name : {"xdown.bat", "ydown.bat", "zdown.bat", "xup.bat", "yup.bat", "zup.bat"}) {
      // Each upload command "receives" the file it is given.
      std::string body =
          std::string(name).find("up") != std::string::npos ? Recorder("echo data > \"$2\"\n") : Recorder();
      Command(name, body, true);
    }
  }

  void Command(const std::string& path, const std::string& body, bool executable) {
    WriteFile(path, body);
    chmod(path.c_str(), executable ? 0755 : 0644);
  }

  std::shared_ptr<RunningLine> caller = std::make_shared<RunningLine>();

  // What the commands wrote down: their names and arguments, one a line.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::string text = ReadFile("calls.txt"), current;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    return lines;
  }

  void Download(const std::string& field, const std::string& keys) {
    Profile.PictureFile = field;
    caller->Type(keys);
    RunNoEnd([] { DownloadPicture(); });
  }

  void Upload(const std::string& field, const std::string& keys) {
    Profile.PictureFile = field;
    caller->Type(keys);
    RunNoEnd([] { UploadPicture(); });
  }
};

TEST_F(Picture, EachProtocolRunsItsCommandWithThePortAndTheName) {
  WriteFile("37142503.grp", "picture");
  // The port is its digits alone, as a command line split at blanks gave it.
  struct Case {
    const char* keys;
    int port;
    bool upload;
    const char* line;
  } cases[] = {
      {"x\r", 2, false, "xdown.bat 2 37142503.grp"}, {"Y\r", 10, false, "ydown.bat 10 37142503.grp"},
      {"z\r", 1, false, "zdown.bat 1 37142503.grp"}, {"X\r", 10, true, "xup.bat 10 37142503.grp"},
      {"y\r", 2, true, "yup.bat 2 37142503.grp"},    {"Z\r", 0, true, "zup.bat 0 37142503.grp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::string(c.upload ? " up" : " down"));
    unlink("calls.txt");
    Session.ComPort = static_cast<int16_t>(c.port);
    if (c.upload) {
      Upload("37142503.grp", c.keys);
      EXPECT_EQ(Profile.PictureFile, "37142503.grp");
    } else {
      Download("37142503.grp", c.keys);
    }
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0] + " " + calls[1] + " " + calls[2], c.line);
    ASSERT_FALSE(caller->programs.empty());
    EXPECT_EQ(caller->programs.back(), (std::vector<std::string>{dir + "/" + calls[0], calls[1], calls[2]}));
  }
  // A download's name loses the field's trailing blanks.
  unlink("calls.txt");
  Download("37142503.grp   ", "X\r");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"xdown.bat", "0", "37142503.grp"}));
}

TEST_F(Picture, TheProtocolMenu) {
  WriteFile("p.grp", "picture");
  Download("p.grp", "A\r");
  EXPECT_EQ(Row(1), "Download File Attach:");
  EXPECT_EQ(Attr(1, 1), 14);
  EXPECT_EQ(Row(4), " File Transfer Protocol :");
  EXPECT_EQ(Attr(4, 2), 15);
  const char* items[] = {" [X]modem", " [Y]modem", " [Z]modem", " [A]bort"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Row(6 + i), items[i]);
    EXPECT_EQ(Attr(6 + i, 2), 3);
    EXPECT_EQ(Attr(6 + i, 3), 12);  // the letter in light red
  }
  EXPECT_FALSE(Exists("calls.txt"));
}

TEST_F(Picture, AnUploadKeepsTheNameOnlyWhenTheFileArrived) {
  Command("zup.bat", Recorder(), true);  // receives nothing
  struct Case {
    const char* keys;
    bool fileBefore;
    const char* field;
  } cases[] = {
      {"A\r", true, "NONE"},      // Abort: no picture, whatever is there
      {"Z\r", false, "NONE"},     // the command brought nothing
      {"Q\r", false, "NONE"},     // not offered: nothing runs
      {"Q\r", true, "new.grp"},   // ... unless the file happens to be there
      {"x\r", false, "new.grp"},  // the command brought it
      {"", false, "NONE"},        // no answer within three minutes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    unlink("new.grp");
    if (c.fileBefore) WriteFile("new.grp", "old");
    Upload("new.grp", c.keys);
    EXPECT_EQ(Profile.PictureFile, c.field);
  }
}

TEST_F(Picture, CommandsAreFoundInTheDoorDirectoryFirstThenOnThePath) {
  ASSERT_EQ(mkdir("bin", 0755), 0);
  Command("bin/ydown.bat", Recorder("echo from-path >> \"$PWD/calls.txt\"\n"), true);
  Command("bin/zdown.bat", Recorder("echo from-path >> \"$PWD/calls.txt\"\n"), true);
  unlink("zdown.bat");
  // Without the execute bit a command file is read by /bin/sh.
  Command("ydown.bat", Recorder(), false);
  std::string oldPath = std::getenv("PATH");
  setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
  WriteFile("p.grp", "picture");
  Download("p.grp", "Y\r");
  EXPECT_EQ(caller->programs.back(), (std::vector<std::string>{"/bin/sh", dir + "/ydown.bat", "1", "p.grp"}));
  Download("p.grp", "Z\r");
  unlink("bin/zdown.bat");
  Download("p.grp", "Z\r");  // found nowhere: nothing runs, the door goes on
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"ydown.bat", "1", "p.grp", "zdown.bat", "1", "p.grp", "from-path"}));
}

TEST_F(Picture, ANameIsHandedOverAsItIsOrNotAtAll) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteFile("sub/p.grp", "picture");
  ASSERT_EQ(symlink("sub/p.grp", "link.grp"), 0);
  ASSERT_EQ(mkfifo("fifo.grp", 0644), 0);
  WriteFile("-rf", "picture");
  // A field that names no plain file of the door directory is no picture:
  // the card's own notice, no protocol menu, nothing run.
  for (const char* field : {"sub/p.grp", "../p.grp", "..", ".", "/etc/passwd", "link.grp", "fifo.grp", "sub",
                            "-rf", "gone.grp", "NONE", ""}) {
    SCOPED_TRACE(field);
    caller->sent.clear();
    Download(field, "\r");
    EXPECT_FALSE(Exists("calls.txt"));
    EXPECT_EQ(Row(1), "No Photo Attached.");
    EXPECT_EQ(Attr(1, 1), 12);
    EXPECT_EQ(caller->sent.find("File Transfer Protocol"), std::string::npos);
    EXPECT_TRUE(caller->incoming.empty()) << "the notice waits for Enter";
  }
  // Shell characters are only characters: the name arrives as one argument
  // and nothing else runs.
  const std::string odd = "$(touch x);'";
  WriteFile(odd, "picture");
  Download(odd, "X\r");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"xdown.bat", "1", odd}));
  EXPECT_FALSE(Exists("x"));
  // An upload under a name that is a path runs nothing and keeps no picture.
  unlink("calls.txt");
  Upload("../up.grp", "X\r");
  EXPECT_FALSE(Exists("calls.txt"));
  EXPECT_EQ(Profile.PictureFile, "NONE");
}

TEST_F(Picture, ATakenNameIsPassedOverForTheNextFreeOneOfTheSameForm) {
  clock.Set({2026, 3, 12, 14, 7, 39, 0});
  ASSERT_EQ(mkdir("sub", 0755), 0);
  struct Case {
    std::vector<std::string> taken;
    const char* name;
  } cases[] = {
      {{}, "39140703.grp"},
      {{"39140703.grp"}, "40140703.grp"},
      // A link, even one to nothing, and a directory are as taken as a file.
      {{"39140703.grp", "40140703.grp", "41140703.grp"}, "42140703.grp"},
      {{}, "00140803.grp"},  // every seconds value of the minute: the next minute
  };
  cases[3].taken.clear();
  for (int second = 0; second < 100; ++second) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d140703.grp", second);
    cases[3].taken.push_back(name);
  }
  cases[3].name = "39140803.grp";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.taken.size(); ++i) {
      const std::string& n = c.taken[i];
      if (i == 1) {
        ASSERT_EQ(symlink("nowhere", n.c_str()), 0);
      } else if (i == 2) {
        ASSERT_EQ(mkdir(n.c_str(), 0755), 0);
      } else {
        WriteFile(n, "member's picture");
      }
    }
    EXPECT_EQ(ReservePictureName(), c.name);
    EXPECT_EQ(ReadFile(c.name), "");
    // What was there is untouched.
    if (!c.taken.empty()) {
      EXPECT_EQ(ReadFile(c.taken[0]), "member's picture");
    }
    DropPendingPicture();
    EXPECT_FALSE(Exists(c.name));
    for (const std::string& n : c.taken) {
      unlink(n.c_str());
      rmdir(n.c_str());
    }
  }
}

TEST_F(Picture, NodesTakingNamesAtTheSameMomentNeverShareOne) {
  constexpr int kNodes = 8, kEach = 25;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::vector<pid_t> nodes;
  for (int node = 0; node < kNodes; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      // Same clock, same directory: each node keeps every name it takes.
      for (int i = 0; i < kEach; ++i) {
        std::string name = ReservePictureName();
        KeepPendingPicture();
        name += '\n';
        if (write(pipeFds[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) _exit(2);
      }
      _exit(0);
    }
    nodes.push_back(pid);
  }
  close(pipeFds[1]);
  std::string all;
  char buf[512];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> names;
  size_t lines = 0;
  for (size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    std::string name = all.substr(at, end - at);
    EXPECT_EQ(name.size(), 12u) << name;
    names.insert(name);
  }
  EXPECT_EQ(lines, static_cast<size_t>(kNodes * kEach));
  EXPECT_EQ(names.size(), lines) << "two nodes took one name";
}

TEST_F(Picture, TheLimitIsKilobytesOrMegabytes) {
  const struct {
    const char* text;  // nullptr: not set
    unsigned long long bytes;
  } cases[] = {
      {nullptr, 8ULL << 20},
      {"", 8ULL << 20},
      {"500", 500ULL << 10},
      {"500K", 500ULL << 10},
      {"2m", 2ULL << 20},
      {"0", 8ULL << 20},
      {"-5", 8ULL << 20},
      {"12Q", 8ULL << 20},
      {" 5", 8ULL << 20},
      {"5 K", 8ULL << 20},
      {"99999999999999999999", 8ULL << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "unset" : c.text);
    if (c.text == nullptr) {
      unsetenv("QUILLORY_PICTURE_LIMIT");
    } else {
      setenv("QUILLORY_PICTURE_LIMIT", c.text, 1);
    }
    EXPECT_EQ(PictureLimitBytes(), c.bytes);
  }
  unsetenv("QUILLORY_PICTURE_LIMIT");
}

TEST_F(Picture, AnUploadOverTheLimitIsStoppedAndRemoved) {
  setenv("QUILLORY_PICTURE_LIMIT", "2", 1);  // 2048 bytes
  const mode_t mask = umask(027);
  // The command writes as many bytes as its file says, under its own umask,
  // as a protocol program does.
  Command("zup.bat", Recorder("umask 022; rm -f \"$2\"; head -c \"$(cat size)\" /dev/zero > \"$2\"\n"), true);
  const struct {
    int size;
    bool kept;
  } cases[] = {{2048, true}, {2049, false}, {100000, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    WriteFile("size", std::to_string(c.size));
    std::string name = ReservePictureName();
    ASSERT_FALSE(name.empty());
    caller->sent.clear();
    // Keys typed ahead of the notice of a stopped upload are thrown away
    // with the protocol program's leftovers: Enter comes when it is asked.
    caller->onWrite = [](FakeLine& l, std::string_view bytes) {
      if (bytes.find("to Continue") != std::string_view::npos) l.Type("\r");
    };
    // What the caller's program sends after a transfer that brought nothing
    // is no keys: not a menu choice, not an answer.
    Upload(name, "Z\r" + std::string(c.kept ? "" : "2\r6"));
    caller->onWrite = nullptr;
    EXPECT_TRUE(caller->incoming.empty());
    EXPECT_EQ(Profile.PictureFile, c.kept ? name : "NONE");
    EXPECT_EQ(Exists(name), c.kept);
    const bool stopped =
        caller->sent.find("Upload Stopped: Pictures May Be At Most 2K.") != std::string::npos;
    EXPECT_EQ(stopped, !c.kept && c.size > 0);
    // A caller's protocol program that brought no picture is told to give up.
    EXPECT_EQ(caller->sent.find(std::string(8, '\x18')) != std::string::npos, !c.kept);
    if (c.kept) {
      struct stat st {};
      ASSERT_EQ(stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, c.size);
      EXPECT_EQ(st.st_mode & 0777, 0640u) << "the data files' mode, not the program's";
      KeepPendingPicture();
      unlink(name.c_str());
    }
  }
  umask(mask);
  unsetenv("QUILLORY_PICTURE_LIMIT");
}

}  // namespace
