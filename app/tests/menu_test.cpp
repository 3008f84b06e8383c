// The program start, the caller's registration and the main menu, run in
// process against a fake line and keyboard.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"
#include "dropfile/dropfile.h"
#include "tests/support/app_harness.h"
#include "tests/support/golden.h"

namespace {

constexpr double Today = 2461397;  // the fixture's clock: 12-22-2026

class Menu : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    StartFakeRemote();
    // A drop file that is never written back, so quitting ends cleanly.
    Session.DropFileType = DropGtuserBbs;
  }

  // Runs the menu until the program ends; keys typed by the caller.
  int RunMenu(const std::string& keys) {
    line->Type(keys);
    return RunToEnd([] { MainMenu(); });
  }

  // The local screen as it stands while the door waits `seconds` into the
  // next prompt; then the caller types `keys`.
  void SnapshotThenType(double seconds, const std::string& keys, std::vector<std::string>& rows) {
    clock.At(seconds, [this, keys, &rows] {
      rows.clear();
      for (int r = 1; r <= 25; ++r) rows.push_back(Row(r));
      line->Type(keys);
    });
  }

  static int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
  }
};

TEST_F(Menu, DrawsTheTitleBoxAndStatusLineInTheirColours) {
  std::string dump, status;
  clock.At(1, [&] {
    dump = ConsoleScreenDump(MainMenuLayout);
    status = Row(22);
    line->Type("6");
  });
  EXPECT_EQ(RunMenu(""), 0);
  ExpectGoldenScreen(dump, MainMenuLayout);
  // The golden file masks the clock's digits; the test clock's are known.
  // Centred by its 50 visible characters (the carets take no column): it
  // starts in column 15.
  EXPECT_EQ(status, std::string(14, ' ') + "Node Number :  1 Date : 12-22-2026 Time : 10:00:00");
  // The caller got the same menu.
  EXPECT_NE(line->sent.find("Enter Your Profile"), std::string::npos);
}

TEST_F(Menu, FirstVisitRegistersWithDayZeroAndASecondStartAddsNothing) {
  WriteFile("qly.idx", LastSeenBytes("Someone Else", 2460000));
  Session.UserName = "John Caller";
  RunNoEnd([] { RegisterCaller(); });
  EXPECT_EQ(ReadFile("qly.idx"), LastSeenBytes("Someone Else", 2460000) + LastSeenBytes("John Caller", 0));
  for (const char* again : {"JOHN CALLER", "john caller  "}) {
    Session.UserName = again;
    RunNoEnd([] { RegisterCaller(); });
  }
  EXPECT_EQ(ReadFile("qly.idx").size(), 96u);
}

TEST_F(Menu, QuitStoresTodayInTheCallersRecordOnly) {
  std::string before =
      LastSeenBytes("OTHER", 2460000) + LastSeenBytes("john caller", 0) + LastSeenBytes("THIRD", 7);
  WriteFile("qly.idx", before);
  EXPECT_EQ(RunMenu("6"), 0);
  EXPECT_EQ(Escaped(ReadFile("qly.idx")),
            Escaped(LastSeenBytes("OTHER", 2460000) + LastSeenBytes("john caller", Today) +
                    LastSeenBytes("THIRD", 7)));
  EXPECT_TRUE(line->closed);
}

TEST_F(Menu, QuitWithoutARecordStoresTheCallersOwn) {
  // qly.idx was removed (or emptied, or holds only others) while the caller
  // was in the door.
  for (const std::string& left : {std::string(), LastSeenBytes("OTHER", 5)}) {
    if (left.empty()) {
      unlink("qly.idx");
    } else {
      WriteFile("qly.idx", left);
    }
    EXPECT_EQ(RunMenu("6"), 0);
    EXPECT_EQ(Escaped(ReadFile("qly.idx")), Escaped(left + LastSeenBytes("JOHN CALLER", Today)));
    StartFakeRemote();
    Session.DropFileType = DropGtuserBbs;
  }
}

// The caller sees the profiles found under the name and says yes first;
// anything else, a bare Enter and the time-out too, deletes nothing.
TEST_F(Menu, DeleteListsTheCallersProfilesAndMarksThemOnlyAfterYes) {
  const std::string mine1 = ProfileBytes("FIRST", "JOHN CALLER", 1);
  const std::string other = ProfileBytes("OTHER", "JANE ROE", 2);
  const std::string near = ProfileBytes("JC", "JOHN CALLERS", 3);  // a different member
  const std::string mine2 = ProfileBytes("%~SECOND~", "john caller   ", 4);
  const std::string tail(100, '\x5a');  // a short piece past the last record stays as it is
  auto marked = [](std::string rec) {
    rec.replace(0, 60, Padded("DELETE", 30) + Padded("DELETE", 30));
    return rec;
  };
  const struct {
    const char* answer;
    double at;  // seconds into the question
    bool deleted;
  } cases[] = {{"y", 1, true}, {"Y", 1, true}, {"N", 1, false}, {"\r", 1, false}, {"", 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Escaped(c.answer) + " at " + std::to_string(c.at));
    WriteFile("qly.dat", mine1 + other + near + mine2 + tail);
    line->sent.clear();
    std::string question;
    clock.At(1, [&] {
      question = ConsoleScreenDump(23);
      if (c.at == 1) line->Type(c.answer);
    });
    if (c.deleted) clock.At(c.at + 1, [this] { line->Type("\r"); });
    RunNoEnd([] { WithApplicationTrap(DeleteOwnProfile); });
    EXPECT_TRUE(line->incoming.empty());
    ExpectGoldenScreen(question, "app/tests/golden/delete_question.txt");
    if (c.deleted) {
      EXPECT_EQ(Escaped(ReadFile("qly.dat")), Escaped(marked(mine1) + other + near + marked(mine2) + tail));
      EXPECT_NE(line->sent.find("Your 2 Profiles have been Deleted."), std::string::npos);
    } else {
      EXPECT_EQ(Escaped(ReadFile("qly.dat")), Escaped(mine1 + other + near + mine2 + tail));
      EXPECT_EQ(line->sent.find("been Deleted"), std::string::npos);
    }
  }
  // One profile is spoken of as one.
  WriteFile("qly.dat", other + mine2);
  line->sent.clear();
  line->Type("Y\r");
  RunNoEnd([] { WithApplicationTrap(DeleteOwnProfile); });
  EXPECT_NE(line->sent.find("Your Profile was Found under the Alias:"), std::string::npos);
  EXPECT_NE(line->sent.find("Delete this Profile "), std::string::npos);
  EXPECT_NE(line->sent.find("Your Profile has been Deleted."), std::string::npos);
  EXPECT_EQ(ReadFile("qly.dat"), other + marked(mine2));
}

// A marked record never matches the caller again.
TEST_F(Menu, DeleteWithoutAProfileSaysSoAndChangesNothing) {
  const std::string dat = ProfileBytes("OTHER", "JANE ROE", 1) + ProfileBytes("DELETE", "DELETE", 2);
  WriteFile("qly.dat", dat);
  std::string notice;
  line->Type("2");
  clock.At(1, [&] {
    notice = ConsoleScreenDump(23);
    line->Type("\r6");
  });
  EXPECT_EQ(RunMenu(""), 0);
  ExpectGoldenScreen(notice, "app/tests/golden/delete_no_profile_notice.txt");
  EXPECT_EQ(Count(line->sent, "[Y]es"), 0);
  EXPECT_EQ(ReadFile("qly.dat"), dat);
}

TEST_F(Menu, OtherAnswersRedrawTheMenu) {
  for (std::string key : {"0", "7", "a", "\r", "-"}) {
    line->sent.clear();
    clock.At(1, [this] { line->Type("6"); });
    EXPECT_EQ(RunMenu(key), 0) << Escaped(key);
    EXPECT_EQ(Count(line->sent, "MAIN MENU"), 2) << Escaped(key);
    EXPECT_EQ(line->sent.find("OWN Profile"), std::string::npos) << Escaped(key);
    StartFakeRemote();
    Session.DropFileType = DropGtuserBbs;
  }
}

// Keys the menu does not know, typed ahead faster than it is drawn: what is
// waiting is read before the menu is drawn again, once for the burst, and
// the keys after the burst are answered.
TEST_F(Menu, ABurstOfUnknownKeysIsReadBeforeOneRedraw) {
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += "xyz0789\r-"[i % 9];
  line->Type(junk);
  std::vector<std::string> rows;
  SnapshotThenType(1, "6", rows);
  EXPECT_EQ(RunMenu(""), 0);
  // The first menu, and the one drawn when the burst was read.
  EXPECT_EQ(Count(line->sent, "MAIN MENU"), 2);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "                                  MAIN MENU"), rows.end());
  // What each key costs is its own answer's echo and line end, some 45
  // bytes, never a menu of over 2,000.
  EXPECT_LT(line->sent.size(), 64 * junk.size());
}

TEST_F(Menu, ATimedOutAnswerRedrawsTheMenu) {
  clock.At(200, [this] { line->Type("6"); });
  EXPECT_EQ(RunMenu(""), 0);
  EXPECT_EQ(Count(line->sent, "MAIN MENU"), 2);
  EXPECT_GE(clock.Elapsed(), 180);
}

// The menu asks again after each 180-second answer time-out; a caller who
// types nothing is still returned to the BBS once the keyboard limit of 300
// seconds has passed, not held there for the rest of their time.
TEST_F(Menu, ASilentCallerIsReturnedToTheBbsAfterTheKeyboardLimit) {
  EXPECT_EQ(RunMenu(""), 0);
  EXPECT_EQ(Count(line->sent, "MAIN MENU"), 2);
  EXPECT_EQ(Count(line->sent, "Keyboard timeout after 5.0 minutes . . ."), 1);
  EXPECT_GT(clock.Elapsed(), 300);
  EXPECT_LT(clock.Elapsed(), 310);
}

TEST_F(Menu, OwnProfileRuleRefusesSearchAndScansUntilTheCallerHasAProfile) {
  OwnProfileRule = true;
  // Someone else's profile only: the file is not empty, the caller has none.
  WriteFile("qly.dat", ProfileBytes("MARY", "MARY OTHER", 1));
  for (std::string key : {"3", "4", "5"}) {
    SCOPED_TRACE("key " + key);
    std::string notice;
    line->sent.clear();
    line->Type(key);
    clock.At(1, [&] {
      notice = ConsoleScreenDump(23);
      line->Type("\r6");
    });
    EXPECT_EQ(RunMenu(""), 0);
    // Waiting for Enter, the menu back only after it.
    ExpectGoldenScreen(notice, "app/tests/golden/own_profile_rule_notice.txt");
    EXPECT_EQ(Count(line->sent, "MAIN MENU"), 2);
    StartFakeRemote();
    Session.DropFileType = DropGtuserBbs;
  }

  // Entry stays open (here it goes as far as the missing question file),
  // and with a profile of one's own nothing is refused.
  line->sent.clear();
  line->Type("1");
  EXPECT_EQ(RunToEnd([] { WithApplicationTrap([] { MainMenu(); }); }), 0);
  EXPECT_NE(line->sent.find("Basic Questions about Yourself:"), std::string::npos);
  EXPECT_EQ(line->sent.find("OWN Profile"), std::string::npos);
  StartFakeRemote();
  Session.DropFileType = DropGtuserBbs;
  ProfileRecord mine;
  mine.Alias = "ME";
  mine.UserName = "John Caller";
  mine.DateEntered = 2461000;
  mine.PictureFile = "NONE";
  WriteFile("qly.dat", RecordBytes(mine));
  line->sent.clear();
  // The profile is older than the visit stored by the last quit, so New
  // Profiles Search ends at once; QuickScan lists it and waits for Enter;
  // Scan shows its card, which Q leaves.
  EXPECT_EQ(RunMenu("3\r4\r51\rQ6"), 0);
  EXPECT_EQ(Count(line->sent, "End of Records."), 1);
  EXPECT_EQ(Count(line->sent, "Record #"), 1);
  EXPECT_EQ(Count(line->sent, "MAIN MENU"), 4);
}

TEST_F(Menu, AFailingDataFileShowsTheFatalReportAndLeavesTheVisitsAlone) {
  std::string idx = LastSeenBytes("JOHN CALLER", 2460000);
  WriteFile("qly.idx", idx);
  ASSERT_EQ(mkdir("qly.dat", 0755), 0);
  line->Type("2");
  int code = RunToEnd([] { WithApplicationTrap([] { MainMenu(); }); });
  EXPECT_EQ(code, 0);
  ExpectGoldenScreen(ConsoleScreenDump(), "app/tests/golden/data_file_fault.txt");
  EXPECT_EQ(ReadFile("LINTEL.ERR"), "Lintel: ERROR #  75  in Line 0  ON 12-22-2026 AT 10:00:00\r\n");
  EXPECT_EQ(ReadFile("qly.idx"), idx);
}

// The whole program in process, as "quillory LOCAL" starts it.
class Program : public AppFixture {
 protected:
  // Standard input and output are kept off the terminal the tests may run
  // on, so the door stays on the fake keyboard and the headless console.
  int Main(const std::string& tail) {
    int in = dup(0), out = dup(1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    close(null);
    int code = QuilloryMain(tail);
    dup2(in, 0);
    dup2(out, 1);
    close(in);
    close(out);
    return code;
  }
};

TEST_F(Program, LocalSessionRegistersShowsTheMenuAndQuits) {
  // Typed once the door waits at the menu: the start discards pending keys.
  clock.At(1, [this] { keyboard.Type("6"); });
  EXPECT_EQ(Main("  local *"), 0);
  EXPECT_EQ(Session.DoorName, "Tovaro's Quillory ");
  EXPECT_EQ(Session.DoorVersion, "1.0.0");
  EXPECT_EQ(Session.CommandLine, "LOCAL *");
  EXPECT_TRUE(OwnProfileRule);
  EXPECT_EQ(Session.ColourOn, -1);
  EXPECT_EQ(Escaped(ReadFile("qly.idx")), Escaped(LastSeenBytes("SysOp", Today)));
}

TEST_F(Program, AFailureAtRegistrationIsReportedWithStageZero) {
  ASSERT_EQ(mkdir("qly.idx", 0755), 0);
  EXPECT_EQ(Main("LOCAL"), 0);
  std::string log = ReadFile("LINTEL.ERR");
  EXPECT_NE(log.find(" 75 "), std::string::npos) << log;
  EXPECT_NE(log.find(" 0 "), std::string::npos) << log;
}

// A local keyboard that fails as soon as the door reads it.
class BrokenKeyboard : public platform::Keyboard {
 public:
  std::string Read() override { throw platform::Fault{57}; }
  bool Waiting() override { return true; }
  int Fd() override { return -1; }
};

TEST_F(Program, AFailureBeforeTheTrapIsArmedEndsWithExitCodeZeroAndNoReport) {
  // The start discards pending keys before the application's trap is armed:
  // a keyboard failing there ends the program without the fatal report, but
  // the BBS must still get its exit code 0.
  BrokenKeyboard broken;
  platform::UseKeyboard(&broken);
  testing::internal::CaptureStderr();
  int code = Main("LOCAL");
  std::string said = testing::internal::GetCapturedStderr();
  platform::UseKeyboard(&keyboard);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(said, "quillory: stopped by error 57 (" + ErrorText(57) + ")\n");
  EXPECT_FALSE(Exists("LINTEL.ERR"));
  EXPECT_FALSE(Exists("qly.idx"));
}

TEST_F(Program, MaintenanceModesAreOnlyTheExactTail) {
  struct Mode {
    const char* tail;
    const char* prompt;
    const char* file;
  } modes[] = {
      {"MAINT", "Removing Deleted Entries...", "qly.dat"},
      {"user", "Enter Real Name of Person to Delete :", "qly.dat"},
      {"  ADD", "Enter Person to Add to Adult List: ", "adult.lst"},
  };
  for (const Mode& mode : modes) {
    unlink(mode.file);
    keyboard.Type("\r");
    testing::internal::CaptureStdout();
    int code = QuilloryMain(mode.tail);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(said.find(mode.prompt), std::string::npos) << mode.tail;
    EXPECT_TRUE(Exists(mode.file)) << mode.tail;
    EXPECT_FALSE(Exists("qly.idx")) << mode.tail << " started a session";
  }
  // More text after the mode's name is a session.
  clock.At(1, [this] { keyboard.Type("6"); });
  EXPECT_EQ(Main("MAINT LOCAL"), 0);
  EXPECT_TRUE(Exists("qly.idx"));
}

}  // namespace
