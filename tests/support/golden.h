// Golden screens: an 80 x 25 screen dumped as text, the characters of every
// row and then the foreground and background colour of every cell, and
// compared with a file kept beside the test. Run a test with
// QUILLORY_UPDATE_GOLDEN=1 to write its file instead; read what it wrote
// before committing it.
#pragma once

#include <functional>
#include <string>

struct ScreenCell {
  std::string glyph;  // UTF-8
  int fg = 7, bg = 0;
};
using CellReader = std::function<ScreenCell(int row, int col)>;

// Rows 1 to lastRow: a "text" block of rows, then "fg" and "bg" blocks with
// one hexadecimal digit per cell ('?' for a colour outside 0-15).
std::string ScreenDump(const CellReader& cell, int lastRow = 25);
// The local console model (CP437 shown as Unicode).
std::string ConsoleScreenDump(int lastRow = 25);
// Compares dump with the file at `path`, relative to the source tree; a
// difference fails the test and shows the lines that differ.
void ExpectGoldenScreen(const std::string& dump, const std::string& path);
