// Profile entry from the start to Save or Abort: where each basic answer
// goes, the caller who already has a profile, the status-code screen, the
// picture name, the last prompt, time-outs and a hang-up.
#include "app/entry.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/picture.h"
#include "app/tests/entry_fixture.h"
#include "tests/support/golden.h"

namespace {

// Profile entry runs in process against a fake line: keys are typed ahead, EnterProfile or
// SaveOrAbort consumes them, and the record is then read back from qly.dat. Text is expected in
// upper case, cut or blank-padded to its field. Tests that look at a screen or fall silent part
// way give clock.At a callback, which inspects the rows or types the remaining keys while the
// program waits.
constexpr int32_t Today = 2461397;  // the fixture's clock: 12-22-2026

// A record under a name other than the caller's. Placed in qly.dat first, it shows that an entry
// neither stops at it nor changes its bytes.
std::string OtherRecord() {
  ProfileRecord p;
  p.Alias = "MARY";
  p.UserName = "MARY OTHER";
  p.PictureFile = "NONE";
  return RecordBytes(p);
}

TEST_F(EntryTest, WholeEntryFillsEveryFieldAndAppendsOneRecord) {
  WriteFile("qly.dat", OtherRecord());
  WriteFile("purity.dat", Lines(PurityLines(3)));
  Keys keys;
  const std::string about5 = std::string(40, 'w') + " " + std::string(39, 'z');  // 80, wraps on screen
  keys.basic = {"an alias of thirty-five letters ok?",
                "25 years",
                "brown",
                "green",
                "150.5",
                "69.5",
                "1E12",
                "leo",
                "single-ish",
                "ne",
                "usa",
                "16",
                "sysop",
                "line one",
                "line two",
                "",
                "line four",
                about5};
  keys.questionnaire = {"acf", "b", "ABCDEFGHIJ", "", "j", "a", "b", "c", "d", "e", "", "", "", "", ""};
  keys.purity = "YNy";
  RunEntry(keys);

  std::string dat = ReadFile("qly.dat");
  ASSERT_EQ(dat.size(), 2 * ProfileRecord::Size);
  EXPECT_EQ(dat.substr(0, ProfileRecord::Size), OtherRecord());
  ProfileRecord p = Saved(1);
  EXPECT_EQ(p.Alias, "AN ALIAS OF THIRTY-FIVE LETTER");
  EXPECT_EQ(p.UserName, Padded("JOHN CALLER", 30));
  EXPECT_EQ(p.Location, Padded("SPRINGFIELD, OR", 40));
  EXPECT_EQ(p.DateEntered, Today);
  EXPECT_EQ(p.Age, 25);
  EXPECT_EQ(p.Hair, Padded("BROWN", 10));
  EXPECT_EQ(p.Eyes, Padded("GREEN", 10));
  EXPECT_EQ(p.Weight, 150);  // halves to even
  EXPECT_EQ(p.Height, 70);
  EXPECT_EQ(p.Money, INT32_MAX);
  EXPECT_EQ(p.Zodiac, Padded("LEO", 15));
  EXPECT_EQ(p.Status, "SIN");
  EXPECT_EQ(p.Region, "NE");
  EXPECT_EQ(p.Country, Padded("USA", 20));
  EXPECT_EQ(p.Education, 16);
  EXPECT_EQ(p.Job, Padded("SYSOP", 30));
  EXPECT_EQ(p.About[0], Padded("LINE ONE", 70));
  EXPECT_EQ(p.About[2], std::string(70, ' '));
  EXPECT_EQ(p.About[4], UpperCase(about5.substr(0, 70)));
  // Not on the adult list (there is none): ten answers and blanks.
  const std::vector<std::string> slots = {"ACF", "B", "ABCDEFGHIJ", "", "J", "A", "B", "C",
                                          "D",   "E", "",           "", "",  "",  ""};
  for (size_t k = 0; k < 15; ++k) EXPECT_EQ(p.Answers[k], Padded(slots[k], 10)) << "answer " << k + 1;
  EXPECT_EQ(p.PersonalityType[0], Padded("INTROVERT", 15));
  EXPECT_EQ(p.PurityScore, " 98");
  EXPECT_EQ(p.PictureFile, Padded("NONE", 12));
  EXPECT_EQ(Count(line->sent, "Enter the letter in Brackets"), 10);
}

TEST_F(EntryTest, ControlBytesEscapesAndEightBitBytesNeverReachTheRecord) {
  Keys keys;
  keys.basic[0] =
      "\x1b[1;31mab\x07\x01\xe9\xff"
      "c";
  keys.basic[2] = std::string(79, 'h');  // longer than the field
  keys.basic[13] = "\x1b[2J\x1b[Hline\t\x7f";
  RunEntry(keys);
  std::string dat = ReadFile("qly.dat");
  ASSERT_EQ(dat.size(), ProfileRecord::Size);
  ProfileRecord p = Saved();
  // A terminal's escape sequence is dropped whole, and DEL erases.
  EXPECT_EQ(p.Alias, Padded("ABC", 30));
  EXPECT_EQ(p.Hair, std::string(10, 'H'));
  EXPECT_EQ(p.Eyes, Padded("X", 10));
  EXPECT_EQ(p.About[0], Padded("LIN", 70));
}

TEST_F(EntryTest, NumericAnswersRoundHalvesToEvenAndHoldToTheField) {
  // Each answer is read at both widths. 99999 is held to 32767 in 16 bits but fits in 32; 24.5
  // goes down to 24 and 25.5 up to 26, the even neighbours. Text before the digits gives 0, and
  // 1D999, beyond even a double, still ends at the maximum.
  struct Case {
    const char* answer;
    int16_t small;
    int32_t large;
  } cases[] = {
      {"25 YEARS", 25, 25},
      {"ABOUT 25", 0, 0},
      {"24.5", 24, 24},
      {"25.5", 26, 26},
      {"", 0, 0},
      {"-1", -1, -1},
      {"99999", 32767, 99999},
      {"-99999", -32768, -99999},
      {"1E12", 32767, INT32_MAX},
      {"-1E12", -32768, INT32_MIN},
      {"2147483647.5", 32767, INT32_MAX},
      {"1D999", 32767, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnswerInt16(c.answer), c.small) << c.answer;
    EXPECT_EQ(AnswerInt32(c.answer), c.large) << c.answer;
  }
}

TEST_F(EntryTest, CallerWithAProfileIsStoppedBeforeAnyQuestion) {
  ProfileRecord mine;
  mine.UserName = "john caller";
  const std::string before = OtherRecord() + RecordBytes(mine);
  WriteFile("qly.dat", before);
  unlink("nfile.dat");  // not even opened
  std::string notice;
  clock.At(1, [&] {
    notice = ConsoleScreenDump(23);
    line->Type("\r");
  });
  RunNoEnd([] { EnterProfile(); });
  ExpectGoldenScreen(notice, "app/tests/golden/entry_own_profile_notice.txt");
  EXPECT_EQ(ReadFile("qly.dat"), before);
  EXPECT_EQ(line->sent.find("Basic"), std::string::npos);
}

// The entry's first screen as it waits for the first answer, and its last
// prompt, each on a cleared screen.
TEST_F(EntryTest, FirstQuestionAndSaveOrAbortScreens) {
  Keys keys;
  const std::string all = keys.All();
  std::string first, last;
  clock.At(1, [&] {
    first = ConsoleScreenDump(23);
    line->Type(all.substr(0, all.size() - 1));
  });
  clock.At(2, [&] {
    last = ConsoleScreenDump(23);
    line->Type(all.substr(all.size() - 1));
  });
  RunNoEnd([] { EnterProfile(); });
  ExpectGoldenScreen(first, "app/tests/golden/entry_first_question.txt");
  ExpectGoldenScreen(last, "app/tests/golden/entry_save_or_abort.txt");
  EXPECT_EQ(ReadFile("qly.dat").size(), ProfileRecord::Size);
}

TEST_F(EntryTest, StatusCodesShowOnAClearedScreenBeforeQuestionNine) {
  Keys keys;
  std::string all = keys.All();
  std::string first8 = keys.Basics().substr(0, 16);  // "x\r" x 8
  line->Type(first8);
  std::string atNine;
  std::vector<std::string> atTen;
  clock.At(1, [&] {
    atNine = ConsoleScreenDump(23);
    line->Type("s\r");
  });
  clock.At(2, [&] {
    atTen.push_back(Row(1));
    line->Type(all.substr(18));
  });
  RunNoEnd([] { EnterProfile(); });
  ExpectGoldenScreen(atNine, "app/tests/golden/entry_status_codes.txt");
  ASSERT_EQ(atTen.size(), 1u);
  EXPECT_EQ(atTen[0], "Basic 10?");
  EXPECT_EQ(Saved().Status, "S  ");
}

TEST_F(EntryTest, TimedOutAnswersAreStoredAsMinusOne) {
  // Nothing typed at one question: its prompt gives up after 180 seconds
  // and the caller goes on later. A text field and an answer slot keep
  // "-1", a number -1.
  Keys keys;
  keys.basic[1] = "30";
  const std::string all = keys.All();
  const size_t alias = 0, age = keys.basic[0].size() + 1, letters = keys.Basics().size();
  const struct {
    const char* name;
    size_t cut, skipped;  // where the silent question's keys stand in all
  } cases[] = {
      {"alias", alias, keys.basic[0].size() + 1},
      {"age", age, keys.basic[1].size() + 1},
      {"questionnaire 1", letters, keys.questionnaire[0].size() + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("qly.dat");
    line->Type(all.substr(0, c.cut));
    std::string rest = all.substr(c.cut + c.skipped);
    clock.At(200, [this, rest] { line->Type(rest); });
    RunNoEnd([] { EnterProfile(); });
    ProfileRecord p = Saved();
    EXPECT_EQ(p.Alias, Padded(c.cut == alias ? "-1" : "X", 30));
    EXPECT_EQ(p.Age, c.cut == age ? -1 : 30);
    EXPECT_EQ(p.Answers[0], Padded(c.cut == letters ? "-1" : "AB", 10));
    EXPECT_EQ(p.Hair, Padded("X", 10));
  }
}

TEST_F(EntryTest, OnlyAAbortsTheLastPrompt) {
  const struct {
    const char* key;  // "" = no key: the prompt times out
    bool saved;
  } cases[] = {{"A", false}, {"a", false}, {"S", true}, {"X", true}, {"\r", true}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("answer '") + c.key + "'");
    unlink("qly.dat");
    Profile = ProfileRecord{};
    Profile.Alias = "SAVED";
    Profile.PictureFile = "NONE";
    line->Type(c.key);
    RunNoEnd([] { SaveOrAbort(); });
    EXPECT_EQ(Exists("qly.dat") && ReadFile("qly.dat").size() == ProfileRecord::Size, c.saved);
    if (c.saved) {
      EXPECT_EQ(Saved().Alias, Padded("SAVED", 30));
    }
  }
}

TEST_F(EntryTest, AbortDeletesTheUploadedPictureAndSaveKeepsIt) {
  for (const char* key : {"S", "A"}) {
    SCOPED_TRACE(key);
    WriteFile("39140703.grp", "picture");
    // NONE means that there is no picture. A real file of that name would be lost if the marker
    // were taken for a file name.
    WriteFile("NONE", "not a picture");
    Profile = ProfileRecord{};
    Profile.PictureFile = "39140703.grp";
    line->Type(key);
    RunNoEnd([] { SaveOrAbort(); });
    EXPECT_EQ(Exists("39140703.grp"), *key == 'S');
    // Aborting with no picture deletes nothing, whatever lies about.
    Profile.PictureFile = "NONE        ";
    line->Type("A");
    RunNoEnd([] { SaveOrAbort(); });
    EXPECT_TRUE(Exists("NONE"));
  }
}

TEST_F(EntryTest, PictureNameIsSecondsHourMinuteMonth) {
  const mode_t mask = umask(027);
  clock.Set({2026, 3, 12, 14, 7, 39, 0});
  EXPECT_EQ(ReservePictureName(), "39140703.grp");
  // Taken by creating it, with the data files' mode.
  struct stat st {};
  ASSERT_EQ(lstat("39140703.grp", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  umask(mask);
  clock.Set({2026, 12, 1, 9, 5, 3, 0});
  EXPECT_EQ(ReservePictureName(), "03090512.grp");
  EXPECT_FALSE(Exists("39140703.grp")) << "a name taken again drops the one before";
  DropPendingPicture();
  EXPECT_FALSE(Exists("03090512.grp"));
}

// Keys up to Save or Abort with a picture that arrives: the fake line runs
// no program, so the file is filled when the protocol menu is shown.
// Returns where the name the picture arrived under is written down.
std::shared_ptr<std::string> UploadOnMenu(FakeLine& line) {
  auto arrived = std::make_shared<std::string>();
  line.onWrite = [arrived](FakeLine&, std::string_view bytes) {
    if (bytes.find("]bort") == std::string_view::npos || bytes.find("Profile") != std::string_view::npos)
      return;
    std::string name = Profile.PictureFile.substr(0, Profile.PictureFile.find(' '));
    if (FILE* f = std::fopen(name.c_str(), "w")) {
      std::fputs("picture", f);
      std::fclose(f);
      *arrived = name;
    }
  };
  return arrived;
}

std::vector<std::string> Pictures() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && n.substr(n.size() - 4) == ".grp") out.push_back(n);
  }
  return out;
}

TEST_F(EntryTest, APictureStaysOnlyWithASavedProfile) {
  // Every way the entry can end at Save or Abort: only a save keeps the
  // uploaded picture.
  // What happens at the prompt; Unwritable: qly.dat becomes a directory, so
  // the save ends in the fatal report.
  enum class At { Nothing, HangUp, TimeUp, SysopF8, Unwritable };
  const struct {
    const char* name;
    const char* key;  // typed at Save or Abort
    At at;
    bool kept;
  } cases[] = {
      {"save", "S", At::Nothing, true},       {"abort", "A", At::Nothing, false},
      {"hang-up", "", At::HangUp, false},     {"time expired", "", At::TimeUp, false},
      {"sysop's F8", "", At::SysopF8, false}, {"fatal report", "S", At::Unwritable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a session of its own.
    ResetDoor();
    ResetApp();
    ResetEntry();
    line->carrier = true;
    StartFakeRemote();
    std::filesystem::remove_all("qly.dat");
    unlink("LINTEL.ERR");
    Keys keys;
    keys.picture = "YZ\r";
    keys.saveOrAbort = c.key;
    std::shared_ptr<std::string> arrived = UploadOnMenu(*line);
    auto upload = line->onWrite;
    line->onWrite = [this, upload, c](FakeLine& l, std::string_view bytes) {
      upload(l, bytes);
      if (bytes.find("bort Profile :") == std::string_view::npos) return;
      if (c.at == At::HangUp) l.carrier = false;
      if (c.at == At::TimeUp) {
        Session.MinutesAllowed = static_cast<int16_t>(Session.MinutesInDoor + Session.TimeAdjust);
        UpdateTimes();
      }
      if (c.at == At::SysopF8) keyboard.Push(std::string("\0B", 2));
      if (c.at == At::Unwritable) {
        std::filesystem::remove("qly.dat");
        std::filesystem::create_directory("qly.dat");
      }
    };
    line->Type(keys.All());
    if (c.at != At::Nothing) {
      EXPECT_EQ(RunToEnd([] { WithApplicationTrap([] { EnterProfile(); }); }), 0);
    } else {
      RunNoEnd([] { EnterProfile(); });
    }
    line->incoming.clear();
    line->onWrite = nullptr;
    EXPECT_EQ(arrived->size(), 12u) << "no picture arrived";
    const std::vector<std::string> left = Pictures();
    if (c.kept) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(ReadFile(left[0]), "picture");
      EXPECT_EQ(Saved().PictureFile, left[0]);
      std::filesystem::remove(left[0]);
    } else {
      EXPECT_EQ(left, std::vector<std::string>{});
    }
    if (c.at == At::TimeUp) {
      EXPECT_NE(line->sent.find("Sorry, but your time has expired!"), std::string::npos);
    }
    if (c.at == At::Unwritable) {
      EXPECT_NE(ReadFile("LINTEL.ERR").find("ERROR #"), std::string::npos) << "no fatal report";
    }
  }
}

TEST_F(EntryTest, YesToThePictureWithoutATransferKeepsNone) {
  Keys keys;
  keys.picture = "yQ\r";  // Yes, then a protocol that is not offered
  RunEntry(keys);
  EXPECT_EQ(Saved().PictureFile, Padded("NONE", 12));
}

TEST_F(EntryTest, HangUpInTheMiddleWritesNoRecord) {
  WriteFile("qly.dat", OtherRecord());
  Keys keys;
  // Enter passes the instructions and "23" answers the first statement, so the keys run out as the
  // second one appears.
  line->Type(keys.Basics() + keys.Questionnaires() + "\r" + "23");
  // Drops the carrier as soon as the second statement is written, which ties the hang-up to a
  // place in the entry and not to a time.
  line->onWrite = [](FakeLine& l, std::string_view bytes) {
    if (bytes.find("Statement 2") != std::string_view::npos) l.carrier = false;
  };
  EXPECT_EQ(RunToEnd([] { EnterProfile(); }), 0);
  EXPECT_EQ(ReadFile("qly.dat"), OtherRecord());
  // Ended by the hang-up, not by a time-out while waiting.
  EXPECT_LT(clock.Elapsed(), 60);
  EXPECT_EQ(line->sent.find("timeout"), std::string::npos);
}

TEST_F(EntryTest, TheSessionEndingOnTimeInTheMiddleWritesNoRecord) {
  // The caller's time runs out at the first statement; a caller who falls
  // silent at the personality test's instructions (a pause without a time
  // limit of its own) meets the keyboard limit.
  const struct {
    const char* name;
    // Two minutes run out before the five-minute keyboard limit, and sixty do not, so each case
    // meets a different limit first.
    int16_t minutes;
    bool instructionsRead;
    const char* message;
  } cases[] = {
      {"time expired", 2, true, "Sorry, but your time has expired!"},
      {"keyboard time-out", 60, false, "Keyboard timeout after 5.0 minutes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("qly.dat", OtherRecord());
    // Output piles up across the cases; clearing it makes the search below see this run alone.
    line->sent.clear();
    Session.MinutesAllowed = c.minutes;
    UpdateTimes();
    Keys keys;
    line->Type(keys.Basics() + keys.Questionnaires() + (c.instructionsRead ? "\r" : ""));
    EXPECT_EQ(RunToEnd([] { EnterProfile(); }), 0);
    EXPECT_NE(line->sent.find(c.message), std::string::npos);
    EXPECT_EQ(ReadFile("qly.dat"), OtherRecord());
  }
}

}  // namespace
