// What every fuzz target shares: a door session wired to a test clock, a
// fake keyboard, a headless console and a fake line, inside a private
// temporary directory, so that a target can feed any bytes to one routine
// and let it end the program the way the door would (fatal report, exit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "serial/serial.h"

namespace fuzz {

// The fake line the session talks to; what the caller "types" goes in here.
FakeLine& TheLine();

// Puts the door, the application and the console back to their start state,
// with a remote caller on the fake line (ANSI on), in the fuzz directory.
void StartSession();

// Runs body; the door ending itself (ProgramEnd) or a fault reaching here is
// a normal outcome for hostile input and is swallowed. Anything else (a
// crash, a sanitizer report, another exception) is the fuzzer's finding.
void Contain(const std::function<void()>& body);

// Writes bytes to a file of the fuzz directory and returns its absolute path.
std::string WriteInput(const std::string& name, std::string_view bytes);

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
