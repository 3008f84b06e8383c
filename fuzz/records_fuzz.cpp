// The record decoders of "qly.dat" and "qly.idx": any 766 or 48 bytes
// decode, and what decodes encodes back to the same bytes (the file is
// rewritten record by record, so a decoder that loses bytes loses profiles).
#include <cstring>

#include "app/app.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= ProfileRecord::Size) {
    ProfileRecord profile = ProfileRecord::Decode(data);
    auto again = profile.Encode();
    if (std::memcmp(again.data(), data, ProfileRecord::Size) != 0) __builtin_trap();
  }
  if (size >= LastSeenRecord::Size) {
    LastSeenRecord seen = LastSeenRecord::Decode(data);
    auto again = seen.Encode();
    if (std::memcmp(again.data(), data, LastSeenRecord::Size) != 0) __builtin_trap();
  }
  return 0;
}
