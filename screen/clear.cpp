// Clearing the screen and the line, on the caller's terminal and the local
// console together.
#include <string>

#include "platform/platform.h"
#include "screen/internal.h"
#include "screen/screen.h"
#include "serial/serial.h"
#include "session/session.h"
#include "system/system.h"

namespace {

// Folds colour numbers 0-31 onto the eight backgrounds; anything larger is
// black, anything negative is left for AnsiColour to treat as black.
int FoldBackground(int bg) {
  if (bg >= 8 && bg <= 15) return bg - 8;
  if (bg >= 16 && bg <= 23) return bg - 16;
  if (bg >= 24 && bg <= 31) return bg - 24;
  if (bg > 31) return 0;
  return bg;
}

std::string ClearingSequence(int bg, const char* tail) {
  std::string fgPiece, bgPiece;
  AnsiColour(15, bg, fgPiece, bgPiece);
  return fgPiece + bgPiece + tail;
}

}  // namespace

void ClearScreen(int& bg) {
  WithErrorTrap(StageClearScreen, [&] {
    Session.CursorRow = 1;
    Session.CursorCol = 1;
    bg = FoldBackground(bg);
    const std::string clearing = ClearingSequence(bg, "\x1b[2J");

    SettleCallerPen();
    if (Session.LocalMode == 0) SerialSendText(Session.AnsiOn == -1 ? clearing : std::string("\f"));

    if (Session.LocalDisplay == -1) {
      platform::ConsoleSetCursor(1, 1);
      if (Session.AnsiOn == -1) {
        platform::ConsoleWrite(clearing + "\r\n");
      } else {
        platform::ConsoleClearWindow();
      }
      StatusLine();
    }
    SerialDeliverEvents();
  });
}

void ClearScreen(const int& bg) {
  int copy = bg;
  ClearScreen(copy);
}

void ClearToEndOfLine(int row, int col, int bg) {
  if (row < 1 || row > 23 || col < 1 || col > 80) return;
  WithErrorTrap(StageClearToEndOfLine, [&] {
    const std::string clearing = ClearingSequence(bg, "\x1b[0K");
    if (Session.LocalDisplay == -1) {
      // No line break after the sequence: on the local console's 23-row
      // window it would scroll the output when the line is the last one.
      platform::ConsoleSetCursor(row, col);
      platform::ConsoleWrite(clearing);
    }
    std::string empty;
    if (Session.LocalMode == 0) {
      screen_detail::PrintBody(empty, 0, 0, 0, 0, row, col, 0, 0, 0, 0);
      SerialSendText(clearing);
    }
    screen_detail::PrintBody(empty, 0, 0, 0, 0, Session.CursorRow, Session.CursorCol, 0, 0, 0, 0);
    platform::ConsoleSetCursor(Session.CursorRow, Session.CursorCol);
    SerialDeliverEvents();
  });
}
