// The numeric reading of a caller's answers and of drop-file lines: the text
// to number conversions must give a number, or the overflow fault, for any
// text at all.
#include <cmath>
#include <string_view>

#include "app/app.h"
#include "dropfile/dropfile.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  (void)TextToNumber(text);
  (void)AnswerValue(text);
  fuzz::Contain([&] { (void)TextToInt16(text); });
  fuzz::Contain([&] { (void)TextToInt32(text); });
  fuzz::Contain([&] { (void)ClockToMinute(text); });
  (void)NameKey(text);
  (void)Trim(text);
  return 0;
}
