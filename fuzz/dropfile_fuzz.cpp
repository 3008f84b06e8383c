// Every drop-file reader fed any file as the file it reads, and, when the
// reader takes it, the writer putting it back. The first byte picks the
// format; the rest is the file, and after a "\xff\xfe\xfd" marker the file
// the format reads beside it (the PCBOARD.SYS of a USERS.SYS session, the
// DOOR.SYS of a USERINFO.DAT one). A damaged file may end in the fatal report
// but never in a crash, a hang or a sanitizer report.
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/dropfile.h"
#include "fuzz/fuzz.h"

namespace {

const std::vector<const DropFormat*>& Readable() {
  static const std::vector<const DropFormat*> formats = [] {
    std::vector<const DropFormat*> list;
    for (const DropFormat& f : DropFormats()) {
      if (f.read != nullptr && f.match != PathMatch::None) list.push_back(&f);
    }
    return list;
  }();
  return formats;
}

std::string FileName(const DropFormat& format) {
  if (format.match == PathMatch::Last12Holds) return std::string(format.pattern) + "1.DEF";
  return format.pattern;
}

std::string Companion(int16_t type) {
  if (type == DropUsersSys) return "PCBOARD.SYS";
  if (type == DropUserinfoDat) return "DOOR.SYS";
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DropFormat& format = *Readable()[data[0] % Readable().size()];
  std::string_view rest = fuzz::Bytes(data + 1, size - 1);
  std::string_view second;
  if (size_t mark = rest.find("\xff\xfe\xfd"); mark != std::string_view::npos) {
    second = rest.substr(mark + 3);
    rest = rest.substr(0, mark);
  }
  fuzz::StartSession();
  Session.DropFilePath = fuzz::WriteInput(FileName(format), rest);
  if (std::string other = Companion(format.type); !other.empty()) fuzz::WriteInput(other, second);
  if (format.portFromConfiguration) {
    Session.ComPort = 1;
    Session.NodeNumber = 1;
  }
  fuzz::Contain([&] {
    RunDropReader(format);
    Session.DropFileType = format.type;
    RunDropWriter(format);
  });
  return 0;
}
