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

// The user file keeps the last call as yymmdd, the session as mm-dd-yy.
// The date is cut by position, not parsed: one the BBS wrote oddly goes
// back in the shape it came in rather than as a date made up here.
std::string YymmddFromDashed(const std::string& date) {
  std::string year = date.size() >= 2 ? date.substr(date.size() - 2) : date;
  std::string day = date.size() > 3 ? date.substr(3, 2) : std::string();
  return year + date.substr(0, 2) + day;
}

void UpdateUserRecord() {
  std::string& user = Session.PcbUserImage;
  PutText(user, UserLocation, Session.Location);
  PutText(user, UserDataPhone, Session.DataPhone);
  PutText(user, UserHomePhone, Session.HomePhone);
  PutText(user, UserExpert, Session.ExpertMode);
  PutText(user, UserProtocol, Session.Protocol);
  PutText(user, UserFileScan, Session.LastFileScanDate);
  PutByte(user, UserSecurity, Session.SecurityLevel);
  PutInt16(user, UserTimesOn, Session.TimesOn);
  PutByte(user, UserPageLength, Session.PageLength);
  PutInt16(user, UserUploads, Session.TotalUploads);
  PutInt16(user, UserDownloads, Session.TotalDownloads);
  PutText(user, UserComment, Session.UserComment);
  PutText(user, UserExpiry, Session.ExpirationDate);
  PutText(user, UserLastCall, YymmddFromDashed(Session.LastCallDate));
  uint64_t offset = static_cast<uint64_t>(Session.UserRecordNumber - 1) * UserRecordLength;
  platform::WriteFileAt(platform::ResolvePath(Session.PcbUserFilePath), offset, user);
}

std::string FlagText(int16_t flag) { return NumberText(flag); }

void UpdatePcboardSys(const std::string& path, bool ownSession) {
  std::string& image = Session.PcbSysImage;
  PutText(image, SysDisplay, FlagText(Session.LocalDisplay));
  PutText(image, SysPrinter, FlagText(Session.PrinterOn));
  PutText(image, SysPage, FlagText(Session.PageOn));
  PutText(image, SysAlarm, FlagText(Session.AlarmOn));
  PutText(image, SysExitFlag, Session.PcbExitFlag);
  PutText(image, SysGraphics, Session.GraphicsMode);
  PutText(image, SysNodeChat, Session.PcbNodeChat);
  PutInt16(image, SysMinutesUsed, Session.MinutesUsed);
  PutInt16(image, SysDownloadK, Session.DownloadLimitBytes / 1024);
  PutInt16(image, SysMinutesAllowed, Session.MinutesLeft);
  if (ownSession) PutText(image, SysLanguage, Trim(Session.PcbLanguage));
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

constexpr long kLastUsersSysDay = 0xFFFF;

void UpdateUsersSys(bool longLayout) {
  std::string& image = Session.UsersSysImage;
  PutByte(image, UsersMarker39, 1);
  PutText(image, UsersTimeOn, ClockHhMm());
  PutText(image, UsersProtocol, Session.Protocol);
  PutInt16(image, UsersSecurity, Session.SecurityLevel);
  PutByte(image, UsersPageLength, Session.PageLength);
  PutInt16(image, UsersUploads, Session.TotalUploads);
  PutInt16(image, UsersDownloads, Session.TotalDownloads);
  image.replace(UsersDailyBytes.offset, UsersDailyBytes.width,
                (Session.UsersSysDailyBytes + std::string(UsersDailyBytes.width, '\0'))
                    .substr(0, UsersDailyBytes.width));
  PutInt16(image, UsersMinutesToday, Session.TimeAdjust + Session.MinutesUsedToday);
  // The count's 16 bits end on 5 June 2079: a later expiry is the last day
  // they hold, not a day of 1900.
  PutInt16(image, UsersExpiryDay, std::min(UsersSysDayNumber(Session.ExpirationDate), kLastUsersSysDay));
  PutInt16(image, UsersWord226, Session.UsersSysWord226);
  PutInt32(image, UsersLong228, Session.UsersSysLong228);
  PutInt32(image, UsersLong232, Session.UsersSysLong232);
  PutByte(image, UsersByte236, Session.UsersSysByte236);
  PutInt32(image, UsersLong250, Session.UsersSysLong250);
  PutInt32(image, UsersMessages, Session.MessagesLeft);
  // Only as much of the alias as the file held when it was read.
  if (longLayout && image.size() > UsersAlias.offset) {
    PutText(image, {UsersAlias.offset, std::min(UsersAlias.width, image.size() - UsersAlias.offset)},
            Session.AliasName);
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
