// The sysop's status rows (24-25 of the local console): who is on, the line,
// the times; or, toggled with Home, the sysop key help. Drawn cell by cell on
// the local console only; nothing goes to the caller.
#include <string>

#include "platform/platform.h"
#include "session/session.h"
#include "system/system.h"

namespace {

constexpr unsigned char kBar = 0x70;       // black on grey
constexpr unsigned char kNode = 0x4E;      // yellow on red
constexpr unsigned char kBlinkBar = 0xF0;  // blinking black on grey

// Writes text from (row, col) and returns the column after it.
int Put(int row, int col, const std::string& text, unsigned char attr) {
  return platform::ConsolePutText(row, col, text, attr);
}

std::string NodeCellText() {
  std::string node = TrimmedNumber(Session.NodeNumber);
  if (Session.NodeNumber < 10) node += ' ';
  return node;
}

void BlankStatusRows() {
  const std::string blanks(80, ' ');
  Put(24, 1, blanks, kBar);
  Put(25, 1, blanks, kBar);
}

// A minute count right-aligned to end in column 73: three places, four when
// it is over 999.
void PutMinutes(int row, int value) {
  int width = value > 999 ? 4 : 3;
  std::string digits = TrimmedNumber(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), ' ');
  Put(row, 74 - width, digits, kBar);
}

// TimesOn as the status row has always shown it: grouped thousands from
// 1000, a plain number with its sign place and trailing blank below 10.
std::string TimesOnText(int32_t timesOn) {
  if (timesOn >= 10 && timesOn <= 999) return TrimmedNumber(timesOn);
  if (timesOn >= 1000) {
    std::string digits = TrimmedNumber(timesOn);
    for (size_t at = digits.size() - 3; at > 0; at = at > 3 ? at - 3 : 0) digits.insert(at, ",");
    return digits;
  }
  return NumberText(timesOn) + " ";
}

void BackToWindow() {
  platform::ConsoleSetWindow(1, 23);
  platform::ConsoleSetColour(15, 0);
  platform::ConsoleCursorVisible(true);
  platform::ConsoleSetCursor(Session.CursorRow, Session.CursorCol);
}

// The node number cell that starts row 24 of the status line and the key
// help alike.
void DrawNodeCell() { Put(24, 1, NodeCellText(), kNode); }

}  // namespace

void StatusLine() {
  UpdateTimes();
  if (Session.LocalDisplay != -1) return;
  platform::ConsoleCursorVisible(false);
  platform::ConsoleSetWindow(1, 25);
  Session.HelpLineShown = 0;

  BlankStatusRows();
  DrawNodeCell();
  std::string who = "(" + Session.BaudRate;
  if (Session.LocalMode == 0 && Session.ErrorCorrecting != 0) who += "E";
  who += ") " + Session.UserName;
  int after = Put(24, 1 + static_cast<int>(NodeCellText().size()), who, kBar);

  const std::string door = Session.DoorName + Session.DoorVersion;
  int centre = (79 - static_cast<int>(door.size()));
  centre = centre >= 0 ? centre / 2 : -((-centre + 1) / 2);  // rounded down
  if (after > centre) centre = after + 2;
  Put(24, centre, door, kBar);

  PutMinutes(24, Session.MinutesUsed);
  if (SessionCan(DropExitFlags)) Put(24, 74, Session.PcbExitFlag.substr(0, 1), kBlinkBar);
  Put(24, 75, Session.LogonTime, kBar);

  Put(25, 1, Session.AnsiOn == -1 ? "G" : "A", kBar);
  Put(25, 3, "(" + Session.LastCallDate + ")  ", kBar);
  Put(25, 15, "Sec(0)=" + TrimmedNumber(Session.SecurityLevel), kBar);
  Put(25, 27,
      "Times On=" + TimesOnText(Session.TimesOn) + "  Up:Dn=" + TrimmedNumber(Session.TotalUploads) + ":" +
          TrimmedNumber(Session.TotalDownloads),
      kBar);
  Put(25, 60, "HOME=Help", kBar);
  PutMinutes(25, Session.MinutesLeft);
  Put(25, 75, ClockHhMm(), kBar);

  BackToWindow();
}

void SysopHelpLine() {
  if (Session.HelpLineShown == 1) {
    Session.HelpLineShown = 0;
    if (Session.LocalDisplay == -1) StatusLine();
    return;
  }
  Session.HelpLineShown = 1;
  if (Session.LocalDisplay != -1) return;

  platform::ConsoleSetWindow(1, 25);
  BlankStatusRows();
  DrawNodeCell();
  std::string legend;
  if (SessionCan(DropExitFlags)) {
    legend = "ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1a = Level+   \x1b = Level-";
  } else {
    legend = " \x18 = Add Time     \x19 = Subtract Time     \x1a = Add Level     \x1b = Subtract Level ";
  }
  Put(24, 1 + static_cast<int>(NodeCellText().size()), legend, kBar);
  Put(25, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat", kBar);
  Put(25, 12, Session.PrinterOn == -1 ? "Y" : "N", kBar);
  Put(25, 24, Session.PageOn == -1 ? "Y" : "N", kBar);
  Put(25, 47, Session.AlarmOn == -1 ? "Y" : "N", kBar);
  BackToWindow();
}
