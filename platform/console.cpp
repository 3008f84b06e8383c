// The sysop's console: an 80 x 25 text screen kept in a terminal emulator
// (libvterm), so the door can read back cells with their PC attributes the
// way it would read text video memory. When a real terminal is attached, the
// changed cells of the model are painted onto it; the terminal therefore
// always shows exactly the model, whatever its own size or wrapping rules.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

// Code page 437 as shown on a PC screen; 0 is an empty cell.
constexpr char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// PC colour order (black blue green cyan red magenta brown grey) to the ANSI
// order (black red green yellow blue magenta cyan white); the map is its own
// inverse.
constexpr int kPcAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string PcSgr(int fg, int bg, bool blink) {
  std::string s = "\x1b[0";
  if (fg & 8) s += ";1";
  if (blink) s += ";5";
  s += ";3";
  s += static_cast<char>('0' + kPcAnsi[fg & 7]);
  s += ";4";
  s += static_cast<char>('0' + kPcAnsi[bg & 7]);
  s += 'm';
  return s;
}

void AppendNumber(std::string& out, int n) {
  char digits[16];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

// A cursor position, appended where it goes: every field of every screen
// drawn sets one.
void AppendCup(std::string& out, int row, int col) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, col);
  out += 'H';
}

std::string Cup(int row, int col) {
  std::string s;
  AppendCup(s, row, col);
  return s;
}

// What a cell's colour is as a PC colour number, or -1 for the default.
int PcColour(const VTermColor& c, bool& bright) {
  bright = false;
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  int idx = c.indexed.idx;
  if (idx >= 8 && idx < 16) {
    bright = true;
    idx -= 8;
  }
  if (idx >= 8) return -1;
  return kPcAnsi[idx];
}

unsigned char AttributeOf(const VTermScreenCell& cell) {
  bool brightFg = false, brightBg = false;
  int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? -1 : PcColour(cell.fg, brightFg);
  int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? -1 : PcColour(cell.bg, brightBg);
  if (fg < 0) fg = 7;
  if (bg < 0) bg = 0;
  if (cell.attrs.bold || brightFg) fg |= 8;
  if (cell.attrs.reverse) std::swap(fg, bg);
  return static_cast<unsigned char>((fg & 15) | ((bg & 7) << 4) | (cell.attrs.blink ? 0x80 : 0));
}

// The terminal's own rendering of a cell's colours: bright PC colours as
// the bright ANSI colours, since many terminals draw bold as a font only.
std::string CellSgr(const VTermScreenCell& cell) {
  std::string s = "\x1b[0";
  if (cell.attrs.blink) s += ";5";
  if (cell.attrs.reverse) s += ";7";
  if (cell.attrs.underline) s += ";4";
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    if (cell.attrs.bold) s += ";1";
  } else if (VTERM_COLOR_IS_INDEXED(&cell.fg)) {
    int idx = cell.fg.indexed.idx;
    if (idx < 8 && cell.attrs.bold) idx += 8;
    s += idx < 8    ? ";3" + std::to_string(idx)
         : idx < 16 ? ";9" + std::to_string(idx - 8)
                    : ";38;5;" + std::to_string(idx);
  } else {
    s += ";38;2;" + std::to_string(cell.fg.rgb.red) + ";" + std::to_string(cell.fg.rgb.green) + ";" +
         std::to_string(cell.fg.rgb.blue);
  }
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    int idx = cell.bg.indexed.idx;
    s += idx < 8    ? ";4" + std::to_string(idx)
         : idx < 16 ? ";10" + std::to_string(idx - 8)
                    : ";48;5;" + std::to_string(idx);
  } else if (VTERM_COLOR_IS_RGB(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    s += ";48;2;" + std::to_string(cell.bg.rgb.red) + ";" + std::to_string(cell.bg.rgb.green) + ";" +
         std::to_string(cell.bg.rgb.blue);
  }
  s += 'm';
  return s;
}

// A cell as the terminal was painted it: its character and everything its
// colour string is made from, so that two cells compare without building
// that string.
struct PaintedCell {
  char32_t ch = 0;
  uint32_t fg = 0, bg = 0;
  uint8_t fgType = 0, bgType = 0, flags = 0;
  bool operator==(const PaintedCell&) const = default;
  bool SameLook(const PaintedCell& o) const {
    return fg == o.fg && bg == o.bg && fgType == o.fgType && bgType == o.bgType && flags == o.flags;
  }
};

uint32_t ColourValue(const VTermColor& c) {
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return static_cast<uint32_t>(c.rgb.red) << 16 | static_cast<uint32_t>(c.rgb.green) << 8 | c.rgb.blue;
}

PaintedCell PaintedOf(const VTermScreenCell& cell) {
  PaintedCell p;
  p.ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
  p.fg = ColourValue(cell.fg);
  p.bg = ColourValue(cell.bg);
  p.fgType = cell.fg.type;
  p.bgType = cell.bg.type;
  p.flags = static_cast<uint8_t>((cell.attrs.bold ? 1 : 0) | (cell.attrs.blink ? 2 : 0) |
                                 (cell.attrs.reverse ? 4 : 0) | (cell.attrs.underline ? 8 : 0));
  return p;
}

// What the terminal is given back when the door lets go of it: the whole
// screen as scroll region, plain colours, a visible cursor, below the door's
// 25 rows.
constexpr char kTerminalReset[] = "\x1b[r\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

struct Console {
  VTerm* vt = nullptr;
  ModelFeed feed;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  int top = 1, bottom = kRows;
  int fg = 7, bg = 0;
  bool cursorVisible = true;
  // The terminal mirror.
  int outFd = -1;
  // The part of the model the terminal can show: a terminal smaller than
  // the door's screen gets the top-left of it, never rows wrapped over
  // the rows below.
  int shownRows = kRows, shownCols = kCols;
  int inFd = -1;
  bool mirroring = false;
  // A terminal to take when the console first brings one up to date
  // (ConsoleAttachWhenShown); -1 when none waits.
  int laterIn = -1, laterOut = -1;
  int suspended = 0;
  std::array<bool, kRows> dirty{};
  // The columns of a dirty row the model changed, [from, to): only those
  // are compared with what the terminal shows.
  std::array<int, kRows> dirtyFrom{}, dirtyTo{};
  // What the terminal shows, cell by cell, so that only the cells that
  // changed are painted; invalid until the terminal was first cleared.
  std::array<PaintedCell, kRows * kCols> painted{};
  bool paintedValid = false;
  // A cell of a terminal just cleared in plain colours, as the model holds
  // it: what a clear leaves such cells need not be painted.
  PaintedCell blank;
  bool cursorMoved = false;
  bool bell = false;
  // What was drawn and not yet given to the model. The emulator is the
  // costly part of a draw, so it takes a screen's bytes in one piece when
  // the model is read (a terminal is brought up to date, a cell or the
  // cursor is asked for), not while the door draws: with a terminal, after
  // the caller's line has been written, so the caller never waits for it.
  // A door with no terminal and no viewer draws every screen on a model
  // nobody may ever look at, and one with a terminal may draw many screens
  // between two of its paints; when much piles up, what a later clear of
  // the whole screen wipes out is left out (Compact). Both ways a
  // terminal comes to show the model, ConsoleAttach and ConsoleResume,
  // drain it first, so what it holds while a terminal shows the model was
  // all drawn while it did.
  std::string pending;
  // When ConsoleFlushSoon last brought the terminal up to date, and how
  // long it may put a paint off.
  double flushedSoonAt = -1;
  double paintGap = 0;
};

constexpr size_t kPendingBytes = 64 * 1024;
// What a clear must have before it to be cut there at once: about a screen.
constexpr size_t kCutBytes = 2048;

Console con;

// The colour set with ConsoleSetColour (16 and up blink).
std::string CurrentSgr() { return PcSgr(con.fg & 15, con.bg & 7, (con.fg & 16) != 0); }

int OnDamage(VTermRect rect, void*) {
  for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, kRows); ++r) {
    if (!con.dirty[r]) {
      con.dirty[r] = true;
      con.dirtyFrom[r] = kCols;
      con.dirtyTo[r] = 0;
    }
    con.dirtyFrom[r] = std::min(con.dirtyFrom[r], std::max(rect.start_col, 0));
    con.dirtyTo[r] = std::max(con.dirtyTo[r], std::min(rect.end_col, kCols));
  }
  return 1;
}

int OnMoveCursor(VTermPos, VTermPos, int, void*) {
  con.cursorMoved = true;
  return 1;
}

int OnTermProp(VTermProp prop, VTermValue* val, void*) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    con.cursorVisible = val->boolean != 0;
    con.cursorMoved = true;
  }
  return 1;
}

int OnBell(void*) {
  con.bell = true;
  return 1;
}

// Answers the emulator would send to a host (a file with a cursor query
// shown locally) have nowhere to go.
void DiscardOutput(const char*, size_t, void*) {}

const VTermScreenCallbacks kCallbacks = {OnDamage, nullptr, OnMoveCursor, OnTermProp,
                                         OnBell,   nullptr, nullptr,      nullptr};

void Init() {
  if (con.vt != nullptr) return;
  con.vt = vterm_new(kRows, kCols);
  vterm_set_utf8(con.vt, 1);
  vterm_output_set_callback(con.vt, DiscardOutput, nullptr);
  con.screen = vterm_obtain_screen(con.vt);
  con.state = vterm_obtain_state(con.vt);
  vterm_screen_set_callbacks(con.screen, &kCallbacks, nullptr);
  vterm_screen_reset(con.screen, 1);
  VTermScreenCell cell{};
  vterm_screen_get_cell(con.screen, VTermPos{0, 0}, &cell);
  con.blank = PaintedOf(cell);
}

void StopMirroring(std::string_view resetText = {}) {
  if (con.outFd >= 0) {
    if (resetText.empty()) {
      TerminalRestore(con.outFd);
    } else {
      TerminalRestore(con.outFd, resetText);
    }
  }
  if (con.inFd >= 0 && con.inFd != con.outFd) TerminalRestore(con.inFd);
  con.mirroring = false;
  con.outFd = -1;
  con.inFd = -1;
}

// A terminal that went away (the sysop's window closed) must not end the
// call: the mirror stops and the model carries on.
void SendToTerminal(const std::string& bytes) {
  size_t done = 0;
  while (con.mirroring && done < bytes.size()) {
    ssize_t n = write(con.outFd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{con.outFd, POLLOUT, 0};
        poll(&out, 1, 10);
        continue;
      }
      con.mirroring = false;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

VTermScreenCell CellAt(int row, int col) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(con.screen, VTermPos{row, col}, &cell);
  return cell;
}

// A row (0-based) with nothing on it: blanks on the plain background.
bool RowIsBlank(int row) {
  for (int c = 0; c < kCols; ++c) {
    VTermScreenCell cell = CellAt(row, c);
    if ((cell.chars[0] != 0 && cell.chars[0] != ' ') || AttributeOf(cell) >> 4 != 0) return false;
  }
  return true;
}

// Reads the terminal's size; true when what it can show has changed.
bool ReadTerminalSize() {
  int rows = kRows, cols = kCols;
  winsize ws{};
  if (ioctl(con.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = std::min<int>(ws.ws_row, kRows);
    cols = std::min<int>(ws.ws_col, kCols);
  }
  bool changed = rows != con.shownRows || cols != con.shownCols;
  con.shownRows = rows;
  con.shownCols = cols;
  return changed;
}

// Paints the cells of the changed rows that differ from what the terminal
// shows: the cursor is moved only over cells left as they are, and a colour
// string is made only where the colour changes.
void PaintRows(std::string& out) {
  bool haveLook = false;
  PaintedCell look;
  int atRow = -1, atCol = -1;  // where the terminal's cursor is after the last cell painted
  for (int r = 0; r < kRows; ++r) {
    if (!con.dirty[r]) continue;
    con.dirty[r] = false;
    if (r >= con.shownRows) continue;
    // Only the columns the model changed (all of them after the terminal
    // was cleared) can differ.
    const int from = con.paintedValid ? con.dirtyFrom[r] : 0;
    const int to = con.paintedValid ? std::min(con.dirtyTo[r], con.shownCols) : con.shownCols;
    for (int c = from; c < to; ++c) {
      VTermScreenCell cell = CellAt(r, c);
      const PaintedCell now = PaintedOf(cell);
      PaintedCell& was = con.painted[static_cast<size_t>(r * kCols + c)];
      if (con.paintedValid && was == now) continue;
      if (atRow != r || atCol != c) out += Cup(r + 1, c + 1);
      if (!haveLook || !look.SameLook(now)) {
        out += CellSgr(cell);
        look = now;
        haveLook = true;
      }
      AppendUtf8(out, now.ch);
      was = now;
      atRow = r;
      atCol = c + 1;
    }
  }
}

bool Shown() { return con.mirroring && con.suspended == 0; }

// What the model changed that no terminal will be sent: no terminal shows
// it, or the one that comes is painted the whole screen.
void ForgetChanges() {
  con.dirty.fill(false);
  con.bell = false;
  con.cursorMoved = false;
}

void Drain();

// What clears the terminal: the whole screen as scroll region, every cell
// blank in plain colours.
constexpr char kClearTerminal[] = "\x1b[r\x1b[0m\x1b[2J";

// The terminal has been sent kClearTerminal: it shows blank cells, and every
// cell of the model that is not one is painted at the next flush.
void Cleared() {
  con.painted.fill(con.blank);
  con.paintedValid = true;
  con.dirty.fill(true);
  con.dirtyFrom.fill(0);
  con.dirtyTo.fill(kCols);
  con.cursorMoved = true;
}

// Brings the model, and the terminal that shows it, up to date.
void Flush() {
  if (con.laterOut >= 0 && con.suspended == 0) {
    const int in = con.laterIn, out = con.laterOut;
    con.laterIn = con.laterOut = -1;
    ConsoleAttach(in, out);  // takes it and paints the whole model
    return;
  }
  if (!Shown()) {
    ForgetChanges();
    return;
  }
  Drain();
  std::string out;
  if (ReadTerminalSize()) {
    // Resized: what it shows now is no longer what was painted.
    out += kClearTerminal;
    Cleared();
  }
  bool anyDirty = std::find(con.dirty.begin(), con.dirty.end(), true) != con.dirty.end();
  if (!anyDirty && !con.bell && !con.cursorMoved) return;
  if (anyDirty) {
    out += "\x1b[?25l";
    PaintRows(out);
  }
  if (con.bell) out += '\a';
  VTermPos pos{};
  vterm_state_get_cursorpos(con.state, &pos);
  out += Cup(std::min(pos.row, con.shownRows - 1) + 1, std::min(pos.col, con.shownCols - 1) + 1);
  out += con.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
  con.bell = false;
  con.cursorMoved = false;
  SendToTerminal(out);
}

// Gives the model what was drawn since it last took anything. Changes drawn
// while a terminal shows the model are painted on it at the next flush;
// those drawn while none did nobody saw, so none is left for a terminal:
// one that comes is painted the whole screen, without a bell rung before
// it came.
void Drain() {
  Init();
  if (con.pending.empty()) return;
  con.feed.Write(con.vt, con.pending);
  con.pending.clear();
  if (!Shown()) ForgetChanges();
}

// The modes a stretch of output leaves set that outlast a clear of the whole
// screen: the colour, the scroll region, the terminal modes and the
// character sets; what it drew and where it moved the cursor a clear wipes
// out. False for what the scan does not follow (strings, a reset, a cursor
// restored that was never saved): that stretch goes to the model as it is.
bool ModesOf(std::string_view bytes, std::string& modes) {
  std::string sgr, savedSgr, region;
  bool saved = false;
  std::vector<std::pair<std::string, std::string>> terminalModes;  // per mode, the last setting
  std::string charsets[4];
  const size_t n = bytes.size();
  for (size_t i = bytes.find('\x1b'); i < n; i = bytes.find('\x1b', i)) {
    if (i + 1 >= n) return false;
    const char kind = bytes[i + 1];
    if (kind == '[') {
      size_t end = i + 2;
      while (end < n && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
      if (end >= n || bytes[end] < 0x40 || bytes[end] > 0x7E) return false;
      const std::string_view sequence = bytes.substr(i, end + 1 - i);
      const std::string_view parameters = bytes.substr(i + 2, end - i - 2);
      const char final = bytes[end];
      if (final == 'm') {
        // A first parameter of 0 (or none) starts the colour afresh.
        const std::string_view first = parameters.substr(0, parameters.find(';'));
        if (first.find_first_not_of('0') == std::string_view::npos) sgr.clear();
        sgr += sequence;
      } else if (final == 'r') {
        region.assign(sequence);
      } else if (final == 'h' || final == 'l') {
        auto it = std::find_if(terminalModes.begin(), terminalModes.end(),
                               [&](const auto& m) { return m.first == parameters; });
        if (it == terminalModes.end()) {
          terminalModes.emplace_back(std::string(parameters), std::string(sequence));
        } else {
          it->second.assign(sequence);
        }
      }
      i = end + 1;
    } else if (kind == '7') {
      savedSgr = sgr;
      saved = true;
      i += 2;
    } else if (kind == '8') {
      if (!saved) return false;
      sgr = savedSgr;
      i += 2;
    } else if (kind >= '(' && kind <= '+') {
      if (i + 2 >= n) return false;
      charsets[kind - '('].assign(bytes.substr(i, 3));
      i += 3;
    } else if (kind == '=' || kind == '>') {
      terminalModes.emplace_back(std::string(1, kind), std::string(bytes.substr(i, 2)));
      i += 2;
    } else if (kind == 'D' || kind == 'E' || kind == 'M') {
      i += 2;  // moves: the clear wipes out what they did
    } else {
      return false;
    }
  }
  modes.clear();
  for (const std::string& c : charsets) modes += c;
  for (const auto& m : terminalModes) modes += m.second;
  modes += region;
  modes += sgr;
  return true;
}

// When much has piled up for the model, what came before the last clear of
// the whole screen is left out but for the modes it set (and a bell it
// rang, which a terminal that shows the model still hears); the model takes
// the rest only when it is read. Nobody saw the screens left out: drawn
// while no terminal showed the model, or between two paints of one that
// does (a caller paging faster than the terminal is painted). What cannot
// be cut so (no clear, a stretch the scan does not follow, a cursor restore
// after the clear whose save came before it) goes to the model.
//
// CutBefore leaves out what came before the clear at `clear`; false when it
// cannot be cut there.
bool CutBefore(size_t clear) {
  std::string modes;
  if (clear == std::string::npos || clear == 0 || !con.feed.BetweenSequences() ||
      !ModesOf(std::string_view(con.pending).substr(0, clear), modes))
    return false;
  const size_t restore = con.pending.find("\x1b\x38", clear), save = con.pending.find("\x1b\x37", clear);
  if (restore != std::string::npos && (save == std::string::npos || restore < save)) return false;
  std::string kept = std::move(modes);
  if (std::string_view(con.pending).substr(0, clear).find('\a') != std::string_view::npos) kept += '\a';
  kept.append(con.pending, clear, std::string::npos);
  con.pending = std::move(kept);
  return true;
}

// Cuts at the last clear; what cannot be cut, or is still this much after
// the last clear, the model takes.
void Compact() {
  if (!CutBefore(con.pending.rfind("\x1b[2J")) || con.pending.size() >= kPendingBytes / 2) Drain();
}

// After anything was added to the pending bytes: too much of it is cut.
void Fed() {
  if (con.pending.size() >= kPendingBytes) Compact();
}

// The model takes what was drawn when it is next read; the sysop's
// terminal is brought up to date by ConsoleFlush when the door next waits
// (or ends), so a screenful drawn cell by cell goes out as one write
// instead of a repaint per cell.
void Feed(std::string_view utf8) {
  con.pending += utf8;
  Fed();
}

void Repaint() {
  if (!con.mirroring) return;
  ReadTerminalSize();
  SendToTerminal(kClearTerminal);
  Cleared();
  Flush();
}

void TakeTerminal() {
  TerminalMakeRaw(con.outFd, false, kTerminalReset);
  if (con.inFd >= 0 && con.inFd != con.outFd) TerminalMakeRaw(con.inFd);
}

}  // namespace

namespace {

// The parameter slots of the library's control sequences; 15 separators
// fill them.
constexpr int kParameterSlots = 16;
// Bytes handed to the library at a time: its stack takes four per
// character of text.
constexpr size_t kPieceBytes = 4096;

}  // namespace

void ModelFeed::Write(VTerm* vt, std::string_view bytes) {
  out_.clear();
  out_.reserve(bytes.size());
  for (char raw : bytes) {
    const auto c = static_cast<unsigned char>(raw);
    bool keep = true;
    if (c == 0x1B) {
      state_ = State::Escape;
    } else if (c == 0x18 || c == 0x1A) {
      state_ = State::Text;  // CAN and SUB cancel a sequence
    } else if (c < 0x20 || c == 0x7F) {
      // Other controls act inside a sequence without ending it.
    } else if (c >= 0x80 && state_ != State::Text) {
      // The library passes over a character of the door's set inside a
      // sequence without ending it: it is left out, so that both count the
      // same parameters.
      keep = false;
    } else if (state_ == State::Escape) {
      // Intermediate bytes keep the escape open, and the library starts a
      // control sequence at a "[" even after them (ESC # [ ...).
      if (c < 0x20 || c > 0x2F) state_ = c == '[' ? State::Parameters : State::Text;
      separators_ = 0;
    } else if (state_ == State::Parameters) {
      if (c >= 0x30 && c <= 0x3F) {
        if (c == ';' || c == ':') ++separators_;
        keep = separators_ < kParameterSlots;
      } else {
        // The library's "repeat the last character" (CSI b), which the DOS
        // console never had, loops for ever when there is no last character:
        // it is cancelled instead.
        if (c == 'b') raw = 0x18;
        state_ = State::Text;  // intermediate or final byte: the parameters are over
      }
    }
    if (keep) out_ += raw;
  }
  size_t at = 0;
  while (at < out_.size()) {
    size_t end = std::min(out_.size(), at + kPieceBytes);
    // Never between the bytes of one UTF-8 character.
    while (end < out_.size() && end > at + 1 && (static_cast<unsigned char>(out_[end]) & 0xC0) == 0x80) --end;
    vterm_input_write(vt, out_.data() + at, end - at);
    at = end;
  }
}

char32_t Cp437ToUnicode(unsigned char ch) { return kCp437[ch]; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

unsigned char UnicodeToCp437(char32_t cp) {
  if (cp == 0) return ' ';
  if (cp >= 0x20 && cp < 0x7F) return static_cast<unsigned char>(cp);
  static const std::unordered_map<char32_t, unsigned char> reverse = [] {
    std::unordered_map<char32_t, unsigned char> m;
    for (int i = 255; i >= 1; --i) m[kCp437[i]] = static_cast<unsigned char>(i);
    m[0x0020] = ' ';
    // Look-alikes that other character sets use for the same shapes.
    m[0x03B2] = 0xE1;  // beta for sharp s
    m[0x03BC] = 0xE6;  // mu for micro
    m[0x2126] = 0xEA;  // ohm for omega
    m[0x2205] = 0xED;  // empty set for phi
    m[0x00F8] = 0xED;
    m[0x2208] = 0xEE;  // element of for epsilon
    m[0x2211] = 0xE4;  // n-ary sum for sigma
    return m;
  }();
  auto it = reverse.find(cp);
  return it == reverse.end() ? static_cast<unsigned char>('?') : it->second;
}

namespace {

// A CP437 byte that is the same byte in UTF-8: printable ASCII, and the
// controls a write acts on (unless they are to show as their glyphs).
bool SameInUtf8(unsigned char ch, bool controlsAsGlyphs) {
  if (ch >= 0x20 && ch < 0x7F) return true;
  return !controlsAsGlyphs && (ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 12 || ch == 13 || ch == 27);
}

// Every screen drawn goes through here on its way to the model: the runs
// that need no change, nearly all of a screen, are copied whole.
void AppendCp437AsUtf8(std::string& out, std::string_view text, bool controlsAsGlyphs) {
  const size_t n = text.size();
  for (size_t at = 0; at < n;) {
    size_t run = at;
    while (run < n && SameInUtf8(static_cast<unsigned char>(text[run]), controlsAsGlyphs)) ++run;
    out.append(text.data() + at, run - at);
    if (run < n) AppendUtf8(out, kCp437[static_cast<unsigned char>(text[run++])]);
    at = run;
  }
}

}  // namespace

std::string Cp437ToUtf8(std::string_view text, bool controlsAsGlyphs) {
  std::string out;
  out.reserve(text.size());
  AppendCp437AsUtf8(out, text, controlsAsGlyphs);
  return out;
}

void ConsoleAttach(int inFd, int outFd) {
  Drain();
  if (con.mirroring) return;
  if (outFd < 0 || !isatty(outFd)) return;
  con.outFd = outFd;
  con.inFd = inFd >= 0 && isatty(inFd) ? inFd : -1;
  con.mirroring = true;
  if (con.suspended == 0) {
    TakeTerminal();
    Repaint();
  }
}

void ConsoleAttachWhenShown(int inFd, int outFd) {
  Init();
  if (con.mirroring || outFd < 0 || !isatty(outFd)) return;
  con.laterIn = inFd;
  con.laterOut = outFd;
}

void ConsoleLetGo() {
  con.laterIn = con.laterOut = -1;
  ConsoleRestore();
}

void ConsoleRestore() {
  // A terminal still waiting to be taken is shown the last screen first,
  // as one taken long ago would have it.
  if (con.laterOut >= 0) Flush();
  if (con.outFd < 0) return;
  if (con.mirroring && con.suspended == 0) {
    Flush();
    // The terminal is given back under the lowest row that holds anything.
    // Only a screen used to its last row needs the line feed past it: on a
    // screen of 25 rows that feed scrolls the top row away, and a few lines
    // at the top (a maintenance mode's result) would go with it.
    Drain();
    int last = kRows;
    while (last > 0 && RowIsBlank(last - 1)) --last;
    if (last < kRows) {
      StopMirroring("\x1b[r\x1b[0m\x1b[?25h\x1b[" + std::to_string(last + 1) + ";1H");
      return;
    }
  }
  StopMirroring();
}

bool ConsoleIsTerminal() { return con.mirroring || con.laterOut >= 0; }

void ConsoleFlush() {
  if (con.vt != nullptr) Flush();
  ConsoleServeFlush();
}

double ConsoleFlushSoon(double now) {
  double& last = con.flushedSoonAt;
  if (last >= 0 && now >= last && now - last < con.paintGap) return last + con.paintGap;
  ConsoleFlush();
  last = now;
  return -1;
}

bool ConsoleCursorShown() {
  Drain();
  return con.cursorVisible;
}

void ConsoleReset() {
  ConsoleLetGo();
  // A fresh model: a screen reset leaves the library's parser inside
  // whatever sequence the last write ended in, while the guard starts over,
  // and the two would count that sequence's parameters differently.
  if (con.vt != nullptr) vterm_free(con.vt);
  con.vt = nullptr;
  Init();
  con.feed.Reset();
  con.pending.clear();
  con.top = 1;
  con.bottom = kRows;
  con.fg = 7;
  con.bg = 0;
  con.cursorVisible = true;
  con.suspended = 0;
  con.dirty.fill(false);
  con.bell = false;
  con.cursorMoved = false;
  con.flushedSoonAt = -1;
  con.paintGap = 0;
}

void ConsoleSetPaintGap(double seconds) { con.paintGap = std::max(seconds, 0.0); }

void ConsoleWrite(std::string_view cp437) {
  // Straight onto what the model has yet to take.
  const size_t from = con.pending.size();
  AppendCp437AsUtf8(con.pending, cp437, false);
  // The DOS console driver homes the cursor when it clears the screen; the
  // door's screens are drawn on that assumption.
  size_t clear = std::string::npos;
  for (size_t at = con.pending.find("\x1b[2J", from); at != std::string::npos;
       at = con.pending.find("\x1b[2J", at + 7)) {
    con.pending.insert(at + 4, "\x1b[H");
    clear = at;
  }
  // A screen cleared over one the model has not taken yet (drawn between two
  // paints, or with nobody shown the console): the one under it is left out
  // now, a screen at a time, rather than many at once in a later draw.
  if (clear != std::string::npos && clear >= kCutBytes) CutBefore(clear);
  Fed();
}

void ConsoleSetCursor(int row, int col) {
  AppendCup(con.pending, std::clamp(row, 1, kRows), std::clamp(col, 1, kCols));
  Fed();
}

void ConsoleGetCursor(int& row, int& col) {
  Drain();
  VTermPos pos{};
  vterm_state_get_cursorpos(con.state, &pos);
  row = std::min(pos.row, kRows - 1) + 1;
  col = std::min(pos.col, kCols - 1) + 1;
}

void ConsoleCursorVisible(bool visible) { Feed(visible ? "\x1b[?25h" : "\x1b[?25l"); }

void ConsoleSetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kRows);
  bottom = std::clamp(bottom, 1, kRows);
  if (top >= bottom) return;  // a terminal cannot scroll a region of one row
  con.top = top;
  con.bottom = bottom;
  // Setting the region homes the cursor; the door expects it to stay put,
  // so it is saved around it with ESC 7 and ESC 8 (which also keep the pen,
  // unchanged between). Asking the model where the cursor is would make it
  // take everything drawn since it was last read.
  Feed("\x1b\x37\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r\x1b\x38");
}

void ConsoleSetColour(int fg, int bg) {
  con.fg = fg;
  con.bg = bg;
  Feed(PcSgr(fg & 15, bg & 7, (fg & 16) != 0));
}

void ConsolePutCell(int row, int col, unsigned char ch, unsigned char attr) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  std::string s =
      "\x1b"
      "7" +
      Cup(row, col) + PcSgr(attr & 15, (attr >> 4) & 7, (attr & 0x80) != 0);
  AppendUtf8(s, kCp437[ch]);
  s += "\x1b"
       "8";
  Feed(s);
}

int ConsolePutText(int row, int col, std::string_view text, unsigned char attr) {
  const int after = col + static_cast<int>(text.size());
  if (row < 1 || row > kRows) return after;
  std::string s =
      "\x1b"
      "7" +
      PcSgr(attr & 15, (attr >> 4) & 7, (attr & 0x80) != 0);
  bool placed = false;
  for (char c : text) {
    if (col >= 1 && col <= kCols) {
      if (!placed) s += Cup(row, col);
      placed = true;
      AppendUtf8(s, kCp437[static_cast<unsigned char>(c)]);
    }
    ++col;
  }
  s += "\x1b"
       "8";
  if (placed) Feed(s);
  return after;
}

void ConsoleTeletype(unsigned char ch) {
  std::string s = CurrentSgr();
  if (ch == 7 || ch == 8 || ch == 10 || ch == 13) {
    s += static_cast<char>(ch);
  } else {
    AppendUtf8(s, kCp437[ch]);
  }
  Feed(s);
}

void ConsoleClearWindow() {
  std::string s = CurrentSgr();
  for (int r = con.top; r <= con.bottom; ++r) s += Cup(r, 1) + "\x1b[2K";
  s += Cup(con.top, 1);
  Feed(s);
}

void ConsoleClearAll() { Feed(CurrentSgr() + "\x1b[2J\x1b[H"); }

void ConsoleReadScreen(uint16_t* cells) {
  Drain();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell = CellAt(r, c);
      unsigned char ch = UnicodeToCp437(cell.chars[0]);
      cells[r * kCols + c] = static_cast<uint16_t>(ch | (AttributeOf(cell) << 8));
    }
  }
}

std::string ConsoleRowText(int row) {
  Drain();
  std::string text(kCols, ' ');
  if (row < 1 || row > kRows) return text;
  for (int c = 0; c < kCols; ++c) {
    text[static_cast<size_t>(c)] = static_cast<char>(UnicodeToCp437(CellAt(row - 1, c).chars[0]));
  }
  return text;
}

void ConsoleBeep() { Feed("\a"); }

void ConsoleSuspend() {
  Init();
  // The terminal is brought up to date before it is handed over (the shell
  // starts on the screen the door cleared for it), so the flush comes first.
  if (con.suspended > 0 || !con.mirroring) {
    ++con.suspended;
    return;
  }
  Flush();
  ++con.suspended;
  TerminalRestore(con.outFd);  // writes the terminal reset first
  if (con.inFd >= 0 && con.inFd != con.outFd) TerminalRestore(con.inFd);
  // The reset leaves the cursor under the door's last row, as the end of
  // the door wants it; a program run in between (the sysop's shell, on a
  // screen the door has just cleared) starts where the door's cursor is.
  int row = 1, col = 1;
  ConsoleGetCursor(row, col);
  SendToTerminal(Cup(row, col));
}

void ConsoleResume() {
  if (con.suspended == 0) return;
  if (--con.suspended > 0 || !con.mirroring) return;
  // Drawn while the terminal was handed over: nobody saw it, and the whole
  // screen is painted now.
  Drain();
  ForgetChanges();
  TakeTerminal();
  Repaint();
}

}  // namespace platform
