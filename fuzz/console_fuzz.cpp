// Any bytes written to the local console model, the way ANSI art, a caller's
// echoed input and the carrier-lost notice reach it: escape sequences of any
// length, control bytes, 8-bit characters, all in one write and again split
// at an arbitrary point.
#include <string_view>

#include "fuzz/fuzz.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  platform::ConsoleReset();
  std::string_view bytes = fuzz::Bytes(data + 1, size - 1);
  size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  platform::ConsoleWrite(bytes.substr(0, cut));
  platform::ConsoleWrite(bytes.substr(cut));
  platform::ConsoleWrite(bytes);
  uint16_t cells[2000];
  platform::ConsoleReadScreen(cells);
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  if (row < 1 || row > 25 || col < 1 || col > 80) __builtin_trap();
  return 0;
}
