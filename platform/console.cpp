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
#include <string>
#include <unordered_map>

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

std::string Cup(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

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
  bool cursorMoved = false;
  bool bell = false;
  // What was drawn while no terminal showed the model. The emulator is the
  // costly part of a draw, and a waiting door redraws its status rows every
  // 30 seconds on a screen nobody may ever look at, so those bytes are given
  // to it only when the model is read (a terminal comes, a cell or the
  // cursor is asked for) or when this much has piled up. Empty whenever a
  // terminal shows the model: both ways one comes to show it, ConsoleAttach
  // and ConsoleResume, drain it first.
  std::string pending;
};

constexpr size_t kPendingBytes = 64 * 1024;

Console con;

// The colour set with ConsoleSetColour (16 and up blink).
std::string CurrentSgr() { return PcSgr(con.fg & 15, con.bg & 7, (con.fg & 16) != 0); }

int OnDamage(VTermRect rect, void*) {
  for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, kRows); ++r) con.dirty[r] = true;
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

void PaintRows(std::string& out) {
  std::string lastSgr;
  for (int r = 0; r < kRows; ++r) {
    if (!con.dirty[r]) continue;
    con.dirty[r] = false;
    if (r >= con.shownRows) continue;
    out += Cup(r + 1, 1);
    for (int c = 0; c < con.shownCols; ++c) {
      VTermScreenCell cell = CellAt(r, c);
      std::string sgr = CellSgr(cell);
      if (sgr != lastSgr) {
        out += sgr;
        lastSgr = sgr;
      }
      char32_t ch = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      AppendUtf8(out, ch);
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

// Brings the terminal up to date with the model.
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
  std::string out;
  if (ReadTerminalSize()) {
    // Resized: what it shows now is no longer what was painted.
    out += "\x1b[r\x1b[0m\x1b[2J";
    con.dirty.fill(true);
    con.cursorMoved = true;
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

// Gives the model what was drawn while no terminal showed it. Nobody saw
// those changes, so none is left for a terminal: one that comes is painted
// the whole screen, without a bell rung before it came.
void Drain() {
  Init();
  if (con.pending.empty()) return;
  con.feed.Write(con.vt, con.pending);
  con.pending.clear();
  ForgetChanges();
}

// A shown model changes at once; the sysop's terminal is brought up to date
// by ConsoleFlush when the door next waits (or ends), so a screenful drawn
// cell by cell goes out as one write instead of a repaint per cell.
void Feed(std::string_view utf8) {
  if (Shown()) {
    Init();
    con.feed.Write(con.vt, utf8);
    return;
  }
  con.pending += utf8;
  if (con.pending.size() >= kPendingBytes) Drain();
}

void Repaint() {
  if (!con.mirroring) return;
  ReadTerminalSize();
  con.dirty.fill(true);
  con.cursorMoved = true;
  SendToTerminal("\x1b[r\x1b[0m\x1b[2J");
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

std::string Cp437ToUtf8(std::string_view text, bool controlsAsGlyphs) {
  std::string out;
  out.reserve(text.size());
  for (char raw : text) {
    unsigned char ch = static_cast<unsigned char>(raw);
    bool control = ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 12 || ch == 13 || ch == 27;
    if (!controlsAsGlyphs && control) {
      out += raw;
    } else {
      AppendUtf8(out, kCp437[ch]);
    }
  }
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
}

void ConsoleWrite(std::string_view cp437) {
  std::string utf8 = Cp437ToUtf8(cp437, false);
  // The DOS console driver homes the cursor when it clears the screen; the
  // door's screens are drawn on that assumption.
  for (size_t at = utf8.find("\x1b[2J"); at != std::string::npos; at = utf8.find("\x1b[2J", at + 7)) {
    utf8.insert(at + 4, "\x1b[H");
  }
  Feed(utf8);
}

void ConsoleSetCursor(int row, int col) { Feed(Cup(std::clamp(row, 1, kRows), std::clamp(col, 1, kCols))); }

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
  Drain();
  TakeTerminal();
  Repaint();
}

}  // namespace platform
