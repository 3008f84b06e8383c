// Golden screens: an 80 x 25 screen dumped as text, the characters of every
// row and then the foreground and background colour of every cell, and
// compared with a file kept beside the test. In process the screen is the
// local console model; end to end it is the caller's or the sysop's
// terminal (Terminal::ScreenDump, tests/e2e/harness.h), in the same format. Run a test with
// QUILLORY_UPDATE_GOLDEN=1 to write its file instead; read what it wrote
// before committing it.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ScreenCell {
  std::string glyph;  // UTF-8
  int fg = 7, bg = 0;
};
using CellReader = std::function<ScreenCell(int row, int col)>;

// Cells from column col of a row on, count of them.
struct CellSpan {
  int row, col, count;
};

// A layout kept in one golden file for every test that shows it, in process
// or end to end: the file (relative to the source tree), the rows it holds
// from row 1, and the cells that differ from run to run (a clock). Their
// digits are dumped as '#', so that a screen taken at any time of day
// compares with the same file, the separators and colours still checked.
struct GoldenLayout {
  const char* path;
  int lastRow = 25;
  std::vector<CellSpan> varying;
};

// Rows 1 to lastRow: a "text" block of rows, then "fg" and "bg" blocks with
// one hexadecimal digit per cell ('?' for a colour outside 0-15).
std::string ScreenDump(const CellReader& cell, int lastRow = 25, const std::vector<CellSpan>& varying = {});
std::string ScreenDump(const CellReader& cell, const GoldenLayout& layout);
// The local console model (CP437 shown as Unicode).
std::string ConsoleScreenDump(int lastRow = 25);
std::string ConsoleScreenDump(const GoldenLayout& layout);
// Compares text with the file at `path`, relative to the source tree (or,
// with QUILLORY_UPDATE_GOLDEN=1, writes it); a difference fails the test and
// shows the lines that differ. `what` names the file's kind in messages.
void ExpectGoldenFile(const std::string& text, const std::string& path, const std::string& what);
// A screen dump against its golden file.
void ExpectGoldenScreen(const std::string& dump, const std::string& path);
inline void ExpectGoldenScreen(const std::string& dump, const GoldenLayout& layout) {
  ExpectGoldenScreen(dump, layout.path);
}

// The layouts that both test layers show.
// The main menu down to its status line, which ends in the date and time.
extern const GoldenLayout MainMenuLayout;
