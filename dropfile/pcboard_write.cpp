// The PCBoard write-back at exit: the caller's record of the BBS user file,
// PCBOARD.SYS and, for USERS.SYS sessions, USERS.SYS. Each writer sets the
// door's fields in the image its reader kept and writes the image whole, so
// every byte the door does not set goes back as it was read.
//
// The user file is shared by every node of the BBS: only the caller's record
// is written, in place. The drop files belong to this node and are replaced
// in one step, never left half written. None of them is ever created here.

#include <algorithm>
#include <string>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "dropfile/pcboard.h"
#include "platform/platform.h"

namespace {

using namespace pcboard;

void UpdateUserRecord() {
  std::string& user = Session.PcbUserImage;
  WriteRows(UserRows, user);
  uint64_t offset = static_cast<uint64_t>(Session.UserRecordNumber - 1) * UserRecordLength;
  platform::WriteFileAt(platform::ResolvePath(Session.PcbUserFilePath), offset, user);
}

void UpdatePcboardSys(const std::string& path, bool ownSession) {
  std::string& image = Session.PcbSysImage;
  WriteRows(SysRows, image);
  if (ownSession) WriteRows(SysOwnRows, image);
  // Replaced only where it is: a PCBOARD.SYS that went away during the
  // session is not made again.
  std::string resolved = platform::ResolvePath(path);
  platform::ReadFileBytes(resolved, 0, 0);
  platform::WriteFileAtomic(resolved, image);
}

}  // namespace

void WritePcboardSys() {
  UpdateUserRecord();
  UpdatePcboardSys(Session.DropFilePath, true);
}

namespace {

void UpdateUsersSys(bool longLayout) {
  std::string& image = Session.UsersSysImage;
  WriteRows(UsersRows, image);
  // Only as much of the alias as the file held when it was read.
  if (longLayout && image.size() > UsersAlias) {
    PutText(reinterpret_cast<uint8_t*>(image.data()) + UsersAlias,
            std::min(UsersAliasWidth, image.size() - UsersAlias), Session.AliasName);
  }
  std::string resolved = platform::ResolvePath(Session.DropFilePath);
  platform::ReadFileBytes(resolved, 0, 0);
  platform::WriteFileAtomic(resolved, image);
}

}  // namespace

void WriteUsersSys() {
  UpdateUserRecord();
  UpdatePcboardSys(PcboardSysBesideUsersSys(), false);
  if (Session.UsersSysVersion >= UsersLongLayoutVersion) {
    WriteUsersSysV15();
  } else {
    UpdateUsersSys(false);
  }
}

long UsersSysDayNumber(const std::string& yymmdd) {
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  auto part = [&](size_t from) { return TextToNumber(from < yymmdd.size() ? yymmdd.substr(from, 2) : ""); };
  long yy = static_cast<long>(part(0)), month = static_cast<long>(part(2)), day = static_cast<long>(part(4));
  if (yy == 0 && month == 0 && day == 0) return 0;  // no date: the count's own zero
  // Two digits cover 1980-2079, the years the 16-bit count reaches.
  long year = yy < 80 ? 2000 + yy : 1900 + yy;
  return (year - 1900) * 36525 / 100 + day + (month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0);
}

void WriteUsersSysV15() {
  WriterErrorTrap(StageWriteUsersSys, [] { UpdateUsersSys(true); });
}
