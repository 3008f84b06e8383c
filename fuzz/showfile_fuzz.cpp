// A sysop-edited ANSI file of any content sent with ShowFile to the caller
// and the local console.
#include <string>

#include "door/door.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartSession();
  std::string name = fuzz::WriteInput("show.ans", fuzz::Bytes(data, size));
  fuzz::Contain([&] { ShowFile(name); });
  return 0;
}
