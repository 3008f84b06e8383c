#include "platform/platform.h"

namespace platform {
std::string FakeKeyboard::Read() {
  if (keys_.empty()) return "";
  std::string k = keys_.front();
  keys_.erase(keys_.begin());
  return k;
}
void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) keys_.push_back(std::string(1, c));
}
Keyboard& TheKeyboard() { throw Fault{5}; }
void UseKeyboard(Keyboard*) {}
void KeyboardAttach(int) {}
void KeyboardDetach() {}
void KeyDecoder::Feed(unsigned char) { throw Fault{5}; }
void KeyDecoder::Flush() { throw Fault{5}; }
std::string KeyDecoder::Take() { throw Fault{5}; }
void KeyDecoder::Decode() { throw Fault{5}; }
}  // namespace platform
