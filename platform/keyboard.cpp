// The sysop's keyboard. A terminal sends escape sequences for the keys a PC
// keyboard reports as scan codes; the door expects the PC form (NUL and the
// scan code), so the sequences of the common terminals are translated here.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/platform.h"

namespace platform {

namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// PC scan codes of the letter keys, a to z.
constexpr unsigned char kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

enum Scan : int {
  kF1 = 0x3B,  // F1-F10 follow in order
  kHome = 0x47,
  kUp = 0x48,
  kPgUp = 0x49,
  kLeft = 0x4B,
  kRight = 0x4D,
  kEnd = 0x4F,
  kDown = 0x50,
  kPgDn = 0x51,
  kIns = 0x52,
  kDel = 0x53,
  kShiftTab = 0x0F,
  kF11 = 0x85,
  kF12 = 0x86,
  kAlt1 = 0x78,  // Alt-1 to Alt-9, then Alt-0
};

// The cursor keys, which terminals send after "ESC [" or "ESC O" alike.
// Empty for any other final byte.
std::string CursorKey(char final) {
  switch (final) {
    case 'A':
      return Extended(kUp);
    case 'B':
      return Extended(kDown);
    case 'C':
      return Extended(kRight);
    case 'D':
      return Extended(kLeft);
    case 'H':
      return Extended(kHome);
    case 'F':
      return Extended(kEnd);
    default:
      return "";
  }
}

// The key for a CSI sequence: params are the bytes between "[" and the
// final byte. Empty when the sequence means nothing to the door.
std::string CsiKey(const std::string& params, char final) {
  // Modifiers (";2" shift, ";5" control ...) on cursor keys do not change
  // which key it is; on function keys they would, and those are dropped.
  std::string first = params.substr(0, params.find(';'));
  bool modified = params.find(';') != std::string::npos;
  if (params.empty() || first == "1") {
    if (std::string key = CursorKey(final); !key.empty()) return key;
  }
  if (params.empty()) {
    if (final == 'Z') return Extended(kShiftTab);
    // rxvt sends the shifted arrows with lower-case finals.
    if (final >= 'a' && final <= 'd') return CursorKey(static_cast<char>(final - 'a' + 'A'));
    return "";
  }
  if (final != '~' && final != '^' && final != '$' && final != '@') return "";
  for (char c : first) {
    if (c < '0' || c > '9') return "";
  }
  if (first.empty() || first.size() > 3) return "";
  int n = std::stoi(first);
  bool plain = !modified && final == '~';
  // The keypad block, in the VT220 numbering.
  static constexpr int kEditing[9] = {0, kHome, kIns, kDel, kEnd, kPgUp, kPgDn, kHome, kEnd};
  if (n >= 1 && n <= 8) return Extended(kEditing[n]);
  // Function keys: F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24.
  if (!plain) return "";
  if (n >= 11 && n <= 15) return Extended(kF1 + n - 11);
  if (n >= 17 && n <= 21) return Extended(kF1 + 5 + n - 17);
  if (n == 23) return Extended(kF11);
  if (n == 24) return Extended(kF12);
  return "";
}

std::string Ss3Key(char final) {
  if (final >= 'P' && final <= 'S') return Extended(kF1 + final - 'P');
  if (final == 'M') return "\r";  // keypad Enter in application mode
  return CursorKey(final);
}

// A key typed with Alt (the terminal sends ESC first).
std::string AltKey(unsigned char c) {
  if (c >= 'a' && c <= 'z') return Extended(kLetterScan[c - 'a']);
  if (c >= 'A' && c <= 'Z') return Extended(kLetterScan[c - 'A']);
  if (c >= '1' && c <= '9') return Extended(kAlt1 + c - '1');
  if (c == '0') return Extended(kAlt1 + 9);
  return "";
}

// An ordinary byte as the PC keyboard would give it.
std::string PlainKey(unsigned char c) {
  if (c == 127) return "\b";  // the terminal's Backspace key sends DEL
  if (c == '\n') return "\r";
  return std::string(1, static_cast<char>(c));
}

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One more than any sequence of the terminals above; longer ones are noise.
constexpr size_t kLongestSequence = 12;

}  // namespace

// ---------------------------------------------------------------------------

void KeyDecoder::Feed(unsigned char byte) {
  partial_ += static_cast<char>(byte);
  Decode();
}

void KeyDecoder::Flush() {
  if (partial_ == "\x1b") {
    ready_.push_back("\x1b");
  } else if (partial_ == "\x1bO") {
    ready_.push_back(AltKey('O'));  // Alt-O, not the start of a sequence after all
  }
  // Anything else is a sequence cut short: dropped.
  partial_.clear();
}

std::string KeyDecoder::Take() {
  if (ready_.empty()) return "";
  std::string key = ready_.front();
  ready_.erase(ready_.begin());
  return key;
}

void KeyDecoder::Decode() {
  const unsigned char first = static_cast<unsigned char>(partial_[0]);
  const size_t n = partial_.size();
  auto done = [this](std::string key) {
    if (!key.empty()) ready_.push_back(std::move(key));
    partial_.clear();
  };

  if (first >= 0x80) {
    // UTF-8 from the sysop's terminal: the character in the door's set.
    size_t want = Utf8Length(first);
    if (want == 0) return done("");
    if (n > 1 && (static_cast<unsigned char>(partial_[n - 1]) & 0xC0) != 0x80) {
      // Broken sequence: drop it and start again with this byte.
      unsigned char b = static_cast<unsigned char>(partial_[n - 1]);
      partial_.clear();
      return Feed(b);
    }
    if (n < want) return;
    char32_t cp = first & (want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07);
    for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(partial_[i]) & 0x3F);
    unsigned char ch = UnicodeToCp437(cp);
    return done(ch >= 0x80 ? std::string(1, static_cast<char>(ch)) : std::string());
  }

  if (first != 0x1b) return done(PlainKey(first));
  if (n == 1) return;

  const unsigned char second = static_cast<unsigned char>(partial_[1]);
  if (second == '[') {
    if (n == 2) return;
    if (n == 3 && partial_[2] == '[') return;  // linux console F1-F5: ESC [ [ A..E
    if (partial_[2] == '[') {
      char c = partial_[3];
      return done(c >= 'A' && c <= 'E' ? Extended(kF1 + c - 'A') : "");
    }
    unsigned char last = static_cast<unsigned char>(partial_[n - 1]);
    if (last >= 0x40 && last <= 0x7E) return done(CsiKey(partial_.substr(2, n - 3), static_cast<char>(last)));
    if (last < 0x20 || last > 0x3F || n >= kLongestSequence) return done("");
    return;
  }
  if (second == 'O') {
    if (n == 2) return;
    return done(Ss3Key(partial_[2]));
  }
  if (second == 0x1b) {
    // ESC pressed twice, or ESC and then a sequence: the first is a key.
    ready_.push_back("\x1b");
    partial_.erase(0, 1);
    return;
  }
  std::string alt = AltKey(second);
  if (!alt.empty()) return done(alt);
  // ESC followed by something else: the ESC key, then that key.
  ready_.push_back("\x1b");
  partial_.erase(0, 1);
  Decode();
}

// ---------------------------------------------------------------------------

std::string FakeKeyboard::Read() {
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.erase(keys_.begin());
  return key;
}

void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) keys_.emplace_back(1, c);
}

namespace {

// No keyboard at all (a door run without a terminal).
class NoKeyboard : public Keyboard {
 public:
  std::string Read() override { return ""; }
  bool Waiting() override { return false; }
  int Fd() override { return -1; }
};

// How long a lone ESC waits for the rest of a sequence.
constexpr int kEscapeGapMs = 40;

class TerminalKeyboard : public Keyboard {
 public:
  void Attach(int fd) {
    fd_ = fd;
    decoder_ = KeyDecoder{};
    keys_.clear();
  }
  void Detach() { fd_ = -1; }
  bool Attached() const { return fd_ >= 0 || !keys_.empty(); }

  std::string Read() override {
    Pump();
    if (keys_.empty()) return "";
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }

  bool Waiting() override {
    Pump();
    return !keys_.empty();
  }

  int Fd() override { return fd_; }

 private:
  // Reads what is there without blocking; a started sequence gets a short
  // grace for its remaining bytes.
  void Pump() {
    ReadAvailable(0);
    if (decoder_.Pending()) {
      if (fd_ < 0 || !ReadAvailable(kEscapeGapMs)) decoder_.Flush();
    }
    for (std::string key = decoder_.Take(); !key.empty(); key = decoder_.Take()) keys_.push_back(key);
  }

  // True when bytes were read.
  bool ReadAvailable(int waitMs) {
    bool any = false;
    if (waitMs == 0 && KnownQuiet(fd_)) return false;
    while (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, any ? 0 : waitMs);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) NoteQuiet(fd_);
      if (r <= 0) break;
      if (p.revents & POLLNVAL) {
        fd_ = -1;  // the terminal is gone: no more keys, the door carries on
        break;
      }
      unsigned char buf[64];
      ssize_t got = read(fd_, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        fd_ = -1;
        break;
      }
      for (ssize_t i = 0; i < got; ++i) decoder_.Feed(buf[i]);
      any = true;
    }
    return any;
  }

  int fd_ = -1;
  KeyDecoder decoder_;
  std::deque<std::string> keys_;
};

NoKeyboard noKeyboard;
TerminalKeyboard terminalKeyboard;
Keyboard* injected = nullptr;

}  // namespace

Keyboard& TheKeyboard() {
  if (injected != nullptr) return *injected;
  if (terminalKeyboard.Attached()) return terminalKeyboard;
  return noKeyboard;
}

void UseKeyboard(Keyboard* keyboard) { injected = keyboard; }

void KeyboardAttach(int fd) { terminalKeyboard.Attach(fd); }

void KeyboardDetach() { terminalKeyboard.Detach(); }

}  // namespace platform
