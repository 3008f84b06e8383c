// The sysop's status rows and key help, cell by cell.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

// Checks what StatusLine and SysopHelpLine leave on rows 24 and 25 of the local screen, and the
// minutes they work out on the way. Each test starts from the session that Defaults builds,
// changes a few fields or the clock, makes the call and reads the cells back. Session, the console
// and the clock are shared state, so a test that runs several cases has to call Defaults again
// before each one.
class StatusLineTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    Defaults();
  }
  void Defaults() {
    // Comes first, since the values below are laid over what the reset leaves.
    ResetSession();
    StartFakeRemote();
    Session.DoorName = "Quillory ";
    Session.DoorVersion = "1.0";
    Session.LastCallDate = "12-20-26";
    Session.SecurityLevel = 110;
    Session.TimesOn = 42;
    Session.TotalUploads = 3;
    Session.TotalDownloads = 17;
    Session.LogonTime = "09:30";
    // 9 x 60 + 30, the same moment as LogonTime: the row shows the text, but the minutes used are
    // counted from this number. The door starts half an hour later, at 600 (10:00).
    Session.LogonMinute = 570;
    Session.DoorStartMinute = 600;
  }
  // Columns from..to (1-based) of row r.
  std::string Cols(int r, int from, int to) {
    return platform::ConsoleRowText(r).substr(from - 1, to - from + 1);
  }
};

TEST_F(StatusLineTest, DrawsBothRowsInPlace) {
  // At 10:07 the minute is 607: 607 - 570 = 37 used, and 7 in the door, which leaves 53 of the 60
  // allowed.
  clock.Set({2026, 12, 22, 10, 7, 0, 0});
  StatusLine();
  std::string row24(80, ' '), row25(80, ' ');
  // Overwrites as many cells as the text is long, so the row stays 80 wide; col counts from 1.
  auto put = [](std::string& row, int col, const std::string& text) {
    row.replace(col - 1, text.size(), text);
  };
  put(row24, 1, "1 (38400) JOHN CALLER");
  put(row24, 33, "Quillory 1.0");  // (79 - 12) / 2
  put(row24, 71, " 37");
  put(row24, 75, "09:30");
  put(row25, 1, "G (12-20-26)  Sec(0)=110");
  put(row25, 27, "Times On=42  Up:Dn=3:17");
  put(row25, 60, "HOME=Help");
  put(row25, 71, " 53");
  put(row25, 75, "10:07");
  // Whole rows are compared, so a stray character in a gap between fields fails too.
  EXPECT_EQ(platform::ConsoleRowText(24), row24);
  EXPECT_EQ(platform::ConsoleRowText(25), row25);
  // 0x4E is yellow on red and covers both node number cells, even when the number has one digit;
  // 0x70 is black on grey.
  EXPECT_EQ(Attr(24, 1), 0x4E);
  EXPECT_EQ(Attr(24, 2), 0x4E);
  EXPECT_EQ(Attr(24, 3), 0x70);
  EXPECT_EQ(Attr(25, 80), 0x70);
  EXPECT_EQ(Session.MinutesUsed, 37);
  EXPECT_EQ(Session.MinutesLeft, 53);
  EXPECT_EQ(Session.HelpLineShown, 0);
}

// Each case changes the session and names the cells that must follow. The clock stands at 10:00
// here, minute 600, so a logon at 600 - 999 gives 999 minutes used. Caller names start in column
// 11: 22 letters end in column 32, while 23 reach 33 and move the door name to 36.
TEST_F(StatusLineTest, FieldsFollowTheirValues) {
  struct {
    const char* name;
    std::function<void()> set;
    int row, from;
    std::string shown;
  } cases[] = {
      {"node 7", [] { Session.NodeNumber = 7; }, 24, 1, "7 ("},
      {"node 12", [] { Session.NodeNumber = 12; }, 24, 1, "12("},
      {"used 999", [] { Session.LogonMinute = 600 - 999; }, 24, 70, " 999 "},
      {"used 1000", [] { Session.LogonMinute = 600 - 1000; }, 24, 70, "1000 "},
      {"left 1000", [] { Session.MinutesAllowed = 1000; }, 25, 69, " 1000 "},
      {"times on 5", [] { Session.TimesOn = 5; }, 25, 27, "Times On= 5   Up:Dn="},
      {"times on 123", [] { Session.TimesOn = 123; }, 25, 27, "Times On=123  Up:Dn="},
      {"times on 1234", [] { Session.TimesOn = 1234; }, 25, 27, "Times On=1,234  Up:Dn="},
      {"times on 12345", [] { Session.TimesOn = 12345; }, 25, 27, "Times On=12,345  Up:Dn="},
      {"times on 1234567", [] { Session.TimesOn = 1234567; }, 25, 27, "Times On=1,234,567  Up:Dn="},
      {"error correcting", [] { Session.ErrorCorrecting = 1; }, 24, 3, "(38400E) JOHN"},
      {"error correcting, local", [] { Session.ErrorCorrecting = 1, Session.LocalMode = 1; }, 24, 3,
       "(38400) JOHN"},
      {"plain caller", [] { Session.AnsiOn = 0; }, 25, 1, "A ("},
      // The name ends in column 32, right before the centre column 33: the
      // door name still starts there; one more letter pushes it two past.
      {"name ending before the centre", [] { Session.UserName = std::string(22, 'N'); }, 24, 31,
       "NNQuillory"},
      {"name reaching the centre", [] { Session.UserName = std::string(23, 'N'); }, 24, 32, "NN  Quillory"},
      {"long name pushes the door name",
       [] { Session.UserName = "A VERY LONG CALLER NAME THAT RUNS ON AND ON"; }, 24, 45,
       "ON AND ON  Quillory"},
  };
  for (auto& c : cases) {
    // Undoes the case before; otherwise a node number of 12 or a long name would carry over into
    // later rows.
    Defaults();
    c.set();
    StatusLine();
    EXPECT_EQ(Cols(c.row, c.from, c.from + static_cast<int>(c.shown.size()) - 1), c.shown) << c.name;
  }
}

// The flag's value is the same in both halves, so the drop file's capabilities alone decide
// whether column 74 shows it. 0xF0 is 0x70 with the blink bit set.
TEST_F(StatusLineTest, ExitFlagOnlyWhereTheFormatCarriesOne) {
  Session.PcbExitFlag = "X";
  Session.DropCapabilities = DropLineFromHandle;
  StatusLine();
  EXPECT_EQ(Cols(24, 74, 74), " ");
  Session.DropCapabilities = DropExitFlags;
  StatusLine();
  EXPECT_EQ(Cols(24, 74, 74), "X");
  EXPECT_EQ(Attr(24, 74), 0xF0);
}

// The caller's output carries on from the cursor, so drawing the status rows must put it back at
// 12,34 and keep scrolling off rows 24-25.
TEST_F(StatusLineTest, LeavesTheWindowAndCursorForTheOutput) {
  Session.CursorRow = 12;
  Session.CursorCol = 34;
  StatusLine();
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(col, 34);
  RunNoEnd([] {
    DoorPrint("last line", 15, 0, 0, 0, 23, 1, 1, 0, 0, 0);
    NewLines(3);
  });
  // Output scrolled inside rows 1-23; the status rows stayed.
  EXPECT_EQ(Cols(24, 1, 9), "1 (38400)");
}

// The minutes must stay current even when nothing is drawn: 10:30 is minute 630, 30 after the
// door's start.
TEST_F(StatusLineTest, LocalDisplayOffStillUpdatesTimes) {
  Session.LocalDisplay = 0;
  clock.Set({2026, 12, 22, 10, 30, 0, 0});
  StatusLine();
  EXPECT_EQ(Session.MinutesInDoor, 30);
  EXPECT_EQ(Row(24), "");
}

TEST_F(StatusLineTest, HelpRowsForOtherAndPcboardSessions) {
  // -1 is on and shows as Y, 0 is off and shows as N.
  Session.PrinterOn = -1;
  Session.PageOn = 0;
  Session.AlarmOn = -1;
  SysopHelpLine();
  EXPECT_EQ(Session.HelpLineShown, 1);
  // Codes 0x18 to 0x1b are the up, down, right and left arrows of the PC character set.
  EXPECT_EQ(Row(24),
            "1  \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level");
  EXPECT_EQ(Row(25), "  F3=Print[Y]  F4=Page[N]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat");
  EXPECT_EQ(Attr(24, 1), 0x4E);

  SysopHelpLine();  // Home again: back to the status line
  EXPECT_EQ(Session.HelpLineShown, 0);
  EXPECT_NE(Row(25).find("HOME=Help"), std::string::npos);

  // The flag is 0 again by now, so the next call shows help once more, this time with the other
  // set of keys. Node 12 fills both number cells, so the text follows it without a gap.
  Session.DropCapabilities = DropExitFlags;
  Session.NodeNumber = 12;
  SysopHelpLine();
  EXPECT_EQ(Row(24),
            "12ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-");
}

// The toggle has to work without a screen, or the next Home key would be out of step once the
// display is back.
TEST_F(StatusLineTest, HelpWithTheDisplayOffOnlyTogglesTheFlag) {
  Session.LocalDisplay = 0;
  SysopHelpLine();
  EXPECT_EQ(Session.HelpLineShown, 1);
  EXPECT_EQ(Row(24), "");
  SysopHelpLine();
  EXPECT_EQ(Session.HelpLineShown, 0);
  EXPECT_EQ(Row(24), "");
}

}  // namespace
