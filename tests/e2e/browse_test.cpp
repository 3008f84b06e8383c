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

const std::string TemplatePath = std::string(QUILLORY_SOURCE_DIR) + "/data/demo/template.ans";
const std::string Prompt = "[P]revious [N]ext [V]iew Questionaires [D]ownload Graphic Picture [Q]uit:";

// The field's text as it shows: the colour-code characters take no cell.
std::string Visible(const std::string& text) {
  std::string out;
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
  Terminal& t = door.Caller();

  struct Cell {
    int row, col;
    const char* text;
    int fg, bg;
  } cells[] = {
      {3, 6, "Record #", 15, 4},
      {4, 9, " 2", 15, 4},
      {3, 22, "RealName:", 0, 7},
      {3, 31, "JANE Q PUBLIC", 12, 7},
      {3, 58, "Age   :", 0, 7},
      {3, 65, " 29", 9, 7},
      {4, 22, "Alias:", 0, 7},
      {4, 28, "MOONBEAM", 12, 7},
      {4, 58, "Status:", 0, 7},
      {4, 65, "S  ", 9, 7},
      {5, 22, "Location:", 0, 7},
      {5, 31, "HALIFAX, NS", 12, 7},
      {6, 22, "Date Entered:", 0, 7},
      {6, 35, "  12 -  3 -  1995", 12, 7},
      {7, 22, "Weight:", 0, 7},
      {7, 29, "130", 11, 7},
      {7, 33, "Height:", 0, 7},
      {7, 40, "66", 11, 7},
      {7, 42, "in.", 0, 7},
      {7, 47, "Hair:", 0, 7},
      {7, 52, "AUBURN    ", 11, 7},
      {7, 63, "Eyes:", 0, 7},
      {7, 68, "GREEN", 11, 7},
      {8, 22, "Geographic Region:", 0, 7},
      {8, 40, "NE", 11, 7},
      {8, 44, "Country:", 0, 7},
      {8, 52, "CANADA     ", 11, 7},  // the rest lies under Education
      {8, 63, "Education:", 0, 7},
      {8, 73, " 16", 11, 7},
      {9, 22, "Zodiac:", 0, 7},
      {9, 29, "SAGITTARIUS    ", 11, 7},
      {9, 61, "Money:", 0, 7},
      {9, 67, " 45000", 11, 7},
      {10, 22, "Profession/Job:", 0, 7},
      {10, 37, "LIGHTHOUSE KEEPER             ", 11, 7},
      {11, 2, "Purity Score:", 0, 7},
      {11, 15, "87 ", 12, 7},
      {21, 12, "INTROVERT      ", 12, 7},
      {21, 36, "INTUITIVE      ", 12, 7},
      {21, 61, "FEELER         ", 12, 7},
      {23, 3, "[", 3, 0},
      {23, 4, "P", 11, 0},
      {23, 5, "]revious", 3, 0},
      {23, 70, "Q", 12, 0},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.text);
    int width = static_cast<int>(std::string_view(c.text).size());
    EXPECT_EQ(t.Text(c.row, c.col, width), c.text) << "row " << c.row << ", column " << c.col;
    for (int col = c.col; col < c.col + width; ++col) {
      EXPECT_EQ(t.Fg(c.row, col), c.fg) << "row " << c.row << ", column " << col;
      EXPECT_EQ(t.Bg(c.row, col), c.bg) << "row " << c.row << ", column " << col;
    }
  }
  for (int k = 0; k < 5; ++k) {
    std::string about = Padded(HandMade().About[static_cast<size_t>(k)], 70);
    EXPECT_EQ(t.Text(13 + k, 3, 70), about);
    EXPECT_EQ(t.Fg(13 + k, 3), 1) << "blue on the grey box";
    EXPECT_EQ(t.Bg(13 + k, 72), 7);
  }
  // The rest of the screen: the template's frame and nothing else.
  ExpectGoldenScreen(t.ScreenDump(), "tests/e2e/golden/card.txt");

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
  EXPECT_EQ(t.Text(4, 9, 2), " 2");
  EXPECT_EQ(t.Count("OLDTIMER"), 0u);
  door.Type("n");
  ASSERT_TRUE(door.WaitForCaller("End of Records.", 5));
  door.Type("\r");
  WaitForMenu();

  door.Type("4");
  ASSERT_TRUE(door.WaitForCaller("Press (ENTER) to Continue", 5));
  EXPECT_EQ(t.Row(2).substr(0, 77), QuickScanHeader);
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
