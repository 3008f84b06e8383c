// Browsing as a caller meets it: the record card drawn over the shipped
// template on the caller's terminal, New Profiles Search and QuickScan on
// the real binary; and the shipped template checked against every place
// the card writes to.
#include "app/browse.h"

#include <string>
#include <vector>

#include "app/app.h"
#include "tests/e2e/harness.h"
#include "tests/support/app_harness.h"
#include "tests/support/golden.h"

namespace e2e {
namespace {

// Checks the record card at two levels. The first test starts no door: it feeds the template to a
// local Terminal and compares that screen with the places CardFields() returns. The Browsing tests
// put the template, records and an optional last-visit file in the door's directory, start the
// binary through StartWith, then type keys and wait for text before reading cells. Those waits
// matter because the door is a separate process, so cells read too early would still belong to the
// previous screen. Both finish through Quit, which needs the main menu to be up.
const std::string TemplatePath = std::string(QUILLORY_SOURCE_DIR) + "/data/demo/template.ans";
// The tests wait for this text as the sign that a card is up, so it must match the door's wording
// exactly, spelling included.
const std::string Prompt = "[P]revious [N]ext [V]iew Questionaires [D]ownload Graphic Picture [Q]uit:";

// The field's text as it shows: the colour-code characters take no cell.
std::string Visible(const std::string& text) {
  std::string out;
  // Drops these seven characters wherever they stand, so "^NE" counts as two cells, not three.
  for (char c : text)
    if (std::string_view("~`@^|{}").find(c) == std::string_view::npos) out += c;
  return out;
}

ProfileRecord HandMade() {
  ProfileRecord p;
  p.Alias = "MOONBEAM";
  p.UserName = "JANE Q PUBLIC";
  p.Location = "HALIFAX, NS";
  p.DateEntered = static_cast<int32_t>(JulianDay(1995, 12, 3));
  p.Age = 29;
  p.Hair = "AUBURN";
  p.Eyes = "GREEN";
  p.Weight = 130;
  p.Height = 66;
  p.Money = 45000;
  p.Zodiac = "SAGITTARIUS";
  p.Region = "NE";
  p.Country = "CANADA";
  p.PurityScore = "87";
  p.PersonalityType = {"INTROVERT", "INTUITIVE", "FEELER"};
  p.About = {"Keeps the light on Sambro Island.", "Calls in at 2400 baud on foggy nights.",
             "Reads ANSI art the way others read novels.", "Writes letters; answers all of them.",
             "Looking for pen pals with boats."};
  p.Education = 16;
  p.Job = "LIGHTHOUSE KEEPER";
  p.Status = "S";
  p.PictureFile = "NONE";
  return p;
}

TEST(CardTemplate, FramesEveryFieldAndLeavesThePromptRowFree) {
  Terminal t(true);
  std::string bytes = ReadBytes(TemplatePath);
  ASSERT_FALSE(bytes.empty()) << TemplatePath;
  t.Feed(bytes.data(), bytes.size());

  // Every text field at its full width and every number at its widest.
  ::Profile = ProfileRecord{};
  ProfileRecord& p = ::Profile;
  p.Alias = p.UserName = std::string(30, 'W');
  p.Location = std::string(40, 'W');
  p.DateEntered = static_cast<int32_t>(JulianDay(2099, 12, 31));
  p.Age = p.Weight = p.Height = p.Education = -32768;
  p.Money = -2147483647 - 1;
  ::RecordNumber = 99999;
  std::vector<PlacedField> fields = CardFields();
  ASSERT_EQ(fields.size(), 27u);
  for (const PlacedField& f : fields) {
    std::string shown = Visible(f.Text) + f.Value + Visible(f.After);
    SCOPED_TRACE(shown);
    ASSERT_LE(f.Col + static_cast<int>(shown.size()) - 1, 80);
    for (int c = f.Col; c < f.Col + static_cast<int>(shown.size()); ++c) {
      EXPECT_EQ(t.Text(f.Row, c, 1), " ") << "the frame at row " << f.Row << ", column " << c;
      EXPECT_EQ(t.Bg(f.Row, c), f.Back) << "row " << f.Row << ", column " << c;
    }
  }
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(t.Bg(23, c), 0) << "row 23, column " << c;
  EXPECT_EQ(t.Row(23), "");
  EXPECT_EQ(t.Row(24), "");
}

class Browsing : public DoorTest {
 protected:
  // The files have to be in place before the door starts. An empty idx writes no qly.idx at all,
  // rather than an empty one.
  void StartWith(const std::string& dat, const std::string& idx) {
    WriteBytes(Path("template.ans"), ReadBytes(TemplatePath));
    WriteBytes(Path("qly.dat"), dat);
    if (!idx.empty()) WriteBytes(Path("qly.idx"), idx);
    WriteSession(DoorSysLines("John Caller", 60));
    StartDoor(LineKind::Pty);
    WaitForMenu();
  }

  void Quit() {
    door.Type("6");
    EXPECT_EQ(door.WaitExit(10), 0);
    EXPECT_TRUE(door.NothingLeft());
  }
};

TEST_F(Browsing, TheCardOnTheCallersScreen) {
  ProfileRecord other = HandMade();
  other.Alias = "SOMEONE";
  StartWith(RecordBytes(other) + RecordBytes(HandMade()), "");
  ASSERT_NO_FATAL_FAILURE();
  door.Type("5");
  ASSERT_TRUE(door.WaitForCaller("Profiles Range from 1 to  2. Enter Record Number to Start:", 5));
  door.Type("2\r");
  ASSERT_TRUE(door.WaitForCaller(Prompt, 5));
  // Every field in its place and colours on the template's frame, the
  // about-me lines blue on the grey box: the card's golden file holds each
  // cell of the screen.
  ExpectGoldenScreen(door.Caller().ScreenDump(), "tests/e2e/golden/card.txt");

  // The sysop's console shows the same card, and the status line below it
  // stays: the template does not clear what lies outside the caller's rows.
  ASSERT_TRUE(door.WaitForSysop(Prompt, 5));
  EXPECT_EQ(door.Sysop().Text(4, 28, 8), "MOONBEAM");
  EXPECT_NE(door.Sysop().Row(24).find("John Caller"), std::string::npos) << door.Sysop().Dump();

  // N on the last record ends the scan.
  door.Type("N");
  ASSERT_TRUE(door.WaitForCaller("End of Records.", 5));
  door.Type("\r");
  WaitForMenu();
  Quit();
}

TEST_F(Browsing, NewProfilesSearchAndQuickScanFindTheNewProfile) {
  long today = JulianDay(Today().year, Today().month, Today().day);
  // The entry dates lie on either side of the last visit, which is set to yesterday: 400 days ago
  // is old, today is new.
  ProfileRecord old = HandMade();
  old.Alias = "OLDTIMER";
  old.DateEntered = static_cast<int32_t>(today - 400);
  ProfileRecord fresh = HandMade();
  fresh.Alias = "NEWCOMER";
  fresh.DateEntered = static_cast<int32_t>(today);
  StartWith(RecordBytes(old) + RecordBytes(fresh),
            LastSeenBytes("JOHN CALLER", static_cast<double>(today - 1)));
  ASSERT_NO_FATAL_FAILURE();

  door.Type("3");
  ASSERT_TRUE(door.WaitForCaller(Prompt, 5));
  Terminal& t = door.Caller();
  EXPECT_EQ(t.Text(4, 28, 8), "NEWCOMER");
  // The number is the record's place in the file, not its place among the matches: the only new
  // profile still shows as 2.
  EXPECT_EQ(t.Text(4, 9, 2), " 2");
  // This has to come before QuickScan, which puts OLDTIMER on the screen.
  EXPECT_EQ(t.Count("OLDTIMER"), 0u);
  // Lower case here and upper case in the other test, so both forms of the key are covered.
  door.Type("n");
  ASSERT_TRUE(door.WaitForCaller("End of Records.", 5));
  door.Type("\r");
  WaitForMenu();

  door.Type("4");
  ASSERT_TRUE(door.WaitForCaller("Press (ENTER) to Continue", 5));
  EXPECT_EQ(t.Row(2).substr(0, 77), QuickScanHeader);
  // QuickScan ignores the last visit: both records are listed, one to a row from row 4, in file
  // order.
  EXPECT_EQ(t.Text(4, 1, 8), "OLDTIMER");
  EXPECT_EQ(t.Text(5, 1, 8), "NEWCOMER");
  EXPECT_EQ(t.Text(5, 64, 2), " 2");
  EXPECT_EQ(t.Fg(5, 1), 12);
  door.Type("\r");
  WaitForMenu();
  Quit();
}

}  // namespace
}  // namespace e2e
