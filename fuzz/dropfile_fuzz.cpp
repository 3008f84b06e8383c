// Every drop-file reader fed any file as the file it reads. The first byte
// picks the format; the rest is the file. A reader may end in the fatal
// report (a damaged file) but must never crash or hang.
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "fuzz/fuzz.h"

namespace {

struct Format {
  const char* fileName;
  void (*read)();
};

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"DOOR.SYS", ReadDoorSys},
      {"USERINFO.DAT", ReadUserinfoDat},
  };
  return formats;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Format& format = Formats()[data[0] % Formats().size()];
  fuzz::StartSession();
  std::string path = fuzz::WriteInput(format.fileName, fuzz::Bytes(data + 1, size - 1));
  Session.DropFilePath = path;
  fuzz::Contain([&] { format.read(); });
  return 0;
}
