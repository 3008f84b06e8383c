// An ANSI screen measured on a terminal of its own, the way a caller's
// terminal would show it: for checking a card template before callers see it.
#include <vterm.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {

namespace {

int OnPushLine(int, const VTermScreenCell*, void* user) {
  static_cast<AnsiScreenExtent*>(user)->scrolled = true;
  return 1;
}

}  // namespace

AnsiScreenExtent MeasureAnsiScreen(std::string_view cp437) {
  AnsiScreenExtent extent;
  std::unique_ptr<VTerm, void (*)(VTerm*)> vt(vterm_new(25, 80), vterm_free);
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = OnPushLine;
  vterm_screen_set_callbacks(screen, &callbacks, &extent);
  vterm_screen_reset(screen, 1);
  ModelFeed feed;
  feed.Write(vt.get(), Cp437ToUtf8(cp437, false));
  // ESC [ 2 J: a clear of the caller's screen, which the door's own clear
  // before it makes needless, and which wipes a local status line.
  extent.clears = cp437.find("\x1b[2J") != std::string_view::npos;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      if (cell.chars[0] != 0 && cell.chars[0] != ' ') extent.rowUsed[row + 1] = true;
    }
  }
  return extent;
}

}  // namespace platform
