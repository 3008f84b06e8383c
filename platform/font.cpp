/*
 * Gives every character the same blank shape.
 */
#include "platform/platform.h"

namespace platform {
const uint8_t* GlyphRows(unsigned char) {
  // Static, so the returned pointer stays valid.
  static const uint8_t blank[8] = {};
  return blank;
}
}  // namespace platform
