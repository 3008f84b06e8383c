// Any text through the door's single output path: the colour-code expansion,
// positioning, case conversion and centring of DoorPrint, then the bytes the
// caller gets fed back into the local console model. The first bytes choose
// the arguments so one corpus covers every combination.
#include <string>

#include "fuzz/fuzz.h"
#include "screen/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzz::StartSession();
  int fg = data[0] & 15, bg = (data[0] >> 4) & 7;
  int row = data[1] % 27, col = data[2] % 83;  // one past each edge, and 0
  int flags = data[3];
  std::string text(fuzz::Bytes(data + 4, size - 4));
  fuzz::Contain([&] {
    DoorPrint(text, fg, bg, flags & 1, 0, row, col, (flags >> 1) & 1, (flags >> 2) & 1,
              ((flags >> 3) & 3) == 1   ? 1
              : ((flags >> 3) & 3) == 2 ? -1
                                        : 0,
              (flags >> 5) & 1);
  });
  return 0;
}
