// A caller uploads a picture of themselves at the end of profile entry,
// through the shipped lrzsz commands, with lrzsz as the caller's terminal
// program (on a telnet connection, through the caller's telnet): the file
// arrives under the name the door made and the profile keeps it; Abort, a
// hang-up or a signal before the save takes it away again; a transfer that
// brings nothing keeps no picture and leaves nothing behind, and one over
// the sysop's limit is stopped and leaves nothing either.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

const std::string DataDir = std::string(QUILLORY_SOURCE_DIR) + "/data";

class Upload : public DoorTest, public ::testing::WithParamInterface<LineKind> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* f : {"nfile.dat", "aux1.asc", "template.ans", "adult.lst"})
      WriteBytes(Path(f), ShippedFile(f));
    WriteBytes(Path("pertest.dat"), OneStatementTest());
    for (const char* name : {"xup.bat", "yup.bat", "zup.bat"}) {
      fs::copy_file(DataDir + "/" + name, Path(name));
      fs::permissions(Path(name), fs::status(DataDir + "/" + name).permissions());
    }
    caller = Path("caller");
    fs::create_directory(caller);
    std::mt19937 gen(5);
    picture.resize(6000);
    for (char& c : picture) c = static_cast<char>(gen() & 0xFF);
    // What a telnet line could mistake for its own: CR NUL, CR LF, IAC
    // commands and a doubled IAC, at the start and in the middle.
    const std::string lookalikes("\r\0\r\n\xFF\xFF\xFF\xFB\x00\xFF\xFD\x00\xFF\xFA\x18\xFF\xF0\xFF\r\0", 20);
    picture.replace(0, lookalikes.size(), lookalikes);
    picture.replace(3000, lookalikes.size(), lookalikes);
    WriteBytes(caller + "/me.gif", picture);
  }

  // The caller of this round's door answers the next prompt.
  void Step(std::string_view text, std::string_view keys, double seconds = 10) {
    DoorTest::Step(*proc, text, keys, seconds);
  }

  // A new caller from the menu through the entry to the picture question,
  // answered Yes, and the protocol chosen.
  void EntryToUpload(const std::string& name, const std::string& protocol,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
    // A door process of its own for each caller.
    proc = std::make_unique<DoorProcess>();
    if (GetParam() == LineKind::Tcp) {
      // A telnet host hands the caller's socket over as descriptor 8.
      WriteDoor32Session("2\r\n8\r\n38400\r\nHost BBS 1.0\r\n7\r\n" + name + "\r\n" + name.substr(0, 3) +
                         "\r\n30\r\n60\r\n1\r\n1\r\n");
      proc->inheritAt = 8;
      proc->telnet = true;
    } else {
      WriteSession(DoorSysLines(name, 60));
    }
    std::vector<std::string> args = {"door.cfg"};
    if (GetParam() == LineKind::Socket || GetParam() == LineKind::FdTerminal) args.push_back("/FD");
    proc->Start(dir, args, env, GetParam());
    for (const auto& [text, keys] :
         ShortEntry(std::vector<std::string>(18, "x"), std::vector<std::string>(10, "a"), 2, "Y"))
      ASSERT_NO_FATAL_FAILURE(Step(text, keys));
    ASSERT_NO_FATAL_FAILURE(Step("File Transfer Protocol :", protocol + "\r"));
  }

  // Save or Abort, then Quit.
  void Finish(const std::string& saveOrAbort) {
    ASSERT_NO_FATAL_FAILURE(Step("bort Profile :", saveOrAbort));
    ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
    EXPECT_EQ(proc->WaitExit(10), 0);
    EXPECT_TRUE(proc->NothingLeft());
  }

  // Every file of the door directory that the test did not put there.
  std::vector<std::string> NewFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".grp") out.push_back(n);
      if (n.rfind(".upload", 0) == 0) out.push_back(n);
    }
    return out;
  }

  std::unique_ptr<DoorProcess> proc;
  std::string caller;  // the caller's own directory
  std::string picture;
};

TEST_P(Upload, APictureUploadedDuringEntryIsKeptWithTheProfile) {
  struct Round {
    const char* name;
    const char* protocol;
    std::vector<std::string> sender;
  };
  const Round rounds[] = {
      {"Zed One", "Z", {"sz", "--zmodem", "--binary", "me.gif"}},
      {"Zed Two", "z", {"sz", "--zmodem", "--binary", "me.gif"}},
      {"Zed Three", "Z", {"sz", "--zmodem", "--binary", "me.gif"}},
      {"Xavier", "X", {"sz", "--xmodem", "--binary", "me.gif"}},
      {"Yolanda", "Y", {"sz", "--ymodem", "--binary", "me.gif"}},
  };
  size_t records = 0;
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.name);
    ASSERT_NO_FATAL_FAILURE(EntryToUpload(r.name, r.protocol));
    EXPECT_EQ(proc->CallerTransfer(r.sender, caller, 60), 0);
    ASSERT_NO_FATAL_FAILURE(Finish("s"));
    std::string dat = ReadBytes(Path("qly.dat"));
    ASSERT_EQ(dat.size(), ++records * 766);
    std::string field = dat.substr(dat.size() - 12);
    ASSERT_TRUE(std::regex_match(field, std::regex("[0-9]{8}\\.grp"))) << "picture field '" << field << "'";
    std::string got = ReadBytes(Path(field));
    if (std::string(r.protocol) == "X") {
      // Xmodem fills the last block with ^Z.
      ASSERT_GE(got.size(), picture.size());
      EXPECT_EQ(got.substr(0, picture.size()), picture);
    } else {
      EXPECT_EQ(got, picture);
    }
    fs::remove(Path(field));
    EXPECT_EQ(NewFiles(), std::vector<std::string>{});
  }
}

TEST_P(Upload, AbortAfterAnUploadDeletesThePicture) {
  ASSERT_NO_FATAL_FAILURE(EntryToUpload("Abe Orter", "Z"));
  EXPECT_EQ(proc->CallerTransfer({"sz", "--zmodem", "--binary", "me.gif"}, caller, 60), 0);
  ASSERT_NO_FATAL_FAILURE(Finish("a"));
  EXPECT_EQ(ReadBytes(Path("qly.dat")), "");
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

TEST_P(Upload, AnUploadThatBringsNothingKeepsNoPicture) {
  ASSERT_NO_FATAL_FAILURE(EntryToUpload("Nora Nothing", "Z"));
  // The caller's program gives up as soon as the door's side speaks: a row
  // of cancel characters.
  const std::string giveUp = "head -c 1 >/dev/null; printf '\\030\\030\\030\\030\\030\\030\\030\\030'";
  EXPECT_EQ(proc->CallerTransfer({"sh", "-c", giveUp}, caller, 60), 0);
  ASSERT_NO_FATAL_FAILURE(Finish("s"));
  std::string dat = ReadBytes(Path("qly.dat"));
  ASSERT_EQ(dat.size(), 766u);
  EXPECT_EQ(dat.substr(754), Padded("NONE", 12));
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});
}

TEST_P(Upload, AnEntryEndedBeforeTheSaveTakesThePictureWithIt) {
  // The caller hangs up at Save or Abort, the host asks the door to end, or
  // a signal ends it outright.
  const struct {
    const char* name;
    int signal;  // 0: the caller hangs up
  } endings[] = {{"hang-up", 0}, {"SIGTERM", SIGTERM}, {"SIGUSR1", SIGUSR1}};
  for (const auto& e : endings) {
    SCOPED_TRACE(e.name);
    ASSERT_NO_FATAL_FAILURE(EntryToUpload("Hank Upton", "Z"));
    EXPECT_EQ(proc->CallerTransfer({"sz", "--zmodem", "--binary", "me.gif"}, caller, 60), 0);
    ASSERT_TRUE(proc->WaitForNext("bort Profile :", 10)) << proc->State() << "\n" << proc->Caller().Dump();
    std::vector<std::string> arrived = NewFiles();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(ReadBytes(Path(arrived[0])), picture);
    if (e.signal == 0) {
      proc->HangUp();
    } else {
      proc->Signal(e.signal);
    }
    ASSERT_TRUE(proc->WaitUntil([this] { return proc->Exited(); }, 30));
    EXPECT_EQ(proc->State(), e.signal == SIGUSR1 ? "killed by signal " + std::to_string(SIGUSR1)
                                                 : std::string("exited with code 0"));
    EXPECT_EQ(NewFiles(), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(Path("qly.dat")), "");
    EXPECT_TRUE(proc->NothingLeft());
  }
}

TEST_P(Upload, AnUploadOverTheSysopsLimitIsStoppedAndRemoved) {
  std::mt19937 gen(11);
  std::string big(1 << 20, '\0');
  for (char& c : big) c = static_cast<char>(gen() & 0xFF);
  WriteBytes(caller + "/big.gif", big);
  const mode_t mask = umask(022);
  ASSERT_NO_FATAL_FAILURE(EntryToUpload("Bea Large", "Z", {{"QUILLORY_PICTURE_LIMIT", "64"}}));
  // The caller's program is told to give up, and what it sent meanwhile is
  // not taken for keys: the notice waits for Enter, then Save or Abort.
  EXPECT_NE(proc->CallerTransfer({"sz", "--zmodem", "--binary", "big.gif"}, caller, 60), 0);
  ASSERT_NO_FATAL_FAILURE(Step("Upload Stopped: Pictures May Be At Most 64K.", "\r"));
  ASSERT_NO_FATAL_FAILURE(Finish("s"));
  std::string dat = ReadBytes(Path("qly.dat"));
  ASSERT_EQ(dat.size(), 766u);
  EXPECT_EQ(dat.substr(754), Padded("NONE", 12));
  EXPECT_EQ(NewFiles(), std::vector<std::string>{});

  // Within the limit the picture is kept, with the mode of the data files
  // whatever the protocol program's umask gave it.
  umask(007);
  ASSERT_NO_FATAL_FAILURE(EntryToUpload("Sam Small", "Z", {{"QUILLORY_PICTURE_LIMIT", "64"}}));
  EXPECT_EQ(proc->CallerTransfer({"sz", "--zmodem", "--binary", "me.gif"}, caller, 60), 0);
  ASSERT_NO_FATAL_FAILURE(Finish("s"));
  umask(mask);
  dat = ReadBytes(Path("qly.dat"));
  ASSERT_EQ(dat.size(), 2 * 766u);
  const std::string field = dat.substr(dat.size() - 12);
  EXPECT_EQ(ReadBytes(Path(field)), picture);
  struct stat st {};
  ASSERT_EQ(stat(Path(field).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

INSTANTIATE_TEST_SUITE_P(Lines, Upload,
                         ::testing::Values(LineKind::Pty, LineKind::Socket, LineKind::FdTerminal,
                                           LineKind::Tcp),
                         LineKindName);

}  // namespace
}  // namespace e2e
