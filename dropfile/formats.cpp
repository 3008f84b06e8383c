// The table of drop-file formats: start-up reads the session through the
// first row whose pattern the configured path matches, exit writes it back
// through the row of the session's type.

#include "dropfile/formats.h"

#include <span>
#include <string>

#include "dropfile/dropfile.h"

namespace {

constexpr DropFormat Formats[] = {
    {.type = DropPcboardSys,
     .name = "PCBOARD.SYS",
     .match = PathMatch::EndsWith,
     .pattern = "PCBOARD.SYS",
     .read = ReadPcboardSys,
     .readStage = StageReadPcboardSys,
     .write = WritePcboardSys,
     .writeStage = StageWritePcboardSys,
     .capabilities = DropExitFlags},
    {.type = DropUsersSys,
     .name = "USERS.SYS",
     .match = PathMatch::EndsWith,
     .pattern = "USERS.SYS",
     .read = ReadUsersSys,
     .readStage = StageReadUsersSys,
     .write = WriteUsersSys,
     .writeStage = StageWriteUsersSys,
     .capabilities = DropExitFlags},
    {.type = DropDoorSys,
     .name = "DOOR.SYS",
     .match = PathMatch::EndsWith,
     .pattern = "DOOR.SYS",
     .read = ReadDoorSys,
     .readStage = StageReadDoorSys,
     .write = WriteDoorSys,
     .writeStage = StageWriteDoorSys},
    {.type = DropCallinfoBbs,
     .name = "CALLINFO.BBS",
     .match = PathMatch::EndsWith,
     .pattern = "CALLINFO.BBS",
     .read = ReadCallinfoBbs,
     .readStage = StageReadCallinfoBbs,
     .write = WriteCallinfoBbs,
     .writeStage = StageWriteCallinfoBbs},
    {.type = DropDorinfoDef,
     .name = "DORINFOx.DEF",
     .match = PathMatch::Last12Holds,
     .pattern = "DORINFO",
     .read = ReadDorinfoDef,
     .readStage = StageReadDorinfoDef,
     .write = WriteDorinfoDef,
     .writeStage = StageWriteDorinfoDef},
    {.type = DropSfdoorsDat,
     .name = "SFDOORS.DAT",
     .match = PathMatch::EndsWith,
     .pattern = "SFDOORS.DAT",
     .read = ReadSfdoorsDat,
     .readStage = StageReadSfdoorsDat,
     .write = WriteSfdoorsDat,
     .writeStage = StageWriteSfdoorsDat},
    {.type = DropUserinfoDat,
     .name = "USERINFO.DAT",
     .match = PathMatch::EndsWith,
     .pattern = "USERINFO.DAT",
     .read = ReadUserinfoDat,
     .readStage = StageReadUserinfoDat,
     .write = WriteUserinfoDat,
     .writeStage = StageWriteUserinfoDat},
    {.type = DropGtuserBbs,
     .name = "GTUSER.BBS",
     .match = PathMatch::EndsWith,
     .pattern = "GTUSER.BBS",
     .read = ReadGtuserBbs,
     .readStage = StageReadGtuserBbs,
     .write = NothingToWrite,
     .writeStage = StageReadGtuserBbs,
     .capabilities = DropPortFromConfiguration},
    {.type = DropTribbsSys,
     .name = "TRIBBS.SYS",
     .match = PathMatch::EndsWith,
     .pattern = "TRIBBS.SYS",
     .read = ReadTribbsSys,
     .readStage = StageReadTribbsSys,
     .write = WriteTribbsSys,
     .writeStage = StageWriteTribbsSys},
    {.type = DropDoor32Sys,
     .name = "DOOR32.SYS",
     .match = PathMatch::EndsWith,
     .pattern = "DOOR32.SYS",
     .read = ReadDoor32Sys,
     .readStage = StageReadDoor32Sys,
     .write = NothingToWrite,  // the format has no way back
     .writeStage = StageReadDoor32Sys,
     .capabilities = DropLineFromHandle},
    // A type of its own that no file has: nothing is read or written back.
    {.type = 5,
     .name = "",
     .match = PathMatch::None,
     .pattern = "",
     .read = nullptr,
     .readStage = StageDropFile,
     .write = NothingToWrite,
     .writeStage = StageDropFile},
};

bool Matches(const DropFormat& format, const std::string& path) {
  const std::string pattern = format.pattern;
  switch (format.match) {
    case PathMatch::None:
      return false;
    case PathMatch::EndsWith:
      // The size test must come first: for a path shorter than the pattern the subtraction would
      // wrap to a huge unsigned offset. C:\BBS\DOOR.SYS has 15 characters and its pattern 8, so
      // the compare starts at offset 7. DOOR32.SYS is compared by its tail OR32.SYS and so passes
      // by the earlier DOOR.SYS row.
      return path.size() >= pattern.size() &&
             path.compare(path.size() - pattern.size(), pattern.size(), pattern) == 0;
    case PathMatch::Last12Holds:
      // DORINFO1.DEF is exactly 12 characters, so a folder named DORINFO higher up the path does
      // not count. The 13 characters of DORINFO12.DEF lose their first D to the cut and do not
      // match.
      return (path.size() > 12 ? path.substr(path.size() - 12) : path).find(pattern) != std::string::npos;
  }
  return false;
}

}  // namespace

// The span, like the row pointers the look-ups return, refers to the static table, so it stays
// valid for the whole run.
std::span<const DropFormat> DropFormats() { return Formats; }

const DropFormat* DropFormatForPath(const std::string& path) {
  for (const DropFormat& format : Formats) {
    if (Matches(format, path)) return &format;
  }
  return nullptr;
}

// ReadPcboardSys and ReadUsersSys dereference this result without a null test, so the rows of
// their two types must stay in the table.
const DropFormat* DropFormatOfType(int16_t type) {
  for (const DropFormat& format : Formats) {
    if (format.type == type) return &format;
  }
  return nullptr;
}

void RunDropReader(const DropFormat& format) {
  Session.DropCapabilities = format.capabilities;
  ReaderErrorTrap(format.readStage, format.read);
}
void RunDropWriter(const DropFormat& format) { WriterErrorTrap(format.writeStage, format.write); }

void NothingToWrite() {}
