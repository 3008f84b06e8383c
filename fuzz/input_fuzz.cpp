// What a caller sends while the door waits for an answer: any bytes on the
// line, at prompts of any length, with and without echo and auto-enter. The
// door must read an answer or end the session (time-out, time limit), the
// answer must never be longer than the prompt allows, and it holds only
// printable characters (no control byte, no DEL, nothing of an escape
// sequence's introducer).
#include <string>

#include "door/door.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fuzz::StartSession();
  int maxLength = data[0] % 81;
  int flags = data[1];
  fuzz::TheLine().Type(fuzz::Bytes(data + 2, size - 2));
  fuzz::Contain([&] {
    for (int answers = 0; answers < 64; ++answers) {
      DoorInput(maxLength, 5, 14, 1, flags & 1, "Answer: ", 15, 0, 0, 0, (flags >> 1) & 1);
      // 0 is "no limit".
      if (maxLength > 0 && Session.InputText.size() > static_cast<size_t>(maxLength) &&
          Session.InputText != "-1")
        __builtin_trap();
      for (char c : Session.InputText)
        if (c < 32 || c > 126) __builtin_trap();
      if (fuzz::TheLine().incoming.empty()) break;
    }
  });
  return 0;
}
