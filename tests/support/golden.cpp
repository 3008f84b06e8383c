/*
 * Turns a grid of screen cells into three text blocks (characters, foreground, background) and
 * compares such text with a stored file. The console model and other screens reach the same
 * ScreenDump loop through a CellReader, which is what keeps their dumps in one format. Digits in
 * the varying cells are masked while the dump is built, so the later comparison is a plain
 * comparison of bytes. ExpectGoldenFile either writes the file or compares with it, depending on
 * the environment.
 */
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

char Digit(int colour) { return colour >= 0 && colour <= 15 ? "0123456789ABCDEF"[colour] : '?'; }

std::string Label(int row) { return (row < 10 ? " " : "") + std::to_string(row) + "|"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Varies(const std::vector<CellSpan>& varying, int row, int col) {
  for (const CellSpan& s : varying)
    if (s.row == row && col >= s.col && col < s.col + s.count) return true;
  return false;
}

}  // namespace

// The main menu's status line is centred by its 50 visible characters, so it
// starts in column 15: the date stands in columns 39-48, the time in 57-64.
const GoldenLayout MainMenuLayout{"tests/golden/main_menu.txt", 23, {{22, 39, 10}, {22, 57, 8}}};

std::string ScreenDump(const CellReader& cell, int lastRow, const std::vector<CellSpan>& varying) {
  std::string text = "text\n", fg = "fg\n", bg = "bg\n";
  for (int r = 1; r <= lastRow; ++r) {
    text += Label(r);
    fg += Label(r);
    bg += Label(r);
    for (int c = 1; c <= 80; ++c) {
      ScreenCell one = cell(r, c);
      // Just a one-byte digit is masked. Another character that turns up in a varying cell stays
      // as it is and shows as a difference, and so do the cell's colours.
      if (one.glyph.size() == 1 && one.glyph[0] >= '0' && one.glyph[0] <= '9' && Varies(varying, r, c))
        one.glyph = "#";
      // An empty glyph becomes a blank, so that a column of the text block still lines up with the
      // same column of the colour blocks.
      text += one.glyph.empty() ? " " : one.glyph;
      fg += Digit(one.fg);
      bg += Digit(one.bg);
    }
    // The closing bar makes blanks at the end of a row visible in the file.
    text += "|\n";
    fg += "\n";
    bg += "\n";
  }
  return text + fg + bg;
}

std::string ScreenDump(const CellReader& cell, const GoldenLayout& layout) {
  return ScreenDump(cell, layout.lastRow, layout.varying);
}

std::string ConsoleScreenDump(int lastRow) { return ConsoleScreenDump(GoldenLayout{"", lastRow, {}}); }

std::string ConsoleScreenDump(const GoldenLayout& layout) {
  uint16_t cells[2000];
  platform::ConsoleReadScreen(cells);
  return ScreenDump(
      [&](int r, int c) {
        // Rows and columns count from 1 and the array from 0: row 2, column 3 is cells[82].
        uint16_t v = cells[(r - 1) * 80 + (c - 1)];
        ScreenCell one;
        platform::AppendUtf8(one.glyph, platform::Cp437ToUnicode(static_cast<unsigned char>(v & 0xFF)));
        // The attribute is the high byte. 0x1F41 gives the glyph "A", fg 15 and bg 1; the top bit
        // is masked off, so 0x9F41 gives the same.
        one.fg = (v >> 8) & 0x0F;
        one.bg = (v >> 12) & 0x07;
        return one;
      },
      layout);
}

void ExpectGoldenFile(const std::string& text, const std::string& path, const std::string& what) {
  std::string full = std::string(QUILLORY_SOURCE_DIR) + "/" + path;
  const char* update = std::getenv("QUILLORY_UPDATE_GOLDEN");
  // Unset, empty or starting with "0" means compare.
  if (update && *update && *update != '0') {
    std::ofstream(full, std::ios::binary) << text;
    std::printf("wrote %s\n", full.c_str());
    return;
  }
  std::ifstream in(full, std::ios::binary);
  // ASSERT_TRUE returns from this function alone, so the calling test carries on after a missing
  // file.
  ASSERT_TRUE(in) << "no golden " << what << " " << full << " (QUILLORY_UPDATE_GOLDEN=1 writes it)";
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() == text) return;
  std::vector<std::string> want = Lines(expected.str()), got = Lines(text);
  std::string report;
  // Runs to the end of the longer text; the shorter one reads as empty lines from there on.
  for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
    const std::string& w = i < want.size() ? want[i] : "";
    const std::string& g = i < got.size() ? got[i] : "";
    if (w != g) report += "line " + std::to_string(i + 1) + "\n  want " + w + "\n  got  " + g + "\n";
  }
  ADD_FAILURE() << "the " << what << " differs from " << path << ":\n" << report;
}

void ExpectGoldenScreen(const std::string& dump, const std::string& path) {
  ExpectGoldenFile(dump, path, "screen");
}
