// The sysop's keys on the local console: time and level, the pass-through
// toggles of the drop file, the shell, chat, return to the BBS and the local
// display. DoorInput hands every local key here; keys without a meaning are
// ignored (printable ones were already taken as typed characters).
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

using SavedScreen = std::array<uint16_t, 2000>;

int16_t Toggled(int16_t flag) { return flag == -1 ? int16_t{0} : int16_t{-1}; }

// Time changes stay inside the field's range instead of wrapping around to
// the opposite sign.
int16_t Adjusted(int16_t value, int by) {
  int v = value + by;
  if (v > std::numeric_limits<int16_t>::max()) v = std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) v = std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(v);
}

// The key help drawn afresh, whatever rows 24-25 showed before.
void ShowKeyHelp() {
  Session.HelpLineShown = 0;
  SysopHelpLine();
}

void ToggleExitFlag(const char* flag) {
  if (SessionCan(DropExitFlags)) {
    Session.PcbExitFlag = Session.PcbExitFlag == flag ? " " : flag;
  }
  if (Session.LocalDisplay == -1) StatusLine();
}

int MinuteOfDay() {
  platform::DateTime now = platform::TheClock().Now();
  return now.hour * 60 + now.minute;
}

// What a shell or chat interrupts: the caller's screen, the output
// position and the line being typed, and the pause flag. Put back, the
// interrupted DoorInput carries on as if nothing happened; the pause flag
// too, since at a "Press (ENTER)" pause the shell's or chat's own pause uses
// it up, and the waiting pause would end with a stray line break.
struct InterruptedInput {
  SavedScreen screen{};
  int16_t row = Session.CursorRow;
  int16_t col = Session.CursorCol;
  std::string typed = Session.InputText;
  int16_t pauseShown = Session.PauseShown;

  InterruptedInput() { SaveScreen(screen.data(), 0, 1); }

  void Resume() const {
    RestoreScreen(screen.data());
    Session.CursorRow = row;
    Session.CursorCol = col;
    DoorPrint(std::string(), 15, 0, 0, 0, row, col, 0, 0, 0, 0);
    Session.InputText = typed;
    Session.PauseShown = pauseShown;
  }
};

// The local console with the display off: whole screen as the window, grey
// on black, no cursor, nothing shown.
void BlankLocalScreen() {
  platform::ConsoleSetWindow(1, 25);
  platform::ConsoleSetColour(7, 0);
  platform::ConsoleCursorVisible(false);
  platform::ConsoleClearAll();
}

void DosShell() {
  WithDoorErrorTrap(StageShell, [] {
    const InterruptedInput interrupted;

    NewLines(1);
    DoorPrint(std::string("Sysop has exited to DOS ..."), 12, 0, 0, 0, 0, 0, 1, 0, 0, 0);
    NewLines(1);

    SerialFlush();  // the caller reads why the door is quiet while the shell runs
    platform::ConsoleSetWindow(1, 25);
    platform::ConsoleClearAll();
    // The shell takes the terminal over and hands it back itself; the shell
    // key of an attached viewer starts it on the viewer's terminal.
    if (!ShellOnAttachedConsole()) platform::TheShell().Interactive();
    platform::ConsoleClearAll();

    Session.LastActivity = SecondsOfDay();
    ClearScreen(0);
    NewLines(2);
    DoorPrint(std::string("I'm back. Thanks for waiting!"), 11, 0, 0, 0, 0, 0, 1, 1, 0, 0);
    PressEnter();
    interrupted.Resume();
  });
}

void SysopChat() {
  WithDoorErrorTrap(StageChat, [] {
    const int16_t display = Session.LocalDisplay;
    Session.LocalDisplay = -1;
    const InterruptedInput interrupted;
    // Each chat line ends with its line break, even when the chat began at a
    // pause.
    Session.PauseShown = 0;

    ClearScreen(0);
    DoorPrint("Sysop CHAT active at " + ClockHhMm(), 15, 0, 0, 0, Session.CursorRow, Session.CursorCol, 1, 0,
              0, 0);
    const int start = MinuteOfDay();
    Session.ChatActive = 1;
    Session.CursorRow = 3;
    Session.CursorCol = 1;

    for (;;) {
      platform::ConsoleSetCursor(Session.CursorRow, Session.CursorCol);
      if (Session.InputText == "\x1b") break;
      DoorInput(0, 0, 10, 0, 1, std::string(), 11, 0, 0, 0, 1);
    }

    Session.InputText.clear();
    NewLines(2);
    DoorPrint("Sysop CHAT ended at " + ClockHhMm(), 15, 0, 0, 0, Session.CursorRow, Session.CursorCol, 1, 0,
              0, 0);
    int minutes = MinuteOfDay() - start;
    if (minutes < 0) minutes += 1440;
    Session.TimeAdjust = Adjusted(Session.TimeAdjust, -minutes);
    StatusLine();
    Session.ChatActive = 0;

    Session.LocalDisplay = display;
    if (Session.LocalDisplay == 0) BlankLocalScreen();
    PressEnter();
    interrupted.Resume();
  });
}

void ToggleLocalDisplay() {
  if (Session.LocalDisplay == 0) {
    Session.LocalDisplay = -1;
    for (int r = 24; r <= 25; ++r) platform::ConsolePutText(r, 1, std::string(80, ' '), 0x70);
    platform::ConsoleSetWindow(1, 23);
    platform::ConsoleSetCursor(1, 1);
    platform::ConsoleCursorVisible(true);
    StatusLine();
  } else {
    Session.LocalDisplay = 0;
    BlankLocalScreen();
  }
}

}  // namespace

void SysopKey(int code) {
  WithDoorErrorTrap(StageSysopKey, [code] {
    switch (code) {
      case KeyUp:
        Session.TimeAdjust = Adjusted(Session.TimeAdjust, -5);
        StatusLine();
        break;
      case KeyDown:
        Session.TimeAdjust = Adjusted(Session.TimeAdjust, 5);
        StatusLine();
        break;
      case KeyLeft:
        Session.SecurityLevel -= 1;
        StatusLine();
        break;
      case KeyRight:
        Session.SecurityLevel += 1;
        StatusLine();
        break;
      case KeyHome:
        SysopHelpLine();
        break;
      case KeyF3:
        Session.PrinterOn = Toggled(Session.PrinterOn);
        ShowKeyHelp();
        break;
      case KeyF4:
        Session.PageOn = Toggled(Session.PageOn);
        ShowKeyHelp();
        break;
      case KeyF7:
        Session.AlarmOn = Toggled(Session.AlarmOn);
        ShowKeyHelp();
        break;
      case KeyF5:
        DosShell();
        break;
      case KeyF8:
        SetSessionEnd("sent back by the sysop");
        DoorExit("Y");
      case KeyF9:
        ToggleLocalDisplay();
        break;
      case KeyF10:
        if (Session.ChatActive == 0) SysopChat();
        break;
      case KeyAltX:
        ToggleExitFlag("X");
        break;
      case KeyAltN:
        ToggleExitFlag("N");
        break;
      case KeyEsc:
        if (Session.ChatActive == 1) Session.InputText = "\x1b";
        break;
      default:
        break;
    }
  });
}

void RestoreScreen(const uint16_t* buffer) {
  WithDoorErrorTrap(StageRestoreScreen, [buffer] {
    ClearScreen(0);
    auto colours = [](uint16_t cell, int& fg, int& bg, int& blink) {
      const int attr = cell >> 8;
      fg = attr & 15;
      bg = (attr >> 4) & 7;
      blink = (attr >> 7) & 1;
    };
    int fg = 0;
    int bg = 0;
    int blink = 0;
    colours(buffer[0], fg, bg, blink);
    for (int row = 1; row <= 23; ++row) {
      std::string run;
      for (int col = 1; col <= 80; ++col) {
        const uint16_t cell = buffer[(row - 1) * 80 + (col - 1)];
        // An untouched cell of the screen holds character 0, shown as a blank.
        char ch = static_cast<char>(cell & 0xFF);
        if (ch == '\0') ch = ' ';
        int cellFg = 0;
        int cellBg = 0;
        int cellBlink = 0;
        colours(cell, cellFg, cellBg, cellBlink);
        if (cellFg != fg || cellBg != bg || cellBlink != blink) {
          DoorPrint(run, fg, bg, blink, 0, 0, 0, 0, 0, 0, 0);
          DoorPrint(std::string(1, ch), cellFg, cellBg, cellBlink, 0, 0, 0, 0, 0, 0, 0);
          run.clear();
          fg = cellFg;
          bg = cellBg;
          blink = cellBlink;
        } else {
          run += ch;
        }
      }
      DoorPrint(run, fg, bg, blink, 0, 0, 0, row <= 22 ? 1 : 0, 0, 0, 0);
    }
  });
}
