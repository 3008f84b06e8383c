// Shared between the screen layer's own units.
#pragma once

#include <string>

namespace screen_detail {

// DoorPrint without its trap and without delivering line events, for the
// screen operations that print as one step of their own.
void PrintBody(std::string& text, int fg, int bg, int blink, int beep, int row, int col, int newLine,
               int centre, int caseMode, int colourCodes);

}  // namespace screen_detail
