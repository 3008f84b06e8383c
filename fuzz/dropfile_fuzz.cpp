// Every drop-file reader fed any file as the file it reads, and, when the
// reader takes it, the writer putting it back. The first byte picks the
// format; the rest is the file and, after each "\xff\xfe\xfd" marker, the
// next of the files the format reads beside it:
//   USERINFO.DAT   its DOOR.SYS
//   USERS.SYS      its PCBOARD.SYS, PCBOARD.DAT, the BBS user file
//   PCBOARD.SYS    its PCBOARD.DAT, the BBS user file
// A file the input leaves out is a sound one, so that a damaged drop file
// alone still reaches every reader behind it. A damaged file may end in the
// fatal report but never in a crash, a hang or a sanitizer report.
#include <string>
#include <string_view>
#include <vector>

#include "dropfile/dropfile.h"
#include "fuzz/fuzz.h"
#include "tests/support/caller/caller.h"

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

// The sound files beside a drop file, for what the input leaves out (its
// DOOR.SYS is the one the end-to-end tests write).
std::string SoundPcboardSys() {
  std::string image(128, ' ');
  image.replace(0, 8, "-1 0-1 0");
  image.replace(13, 10, "3840038400");
  image[23] = 1;  // the caller's record of the user file
  image[24] = 0;
  image.replace(25, 4, "JOHN");
  image.replace(84, 11, "JOHN CALLER");
  image[109] = 60;  // minutes
  image[110] = 0;
  image[111] = 1;  // node
  image[125] = '1';
  return image;
}

// PCBOARD.DAT naming the user file on the line the reader takes it from.
std::string SoundPcboardDat() {
  std::vector<std::string> lines(78, "0");
  lines[28] = "PCBUSERS";
  return JoinCrLf(lines);
}

std::string SoundUserFile() { return std::string(4 * 400, ' '); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DropFormat& format = *Readable()[data[0] % Readable().size()];
  std::vector<std::string_view> pieces;
  std::string_view rest = fuzz::Bytes(data + 1, size - 1);
  for (;;) {
    size_t mark = rest.find("\xff\xfe\xfd");
    pieces.push_back(rest.substr(0, mark));
    if (mark == std::string_view::npos) break;
    rest = rest.substr(mark + 3);
  }
  auto piece = [&](size_t n, const std::string& otherwise) {
    return n < pieces.size() ? std::string(pieces[n]) : otherwise;
  };

  fuzz::StartSession();
  Session.DropFilePath = fuzz::WriteInput(FileName(format), pieces[0]);
  // Every file beside it is written each time, so that nothing of an
  // earlier input decides this one.
  size_t next = 1;
  if (format.type == DropUserinfoDat)
    fuzz::WriteInput("DOOR.SYS", piece(next++, JoinCrLf(DoorSysLines("JOHN CALLER", 60))));
  if (format.type == DropUsersSys) fuzz::WriteInput("PCBOARD.SYS", piece(next++, SoundPcboardSys()));
  if (format.type == DropUsersSys || format.type == DropPcboardSys) {
    fuzz::WriteInput("PCBOARD.DAT", piece(next++, SoundPcboardDat()));
    fuzz::WriteInput("PCBUSERS", piece(next++, SoundUserFile()));
  }
  if ((format.capabilities & DropPortFromConfiguration) != 0) {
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
