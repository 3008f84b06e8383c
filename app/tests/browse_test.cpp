// The record card and its prompt, Scan Profiles and New Profiles Search, run
// in process against a fake line and keyboard.
#include "app/browse.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"
#include "tests/support/app_harness.h"

namespace {

constexpr int32_t Today = 2461397;  // the fixture's clock: 12-22-2026

ProfileRecord Member(const std::string& alias, int32_t entered) {
  ProfileRecord p;
  p.Alias = alias;
  p.UserName = alias + " MEMBER";
  p.Location = "SPRINGFIELD, IL";
  p.DateEntered = entered;
  p.Age = 30;
  p.PictureFile = "NONE";
  return p;
}

std::string Bytes(const std::vector<ProfileRecord>& profiles) {
  std::string out;
  for (const auto& p : profiles) out += RecordBytes(p);
  return out;
}

class Browse : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    StartFakeRemote();
    WriteFile("template.ans", ReadFile(std::string(QUILLORY_SOURCE_DIR) + "/data/demo/template.ans"));
  }

  // Runs an operation with the caller's keys; it must come back (to the
  // menu) without ending the program.
  void Run(void (*operation)(), const std::string& keys) {
    line->Type(keys);
    RunNoEnd([operation] { WithApplicationTrap(operation); });
    EXPECT_TRUE(line->incoming.empty()) << "keys left over: " << line->incoming.size();
  }

  // The aliases of the cards drawn, in order.
  std::vector<std::string> Cards() {
    static const std::regex alias("Alias:(?:\x1b\\[[0-9;]*m)*([^\x1b]*)");
    std::vector<std::string> out;
    for (std::sregex_iterator it(line->sent.begin(), line->sent.end(), alias), end; it != end; ++it)
      out.push_back((*it)[1]);
    return out;
  }

  size_t Count(const std::string& text) {
    size_t n = 0;
    for (size_t at = line->sent.find(text); at != std::string::npos; at = line->sent.find(text, at + 1)) ++n;
    return n;
  }
};

using Aliases = std::vector<std::string>;

TEST_F(Browse, ScanPagesBackAndForthAndEndsAfterTheLast) {
  WriteFile("qly.dat", Bytes({Member("ONE", 2460000), Member("TWO", 2460000), Member("THREE", 2460000)}));
  // P on record 1 stays there; an unknown key and a lower-case key; N past
  // the last record ends the scan.
  Run(ScanProfiles, "1\rPxnNpNN\r");
  EXPECT_EQ(Cards(), (Aliases{"ONE", "ONE", "ONE", "TWO", "THREE", "TWO", "THREE"}));
  EXPECT_EQ(Count("End of Records."), 1u);
  EXPECT_NE(line->sent.find("Profiles Range from 1 to  3. Enter Record Number to Start: "),
            std::string::npos);
}

TEST_F(Browse, ViewAndDownloadDrawTheSameCardAgain) {
  ProfileRecord with = Member("PICTURED", 2460000);
  with.PictureFile = "01021203.grp";
  ProfileRecord without = Member("PLAIN", 2460000);
  without.PictureFile = " None";  // any letter case, surrounding blanks
  WriteFile("qly.dat", Bytes({without, with}));
  WriteFile("01021203.grp", "picture");
  // The viewer shows an unlisted reader questions 1-10, an Enter each.
  std::string questions;
  for (int i = 0; i < 183; ++i) questions += "question line\r\n";
  WriteFile("nfile.dat", questions);
  const std::string view = "V" + std::string(10, '\r');
  Run(ScanProfiles, "1\rD\r" + view + "ND\r" + view + "Q");
  EXPECT_EQ(Cards(), (Aliases{"PLAIN", "PLAIN", "PLAIN", "PICTURED", "PICTURED", "PICTURED"}));
  EXPECT_EQ(Count("No Photo Attached."), 1u);
}

TEST_F(Browse, ATimedOutPromptDrawsTheSameCardAgain) {
  WriteFile("qly.dat", Bytes({Member("ONE", 2460000), Member("TWO", 2460000)}));
  clock.At(200, [this] { line->Type("Q"); });
  Run(ScanProfiles, "2\r");
  EXPECT_EQ(Cards(), (Aliases{"TWO", "TWO"}));
  EXPECT_GE(clock.Elapsed(), 180);
}

TEST_F(Browse, TheRecordNumberQuestion) {
  WriteFile("qly.dat", Bytes({Member("ONE", 2460000), Member("TWO", 2460000), Member("THREE", 2460000)}));
  struct Case {
    const char* keys;  // the answer, then Enter for the notice or Q at the card
    const char* card;  // "" = no such record
  } cases[] = {
      {"0\r\r", ""},     {"A\r\r", ""},     {"4\r\r", ""},     {"99999\r", ""},   {"-1\r\r", ""},
      {"3\rQ", "THREE"}, {"2.5\rQ", "TWO"}, {" 1 \rQ", "ONE"}, {"&H2\rQ", "TWO"}, {"9E99\r\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Escaped(c.keys));
    line->sent.clear();
    Run(ScanProfiles, c.keys);
    if (*c.card) {
      EXPECT_EQ(Cards(), Aliases{c.card});
      EXPECT_EQ(Count("NO SUCH RECORD PROFILE!"), 0u);
    } else {
      EXPECT_EQ(Cards(), Aliases{});
      EXPECT_EQ(Count("NO SUCH RECORD PROFILE!"), 1u);
    }
  }
}

// With more than 99,999 profiles the record number is longer than five
// digits, and the answer must not end by itself before its last one.
TEST_F(Browse, TheRecordNumberTakesAsManyDigitsAsTheGalleryHas) {
  const int32_t count = 100001;
  WriteFile("qly.dat", "");
  std::filesystem::resize_file(dir + "/qly.dat", static_cast<uintmax_t>(count - 1) * 766);
  {
    std::ofstream out(dir + "/qly.dat", std::ios::binary | std::ios::app);
    out << RecordBytes(Member("LAST", 2460000));
  }
  Run(ScanProfiles, "100001Q");  // the sixth digit ends the answer
  EXPECT_NE(line->sent.find("Profiles Range from 1 to  100001. "), std::string::npos);
  EXPECT_EQ(Cards(), Aliases{"LAST"});
}

TEST_F(Browse, NewProfilesSearchShowsWhatCameSinceTheLastVisit) {
  // Old, new, old, new (saved today, the day of the last visit).
  WriteFile("qly.dat", Bytes({Member("OLD1", Today - 30), Member("NEW1", Today - 5),
                              Member("OLD2", Today - 20), Member("NEW2", Today)}));
  struct Case {
    double lastVisit;
    const char* keys;
    Aliases cards;
  } cases[] = {
      // P onto an old record comes back to the same new one; N skips the
      // old one between.
      {Today, "N", {"NEW2"}},
      {Today - 10, "PNN", {"NEW1", "NEW1", "NEW2"}},
      {0, "NNNN", {"OLD1", "NEW1", "OLD2", "NEW2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastVisit);
    WriteFile("qly.idx", LastSeenBytes("SOMEONE", 1) + LastSeenBytes("john caller", c.lastVisit));
    line->sent.clear();
    Run(NewProfilesSearch, std::string(c.keys) + "\r");
    EXPECT_EQ(Cards(), c.cards);
    EXPECT_EQ(Count("End of Records."), 1u);
  }
  // The search leaves the visit as it was.
  EXPECT_EQ(ReadFile("qly.idx"), LastSeenBytes("SOMEONE", 1) + LastSeenBytes("john caller", 0));

  // A caller whose visit record has gone meanwhile counts as one who never
  // quit, not as the last record looked at.
  WriteFile("qly.idx", LastSeenBytes("SOMEONE", Today + 1));
  LastSeen.DayNumber = Today + 1;  // as an earlier look-up left the buffer
  line->sent.clear();
  Run(NewProfilesSearch, "NNNN\r");
  EXPECT_EQ(Cards(), (Aliases{"OLD1", "NEW1", "OLD2", "NEW2"}));
}

TEST_F(Browse, NewProfilesSearchQuitsFromTheCard) {
  WriteFile("qly.dat", Bytes({Member("ONE", Today), Member("TWO", Today)}));
  WriteFile("qly.idx", LastSeenBytes("JOHN CALLER", Today));
  Run(NewProfilesSearch, "q");
  EXPECT_EQ(Cards(), Aliases{"ONE"});
  EXPECT_EQ(Count("End of Records."), 0u);
}

TEST_F(Browse, EmptyFileAndTheOwnProfileRule) {
  for (void (*operation)() : {ScanProfiles, NewProfilesSearch}) {
    line->sent.clear();
    Run(operation, "\r");
    EXPECT_EQ(Count("No Records. Enter Your Profile."), 1u);
  }
  // With the rule on, a caller without a profile is turned away before the
  // file is looked at: no "No Records." notice, no question, no list.
  OwnProfileRule = true;
  WriteFile("qly.dat", Bytes({Member("OTHER", Today)}));
  for (void (*operation)() : {ScanProfiles, NewProfilesSearch, QuickScan}) {
    line->sent.clear();
    Run(operation, "\r");
    EXPECT_EQ(Count("SysOp Requests you ENTER your OWN Profile First."), 1u);
    EXPECT_EQ(Count("No Records."), 0u);
    EXPECT_EQ(Count("Profiles Range"), 0u);
    EXPECT_EQ(Count("OTHER"), 0u);
  }
  // Once the caller has one, the same call goes through.
  ProfileRecord mine = Member("ME", Today);
  mine.UserName = "John Caller";
  WriteFile("qly.dat", Bytes({Member("OTHER", Today), mine}));
  line->sent.clear();
  Run(ScanProfiles, "2\rQ");
  EXPECT_EQ(Cards(), Aliases{"ME"});
}

// What a member typed is shown as typed, whatever colour codes it holds.
TEST_F(Browse, TheCardShowsAMembersCodeCharactersAsText) {
  ProfileRecord p = Member("%~BLINK~", 2460000);
  p.UserName = "A^B^C";
  p.Job = "*@NIGHT@ 100%";
  p.About[0] = "Half {price} for `all`";
  RecordNumber = 3;
  Profile = p;
  RunNoEnd([] { ShowProfileCard(); });
  EXPECT_EQ(Row(4).substr(21, 14), "Alias:%~BLINK~");
  EXPECT_EQ(Row(3).substr(21, 14), "RealName:A^B^C");
  EXPECT_EQ(Row(10).substr(21, 28), "Profession/Job:*@NIGHT@ 100%");
  EXPECT_EQ(Row(13).substr(2, 22), "Half {price} for `all`");
  // In the value's own colour, blinking nowhere.
  for (int c = 28; c < 36; ++c) EXPECT_EQ(Attr(4, c), 12 + 7 * 16) << "column " << c;
  for (int c = 37; c < 50; ++c) EXPECT_EQ(Attr(10, c), 11 + 7 * 16) << "column " << c;
  EXPECT_FALSE(std::regex_search(line->sent, std::regex("\x1b\\[5;3[0-7];4[0-7]m"))) << "blinks";
}

// Lines of label and value in the first 79 columns, the prompt under them,
// all on a screen of 24 lines; no escape sequence reaches the caller.
TEST_F(Browse, ACallerWithoutAnsiGetsTheCardAsLinesThatFitTheScreen) {
  Session.AnsiOn = 0;
  Session.ColourOn = 0;
  ProfileRecord p = Member("PLAIN", 2450055);  // 3 December 1995
  p.UserName = std::string(30, 'N');
  p.Hair = "RED";
  p.Eyes = "GREY";
  p.Weight = 140;
  p.Height = 70;
  p.Region = "NE";
  p.Country = "USA";
  p.Education = 16;
  p.Zodiac = "LEO";
  p.Money = -2147483647 - 1;
  p.Job = "~NURSE~";
  p.PurityScore = " 87";
  p.About = {"First line.", "", "Third ^line^.", std::string(70, 'x'), "Last."};
  p.PersonalityType = {"INTROVERT", "SENSITIVE", "FEELER"};
  WriteFile("qly.dat", Bytes({Member("ONE", 2460000), p}));
  Run(ScanProfiles, "2\rQ");
  const std::string sent = line->sent;
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << Escaped(sent);
  const std::string card = sent.substr(sent.rfind('\f') + 1);
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    size_t end = card.find("\r\n", at);
    lines.push_back(card.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  const std::vector<std::string> expected = {
      "Record # 2",
      "RealName: " + std::string(30, 'N') + "      Age: 30",
      "Alias: PLAIN                                  Status: ",
      "Location: SPRINGFIELD, IL",
      "Date Entered:  12 -  3 -  1995",
      "Weight: 140     Height: 70in.      Hair: RED         Eyes: GREY",
      "Geographic Region: NE   Country: USA                   Education: 16",
      "Zodiac: LEO               Money: -2147483648",
      "Profession/Job: ~NURSE~",
      "Purity Score:  87",
      "",
      "  First line.",
      "  ",
      "  Third ^line^.",
      "  " + std::string(70, 'x'),
      "  Last.",
      "",
      "Personality Type: INTROVERT SENSITIVE FEELER",
      "",
      "[P]revious [N]ext [V]iew Questionaires [D]ownload Graphic Picture [Q]uit:Q",
  };
  // What follows the answer is the next screen's.
  ASSERT_GE(lines.size(), expected.size());
  lines.resize(expected.size());
  EXPECT_EQ(lines, expected);
  EXPECT_LE(lines.size(), 24u);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 79u) << l;
}

}  // namespace
