// Terminal key sequences from the sysop's keyboard: any bytes, fed one at a
// time with flushes at the points the input picks, always decode into keys
// without losing the decoder's footing or growing without bound.
#include "fuzz/fuzz.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::KeyDecoder decoder;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE) {
      decoder.Flush();
    } else {
      decoder.Feed(data[i]);
    }
    while (!decoder.Take().empty()) {
    }
  }
  decoder.Flush();
  while (!decoder.Take().empty()) {
  }
  if (decoder.Pending()) __builtin_trap();  // a flush must complete every key
  return 0;
}
