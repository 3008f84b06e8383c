// The single output path to the caller and the local console: colour codes
// and printing, clearing, saving the local screen, and the fatal report that
// every unexpected failure ends in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Prints text at a position in colour, expanding the inline colour codes,
// to the caller (unless the session is local) and to the local console
// (while the local display is on). With caseMode 1 or -1 the caller's own
// string is replaced by its upper- or lower-case form.
void DoorPrint(std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes);
// The same for texts the caller does not want changed (literals, copies).
void DoorPrint(const std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes);

// A piece of a printed line: text in the colour language, or text shown
// just as it was typed (what a member wrote, which may hold the code
// characters), in a colour of its own or in the line's.
struct PrintPiece {
  std::string_view Text;
  bool AsTyped = false;
  int Colour = -1;
};
// Prints the pieces one after another as one line would be printed.
void DoorPrintPieces(std::span<const PrintPiece> pieces, int fg, int bg, int row, int col, int newLine);

void NewLines(int count);
// Echoes a character the caller typed where the cursor is, as DoorPrint
// would show it. A character typed right after the one before, in the same
// colours, goes to the caller alone: the echo leaves the terminal's cursor
// and colours as they are for it.
void EchoTyped(char typed, int fg, int bg);
// Puts the caller's terminal back to plain colours after echoes; every
// output of the screen layer does it itself, other output to the caller
// (the door's own sends) calls it first.
void SettleCallerPen();
// The same without the reset, for output that sets its own colours first
// and for a terminal that is not the one echoed to (a new line).
void ForgetCallerPen();
void AnsiColour(int fg, int bg, std::string& fgPiece, std::string& bgPiece);
void StripModifierCodes(std::string& text, int start);

// Clears both screens in a background colour; bg is folded onto 0-7 in the
// caller's variable.
void ClearScreen(int& bg);
void ClearScreen(const int& bg);
void ClearToEndOfLine(int row, int col, int bg);

// Copies the 2000 cells of the local screen.
void SaveScreen(uint16_t* buffer, int page, int fast);

// The text of an error number ("Undefined error" for any other).
std::string ErrorText(int errorNumber);
// Local notice, one line appended to LINTEL.ERR, end of program. Never returns.
[[noreturn]] void ReportFatalError(int errorNumber, int stage);

// Runs body; a run-time failure inside it ends in ReportFatalError with its
// error number and this stage. Used by each module as its error trap.
template <class Body>
void WithErrorTrap(int stage, Body&& body);
// The door core's trap clears the local screen before the report.
template <class Body>
void WithDoorErrorTrap(int stage, Body&& body);

#include "screen/error_trap.inl"
