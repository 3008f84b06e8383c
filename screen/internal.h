// Shared between the screen layer's own units.
#pragma once

#include <string>

namespace screen_detail {

// DoorPrint without its trap and without delivering line events, for the
// screen operations that print as one step of their own.
void PrintBody(std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes);

// The fatal report's line to the caller, sent while the line is still theirs.
void TellCallerOfFailure();
// The fatal report for the host: the system log always, standard error when
// it is neither the caller's line nor a terminal. logged: LINTEL.ERR took
// its line.
void TellHostOfFailure(int errorNumber, int stage, bool logged);

}  // namespace screen_detail
