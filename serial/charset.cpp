// The caller's character set. The door's screens are CP437, byte for byte;
// a caller whose terminal speaks UTF-8 gets each CP437 glyph as its UTF-8
// form, and what such a caller types comes back as CP437 bytes. The glyph
// table is the one the sysop's console mirror uses, so both screens show the
// same shapes.
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "serial/serial.h"

std::string Cp437ToUtf8Line(std::string_view cp437) {
  // Controls the door sends as controls (BS, CR, LF, ESC, ...) stay controls;
  // every other byte is the glyph a CP437 terminal would show for it.
  return platform::Cp437ToUtf8(cp437, false);
}

int Utf8ToCp437Reader::Feed(unsigned char byte) {
  if (byte < 0x80) {
    need_ = 0;  // an unfinished character before it is dropped
    return byte;
  }
  if ((byte & 0xC0) == 0x80) {
    if (need_ == 0) return -1;  // a stray continuation byte
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--need_ > 0) return -1;
    if (code_ < min_ || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) return -1;
    unsigned char ch = platform::UnicodeToCp437(code_);
    // The table answers "?" for what CP437 cannot show: such a character is
    // dropped rather than turned into a question mark in an answer.
    if (ch == '?' && code_ != U'?') return -1;
    return ch;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    Start(byte & 0x1F, 1, 0x80);
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    Start(byte & 0x0F, 2, 0x800);
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    Start(byte & 0x07, 3, 0x10000);
  } else {
    need_ = 0;  // C0, C1 and F5-FF never start a character
  }
  return -1;
}

void Utf8ToCp437Reader::Start(char32_t bits, int continuation, char32_t smallest) {
  code_ = bits;
  need_ = continuation;
  min_ = smallest;
}
