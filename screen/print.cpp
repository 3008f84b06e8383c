// Colour codes and printing: the one output path to the caller and the local
// console. Texts carry an inline colour language (a span between two equal
// code characters, optionally prefixed "*" for the dark half and "%" for
// blinking); DoorPrint turns it into ANSI for the caller and the console and
// keeps the shared output position.
#include <cctype>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "screen/internal.h"
#include "screen/screen.h"
#include "serial/serial.h"
#include "session/session.h"

namespace {

constexpr std::string_view kCodeChars = "~`@^|{}";

bool IsCodeChar(char c) { return kCodeChars.find(c) != std::string_view::npos; }

// Colour number of a code character: ~ is 9 through } as 15.
int CodeColour(char c) { return 9 + static_cast<int>(kCodeChars.find(c)); }

// The ten-character colour sequence of fg on bg, with blinking added the way
// the door has always done it: a bright colour gets the sequence twice (bright
// set, then blink added in the second copy); a normal one gets the attribute
// digit replaced.
std::string ColourSequence(int fg, int bg, bool blink) {
  std::string fgPiece, bgPiece;
  AnsiColour(fg, bg, fgPiece, bgPiece);
  std::string seq = fgPiece + bgPiece;
  if (!blink) return seq;
  if (fg > 7) {
    seq += seq;
    seq[12] = '5';
  } else {
    seq[2] = '5';
  }
  return seq;
}

// Expands the colour spans of colourText and removes their code characters
// from visible.
void ExpandSpans(std::string& colourText, std::string& visible, int fg, int bg, bool blink) {
  size_t scan = 0;
  for (;;) {
    size_t open = std::string::npos;
    size_t close = std::string::npos;
    for (size_t i = scan; i < colourText.size(); ++i) {
      if (!IsCodeChar(colourText[i])) continue;
      size_t partner = colourText.find(colourText[i], i + 1);
      if (partner == std::string::npos) continue;  // a lone code character is plain text
      open = i;
      close = partner;
      break;
    }
    if (open == std::string::npos) return;

    const char code = colourText[open];
    int colour = CodeColour(code);
    for (int removal = 0; removal < 2; ++removal) {
      size_t at = visible.find(code);
      if (at != std::string::npos) visible.erase(at, 1);
    }

    bool dark = false;
    bool spanBlink = false;
    size_t frontEnd = open;
    if (open >= 2) {
      std::string_view two(colourText.data() + open - 2, 2);
      if (two == "%*" || two == "*%") {
        dark = spanBlink = true;
        frontEnd = open - 2;
      }
    }
    if (frontEnd == open && open >= 1) {
      if (colourText[open - 1] == '*') {
        dark = true;
        frontEnd = open - 1;
      } else if (colourText[open - 1] == '%') {
        spanBlink = true;
        frontEnd = open - 1;
      }
    }
    if (dark) colour -= 8;

    std::string rebuilt = colourText.substr(0, frontEnd);
    rebuilt += "\x1b[0m";
    rebuilt += ColourSequence(colour, bg, spanBlink);
    rebuilt.append(colourText, open + 1, close - open - 1);
    rebuilt += "\x1b[0m";
    rebuilt += ColourSequence(fg, bg, blink);
    rebuilt.append(colourText, close + 1, std::string::npos);
    colourText = std::move(rebuilt);
    scan = open + 1;
  }
}

// What the caller's terminal was left with by the echo of a typed
// character: the echo's colours still set (owed: a reset is due before
// anything that does not set its own colours) and, while `here`, the cursor
// at row, col with `colour` the last colour sent. The echo sends no
// closing reset, so that the next character typed goes out alone.
struct EchoPen {
  bool owed = false;
  bool here = false;
  int row = 0, col = 0;
  std::string colour;
} Pen;

}  // namespace

// Output that sets position and colours itself makes the reset needless.
void ForgetCallerPen() {
  Pen.owed = false;
  Pen.here = false;
}

namespace {

void NewLinesBody(int count) {
  if (count < 1) return;
  // A line feed that scrolls fills the new row with the colours set.
  SettleCallerPen();
  for (int i = 0; i < count; ++i) {
    if (Session.LocalMode == 0) SerialSendText("\r\n");
    if (Session.LocalDisplay == -1) platform::ConsoleWrite("\r\n");
    ++Session.CursorRow;
    if (Session.CursorRow > 23) {
      Session.CursorRow = 23;
      // Scrolling on the last row: the extra line keeps the caller's screen
      // a line ahead, except right after an answer ended by a bare Enter.
      if (Session.InputText != "\r") SerialSendText("\r\n");
    }
  }
  Session.CursorCol = 1;
}

}  // namespace

void AnsiColour(int fg, int bg, std::string& fgPiece, std::string& bgPiece) {
  static const char* const kForeground[16] = {"[0;30;", "[0;34;", "[0;32;", "[0;36;", "[0;31;", "[0;35;",
                                              "[0;33;", "[0;37;", "[1;30;", "[1;34;", "[1;32;", "[1;36;",
                                              "[1;31;", "[1;35;", "[1;33;", "[1;37;"};
  static const char* const kBackground[8] = {"40m", "44m", "42m", "46m", "41m", "45m", "43m", "47m"};
  if (Session.ColourOn == 0 || fg < 0 || fg > 15) fg = 15;
  if (Session.ColourOn == 0 || bg < 1 || bg > 7) bg = 0;
  fgPiece = std::string("\x1b") + kForeground[fg];
  bgPiece = kBackground[bg];
}

void StripModifierCodes(std::string& text, int start) {
  auto isPrefix = [](char c) { return c == '*' || c == '%'; };
  for (size_t i = start > 1 ? static_cast<size_t>(start - 1) : 0; i < text.size(); ++i) {
    if (i + 3 <= text.size()) {
      std::string_view two(text.data() + i, 2);
      if ((two == "%*" || two == "*%") && IsCodeChar(text[i + 2])) text.erase(i, 3);
    }
    if (i + 2 <= text.size() && isPrefix(text[i]) && IsCodeChar(text[i + 1])) text.erase(i, 2);
  }
}

void SettleCallerPen() {
  if (Pen.owed && Session.LocalMode == 0) SerialSendText("\x1b[0m");
  ForgetCallerPen();
}

namespace {

// Adds one piece of a line to its colour text (what an ANSI caller with
// colour gets) and its visible text (what everyone else gets).
void AddPiece(const PrintPiece& piece, int fg, int bg, bool blink, bool colourCodes, std::string& colourText,
              std::string& visible) {
  std::string text(piece.Text);
  if (piece.AsTyped) {
    // Shown character for character. A colour of its own is given exactly
    // as a colour span would give it, so the bytes are those of the span.
    if (piece.Colour < 0) {
      colourText += text;
    } else {
      colourText += "\x1b[0m" + ColourSequence(piece.Colour, bg, false) + text + "\x1b[0m" +
                    ColourSequence(fg, bg, blink);
    }
    visible += text;
    return;
  }
  std::string shown = text;
  if (colourCodes) {
    if (shown.find_first_of("*%") != std::string::npos) StripModifierCodes(shown, 1);
    if (Session.SuppressCodes == 0) ExpandSpans(text, shown, fg, bg, blink);
  }
  colourText += text;
  visible += shown;
}

// Positions, sends and shows a composed line and keeps the output position.
void Emit(const std::string& colourText, const std::string& visible, int beep, int row, int col, int newLine,
          int centre) {
  if (Session.AnsiOn == -1 && Session.ColourOn == -1) {
    ForgetCallerPen();
  } else {
    SettleCallerPen();
  }
  if (row != 0) Session.CursorRow = static_cast<int16_t>(row);
  if (col != 0) Session.CursorCol = static_cast<int16_t>(col);

  if (Session.CursorRow < 1) Session.CursorRow = 1;
  if (Session.CursorRow > 23) Session.CursorRow = 23;
  if (Session.CursorCol < 1) Session.CursorCol = 1;
  if (Session.CursorCol > 80) Session.CursorCol = 80;

  if (centre == 1 && visible.size() <= 80) {
    int spare = 80 - static_cast<int>(visible.size());
    Session.CursorCol = static_cast<int16_t>(spare <= 1 ? 1 : spare / 2);
  }

  std::string output;
  if (Session.AnsiOn == -1) {
    output = "\x1b[" + std::to_string(Session.CursorRow) + ";" + std::to_string(Session.CursorCol) + "f";
    output += Session.ColourOn == -1 ? colourText : visible;
    output += "\x1b[0m";
  } else {
    output = visible;
  }

  if (Session.LocalDisplay == -1) {
    platform::ConsoleSetCursor(Session.CursorRow, Session.CursorCol);
    platform::ConsoleWrite(output);
  }

  if (Session.LocalMode == 0) {
    if (beep != 0) output += '\a';
    SerialSendText(output);
  }

  long newCol = static_cast<long>(Session.CursorCol) + static_cast<long>(visible.size());
  Session.CursorCol = static_cast<int16_t>(newCol > 80 ? 80 : newCol);

  if (newLine != 0) NewLinesBody(1);

  platform::ConsoleSetColour(15, 0);
  Session.SuppressCodes = 0;
}

}  // namespace

namespace screen_detail {

void PrintBody(std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes) {
  if (caseMode == 1) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (caseMode == -1) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string colourText = ColourSequence(fg, bg, blink != 0);
  std::string visible;
  AddPiece({text}, fg, bg, blink != 0, colourCodes != 0, colourText, visible);
  Emit(colourText, visible, beep, row, col, newLine, centre);
}

}  // namespace screen_detail

void DoorPrint(std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes) {
  WithErrorTrap(StagePrint, [&] {
    screen_detail::PrintBody(text, fg, bg, blink, beep, row, col, newLine, centre, caseMode, colourCodes);
    SerialDeliverEvents();
  });
}

void DoorPrint(const std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes) {
  std::string copy = text;
  DoorPrint(copy, fg, bg, blink, beep, row, col, newLine, centre, caseMode, colourCodes);
}

void EchoTyped(char typed, int fg, int bg) {
  WithErrorTrap(StagePrint, [&] {
    if (Session.AnsiOn != -1) {
      // A caller without ANSI gets the character alone anyway.
      std::string text(1, typed);
      screen_detail::PrintBody(text, fg, bg, 0, 0, 0, 0, 0, 0, 0, 0);
      SerialDeliverEvents();
      return;
    }
    if (Session.CursorRow < 1) Session.CursorRow = 1;
    if (Session.CursorRow > 23) Session.CursorRow = 23;
    if (Session.CursorCol < 1) Session.CursorCol = 1;
    if (Session.CursorCol > 80) Session.CursorCol = 80;
    const int row = Session.CursorRow;
    const int col = Session.CursorCol;
    const std::string colour = Session.ColourOn == -1 ? ColourSequence(fg, bg, false) : std::string();
    const std::string position = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "f";

    if (Session.LocalDisplay == -1) {
      platform::ConsoleSetCursor(row, col);
      platform::ConsoleWrite(position + colour + typed + "\x1b[0m");
    }
    if (Session.LocalMode == 0) {
      const bool same = Pen.here && Pen.row == row && Pen.col == col && Pen.colour == colour;
      if (same) {
        SerialSendText(std::string(1, typed));
      } else {
        // Colours an earlier echo left are kept only where this one sets
        // its own.
        if (colour.empty()) SettleCallerPen();
        SerialSendText(position + colour + typed);
        Pen.owed = !colour.empty();
      }
      // In the last column the terminal's cursor stays on the character,
      // and the next one would go to the next row.
      Pen.here = col < 80;
      Pen.row = row;
      Pen.col = col + 1;
      Pen.colour = colour;
    }
    Session.CursorCol = static_cast<int16_t>(col < 80 ? col + 1 : 80);
    platform::ConsoleSetColour(15, 0);
    Session.SuppressCodes = 0;
    SerialDeliverEvents();
  });
}

void DoorPrintPieces(std::span<const PrintPiece> pieces, int fg, int bg, int row, int col, int newLine) {
  WithErrorTrap(StagePrint, [&] {
    std::string colourText = ColourSequence(fg, bg, false);
    std::string visible;
    for (const PrintPiece& piece : pieces) AddPiece(piece, fg, bg, false, true, colourText, visible);
    Emit(colourText, visible, 0, row, col, newLine, 0);
    SerialDeliverEvents();
  });
}

void NewLines(int count) {
  WithErrorTrap(StageNewLines, [&] {
    NewLinesBody(count);
    SerialDeliverEvents();
  });
}
