// Pictures moving over the caller's line for real: the shipped lrzsz command
// files on the door's side, lrzsz as the caller's terminal program on the
// other, on a pseudo-terminal line, on a "/FD" connection and on a telnet
// socket. Every transfer is made several times in one call: one that only
// works now and then is a failure.
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/e2e/harness.h"
#include "tests/support/app_harness.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

const std::string DataDir = std::string(QUILLORY_SOURCE_DIR) + "/data";
const char* const CardPrompt = "[Q]uit:";
const char* const CardTitle = "Member Profile";  // in the template, sent as it is
constexpr int Rounds = 4;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

ProfileRecord Member(const std::string& picture) {
  ProfileRecord p;
  p.Alias = "MOONBEAM";
  p.UserName = "JANE Q PUBLIC";
  p.Location = "HALIFAX, NS";
  p.DateEntered = static_cast<int32_t>(JulianDay(1995, 12, 3));
  p.PurityScore = "87";
  p.PersonalityType = {"INTROVERT", "INTUITIVE", "FEELER"};
  p.PictureFile = picture;
  return p;
}

class Pictures : public DoorTest, public ::testing::WithParamInterface<LineKind> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // The door directory as a sysop lays it out from the shipped files.
    for (const char* name : {"xdown.bat", "ydown.bat", "zdown.bat", "xup.bat", "yup.bat", "zup.bat"}) {
      fs::copy_file(DataDir + "/" + name, Path(name));
      fs::permissions(Path(name), fs::status(DataDir + "/" + name).permissions());
    }
    WriteBytes(Path("template.ans"), ReadBytes(DataDir + "/demo/template.ans"));
    caller = Path("caller");
    fs::create_directory(caller);
  }

  // The session for John Caller and the door started on the line: a
  // telnet host hands the caller's socket over as descriptor 8.
  void Begin() {
    if (GetParam() == LineKind::Tcp) {
      WriteDoor32Session(door32);
      door.inheritAt = 8;
      door.telnet = true;
    } else {
      WriteSession(DoorSysLines("John Caller", 60));
    }
    StartDoor(GetParam());
  }

  // From the main menu to the record card of profile 1.
  void OpenCard() {
    ASSERT_NO_FATAL_FAILURE(WaitForMenu());
    door.Type("5");
    ASSERT_TRUE(door.WaitForCaller("Enter Record Number to Start:", 10));
    door.Type("1\r");
    ASSERT_TRUE(door.WaitForCaller(CardPrompt, 10));
  }

  // D on the card, the protocol, and the caller's receiving program.
  void Download(const std::string& protocol, const std::vector<std::string>& receiver) {
    size_t menus = door.Caller().Count("File Transfer Protocol :");
    door.Type("D");
    ASSERT_TRUE(door.WaitForCount("File Transfer Protocol :", menus + 1, 10));
    door.Type(protocol + "\r");
    EXPECT_EQ(door.CallerTransfer(receiver, caller, 60), 0) << protocol;
    // The card is drawn again while the caller's program may still be
    // finishing (and takes it in); then the line answers keys as before.
    size_t cards = door.Caller().Count(CardTitle);
    door.Type("P");
    ASSERT_TRUE(door.WaitForCount(CardTitle, cards + 1, 10))
        << "no card after the " << protocol << " download";
  }

  std::string caller;  // the caller's own directory
  const std::string door32 =
      "2\r\n8\r\n38400\r\nHost BBS 1.0\r\n7\r\nJohn Caller\r\nJoh\r\n30\r\n60\r\n1\r\n1\r\n";
};

TEST_P(Pictures, ACallerDownloadsTheMembersPictureWithXmodemAndYmodem) {
  std::string picture = RandomBytes(5000, 7);  // not a whole number of Xmodem blocks
  // What a telnet line could mistake for its own: CR NUL, IAC commands.
  picture.replace(0, 12, std::string("\r\0\r\n\xFF\xFF\xFF\xFB\x00\xFF\xF0\r", 12));
  WriteBytes(Path("0725 9 3.grp"), picture);
  WriteBytes(Path("qly.dat"), RecordBytes(Member("0725 9 3.grp")));
  Begin();
  ASSERT_NO_FATAL_FAILURE(OpenCard());

  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(caller);
    fs::create_directory(caller);
    ASSERT_NO_FATAL_FAILURE(Download("X", {"rz", "--xmodem", "--binary", "got.bin"}));
    // Xmodem fills the last block with ^Z.
    std::string got = ReadBytes(caller + "/got.bin");
    ASSERT_GE(got.size(), picture.size());
    EXPECT_EQ(got.substr(0, picture.size()), picture);
    EXPECT_EQ(got.substr(picture.size()), std::string(got.size() - picture.size(), '\x1a'));
    EXPECT_LT(got.size(), picture.size() + 1024);

    ASSERT_NO_FATAL_FAILURE(Download("y", {"rz", "--ymodem", "--binary"}));
    EXPECT_EQ(ReadBytes(caller + "/0725 9 3.grp"), picture);
  }
  door.Type("Q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_TRUE(door.NothingLeft());
}

TEST_P(Pictures, ACallerWhoHangsUpDuringADownloadIsNoticedAfterIt) {
  WriteBytes(Path("big.grp"), RandomBytes(3 << 20, 9));
  WriteBytes(Path("qly.dat"), RecordBytes(Member("big.grp")));
  LocalDate started = Today();
  Begin();
  ASSERT_NO_FATAL_FAILURE(OpenCard());
  door.Type("D");
  ASSERT_TRUE(door.WaitForCaller("[A]bort", 10));
  door.Type("Z\r");
  // Nobody answers the sender; the caller goes away.
  door.WaitUntil([] { return false; }, 1.0);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(30), 0);
  if (GetParam() == LineKind::Tcp) {
    EXPECT_EQ(ReadBytes(Path("DOOR32.SYS")), door32);  // a host's file is left as it was
  } else {
    ExpectDoorSysWrittenBack(60, started);
  }
  EXPECT_TRUE(door.NothingLeft()) << "the transfer program outlived the call";
}

// A peer that answers the door's sender with garbage keeps the program
// trying for minutes. The caller has two minutes left and the door's clock
// (its time zone) turns the minute 20 seconds after the start: the program
// is stopped then and the session ends as at a prompt.
TEST_P(Pictures, TheCallersTimeRunningOutStopsATransferToAPeerAnsweringGarbage) {
  WriteBytes(Path("big.grp"), RandomBytes(1 << 20, 5));
  WriteBytes(Path("qly.dat"), RecordBytes(Member("big.grp")));
  constexpr int Lead = 20;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const auto turn =
      std::chrono::steady_clock::now() + std::chrono::seconds(Lead) - std::chrono::nanoseconds(now.tv_nsec);
  // The local time is UTC less the zone's offset: it stands Lead seconds
  // before a minute turns now.
  char zone[32];
  std::snprintf(zone, sizeof zone, "QLY+0:00:%02d", static_cast<int>((now.tv_sec % 60 + Lead) % 60));
  setenv("TZ", zone, 1);
  if (GetParam() == LineKind::Tcp) {
    std::string session = door32;
    session.replace(session.find("\r\n60\r\n"), 6, "\r\n2\r\n");
    WriteDoor32Session(session);
    door.inheritAt = 8;
    door.telnet = true;
  } else {
    WriteSession(DoorSysLines("John Caller", 2));
  }
  StartDoor(GetParam());
  unsetenv("TZ");
  ASSERT_NO_FATAL_FAILURE(OpenCard());
  door.Type("D");
  ASSERT_TRUE(door.WaitForCaller("[A]bort", 10));
  door.Type("Z\r");
  std::mt19937 gen(3);
  bool expired = false;
  const auto giveUp = turn + std::chrono::seconds(60);
  while (!expired && std::chrono::steady_clock::now() < giveUp && !door.Exited()) {
    std::string garbage(64, '\0');
    // No cancel (CAN) among it, and nothing a screen of the door would
    // take for a key should the program give up.
    for (char& c : garbage) c = static_cast<char>(0x80 + gen() % 0x7F);
    door.Type(garbage);
    expired = door.WaitForNext("Sorry, but your time has expired!", 0.2);
  }
  const double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - turn).count();
  EXPECT_TRUE(expired) << "the door " << door.State();
  EXPECT_GT(late, -1.0) << "the time ran out before the minute turned";
  EXPECT_LT(late, 8.0) << "the transfer outlasted the caller's time";
  EXPECT_EQ(door.WaitExit(15), 0);
  EXPECT_TRUE(door.NothingLeft()) << "the transfer program outlived the call";
}

TEST_P(Pictures, AMemberWhosePictureFileIsGoneHasNoPhotoAttached) {
  WriteBytes(Path("qly.dat"), RecordBytes(Member("09080712.grp")));  // never uploaded, or removed
  Begin();
  ASSERT_NO_FATAL_FAILURE(OpenCard());
  size_t cards = door.Caller().Count(CardTitle);
  door.Type("D");
  ASSERT_TRUE(door.WaitForCaller("No Photo Attached.", 10));
  door.Type("\r");
  ASSERT_TRUE(door.WaitForCount(CardTitle, cards + 1, 10));
  EXPECT_EQ(door.Caller().Count("File Transfer Protocol :"), 0u);
  door.Type("Q");
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, Pictures,
                         ::testing::Values(LineKind::Pty, LineKind::Socket, LineKind::FdTerminal,
                                           LineKind::Tcp),
                         LineKindName);

}  // namespace
}  // namespace e2e
