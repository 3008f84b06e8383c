// Little-endian fields of the binary records.

#include "session/binary.h"

#include <algorithm>
#include <bit>

// Converts text and numbers to and from fixed-width fields at a pointer the caller supplies, which
// must have room for the whole field. The integer and double functions share one pair of byte
// loops, so the layout doesn't depend on the host's byte order.
void PutText(uint8_t* out, size_t width, const std::string& text) {
  size_t n = text.size() < width ? text.size() : width;
  std::copy_n(text.data(), n, out);
  // No terminator is written: "AB" in width 4 becomes "AB" and two spaces, while "ABCDE" is cut to
  // "ABCD".
  std::fill_n(out + n, width - n, ' ');
}

std::string GetText(const uint8_t* in, size_t width) {
  // Padding stays in the result, so a short text comes back with its trailing spaces.
  return std::string(reinterpret_cast<const char*>(in), width);
}

namespace {

void PutUnsigned(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

uint64_t GetUnsigned(const uint8_t* in, size_t bytes) {
  uint64_t value = 0;
  // Starts at the last, most significant byte: 34 12 gives 0x12, then 0x1234.
  for (size_t i = bytes; i > 0; --i) value = (value << 8) | in[i - 1];
  return value;
}

}  // namespace

void PutInt16(uint8_t* out, int16_t value) { PutUnsigned(out, static_cast<uint16_t>(value), 2); }
int16_t GetInt16(const uint8_t* in) {
  // Going through uint16_t restores the sign: FE FF is 0xFFFE, returned as -2.
  return static_cast<int16_t>(static_cast<uint16_t>(GetUnsigned(in, 2)));
}
void PutInt32(uint8_t* out, int32_t value) { PutUnsigned(out, static_cast<uint32_t>(value), 4); }
int32_t GetInt32(const uint8_t* in) {
  return static_cast<int32_t>(static_cast<uint32_t>(GetUnsigned(in, 4)));
}
// Stores the bit pattern, not a rounded number, so -0.0 keeps its sign.
void PutDouble(uint8_t* out, double value) { PutUnsigned(out, std::bit_cast<uint64_t>(value), 8); }
double GetDouble(const uint8_t* in) { return std::bit_cast<double>(GetUnsigned(in, 8)); }
