/*
 * Builds fixed-width records as raw bytes, with Padded keeping the text fields at their widths.
 */
#include "tests/support/records.h"

#include <cstdint>
#include <cstring>

std::string Padded(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

std::string ProfileBytes(std::string_view alias, std::string_view userName, int seed) {
  std::string rec = Padded(alias, 30) + Padded(userName, 30);
  // Unsigned arithmetic wraps, so a seed gives the same bytes on each run; after 60 bytes of names
  // the loop adds 706.
  unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
  while (rec.size() < 766) {
    x = x * 1103515245u + 12345u;
    rec += static_cast<char>((x >> 16) & 0xFF);
  }
  return rec;
}

std::string LastSeenBytes(std::string_view name, double dayNumber) {
  std::string rec = Padded(name, 40);
  // Stored little-endian whatever the host.
  unsigned char raw[8];
  uint64_t bits = 0;
  std::memcpy(&bits, &dayNumber, 8);
  // Shifting takes the lowest byte first: 1.0 becomes six 00 bytes, then F0 and 3F.
  for (int i = 0; i < 8; ++i) raw[i] = static_cast<unsigned char>(bits >> (8 * i));
  rec.append(reinterpret_cast<const char*>(raw), 8);
  return rec;
}
