// The PCBoard drop files: PCBOARD.SYS, or USERS.SYS with the PCBOARD.SYS
// beside it, plus PCBOARD.DAT (where the BBS user file is) and the caller's
// record of that user file. The records read are kept whole in the session
// record for the writers.
//
// None of these files is ever created here: a missing one is the failure
// its reader reports, never an empty file left in the BBS's folder.

#include "dropfile/pcboard.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "platform/platform.h"
#include "session/binary.h"
#include "system/system.h"

namespace pcboard {

std::string TextAt(const std::string& image, Field f) { return image.substr(f.offset, f.width); }

std::string TrimmedAt(const std::string& image, Field f) { return Trim(TextAt(image, f)); }

std::string NulCleanedAt(const std::string& image, Field f) {
  std::string text = TextAt(image, f);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return Trim(text);
}

uint8_t ByteAt(const std::string& image, size_t offset) { return static_cast<uint8_t>(image.at(offset)); }

namespace {

const uint8_t* BytesAt(const std::string& image, size_t offset, size_t width) {
  if (offset + width > image.size()) throw std::out_of_range("field past the record");
  return reinterpret_cast<const uint8_t*>(image.data()) + offset;
}
uint8_t* BytesAt(std::string& image, size_t offset, size_t width) {
  if (offset + width > image.size()) throw std::out_of_range("field past the record");
  return reinterpret_cast<uint8_t*>(image.data()) + offset;
}

}  // namespace

int16_t Int16At(const std::string& image, size_t offset) { return GetInt16(BytesAt(image, offset, 2)); }
int32_t Int32At(const std::string& image, size_t offset) { return GetInt32(BytesAt(image, offset, 4)); }

int16_t MinusOneFlagAt(const std::string& image, Field f) { return TextAt(image, f) == "-1" ? -1 : 0; }

void PutText(std::string& image, Field f, const std::string& text) {
  ::PutText(BytesAt(image, f.offset, f.width), f.width, text);
}

void PutInt16(std::string& image, size_t offset, long value) {
  ::PutInt16(BytesAt(image, offset, 2), static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)));
}

void PutInt32(std::string& image, size_t offset, int32_t value) {
  ::PutInt32(BytesAt(image, offset, 4), value);
}

void PutByte(std::string& image, size_t offset, long value) {
  if (value < 0 || value > 255) platform::RaiseFault(FaultIllegalFunctionCall);
  *BytesAt(image, offset, 1) = static_cast<uint8_t>(value);
}

std::string PcboardSysBesideUsersSys() {
  const std::string& path = Session.DropFilePath;
  return path.substr(0, path.size() >= 9 ? path.size() - 9 : 0) + "PCBOARD.SYS";
}

}  // namespace pcboard

namespace {

using namespace pcboard;

// PCBOARD.DAT lines the door uses.
constexpr size_t PcbDatUserFileLine = 29;
constexpr size_t PcbDatExitSwitchLine = 78;

// A PCBOARD.SYS that is missing or shorter than its record: the BBS did not
// finish writing it, so there is no session to run and nothing to write back.
[[noreturn]] void ErrorReadingPcboardSys() {
  platform::ConsoleBeep();
  platform::ConsoleWrite("\r\nError reading PCBOARD.SYS\r\n");
  DelayOrKey(4);
  throw platform::ProgramEnd{0};
}

// Reads PCBOARD.SYS and takes the fields both sessions share; the
// PCBOARD.SYS-only ones when `ownSession`.
void TakePcboardSys(const std::string& path, bool ownSession) {
  std::string image;
  try {
    image = platform::ReadFileBytes(platform::ResolvePath(path));
  } catch (const platform::Fault& fault) {
    if (fault.number == FaultFileNotFound) ErrorReadingPcboardSys();
    throw;
  }
  if (image.size() < SysRecordLength) ErrorReadingPcboardSys();

  Session.PortSpeed = TrimmedAt(image, SysPortSpeed);
  Session.BaudRate = UpperCase(TrimmedAt(image, SysBaudRate));
  // No connect speed: the BBS has no caller for the door. End quietly.
  if (Session.BaudRate.empty()) throw platform::ProgramEnd{0};

  Session.LocalDisplay = MinusOneFlagAt(image, SysDisplay);
  Session.PrinterOn = MinusOneFlagAt(image, SysPrinter);
  Session.PageOn = MinusOneFlagAt(image, SysPage);
  Session.AlarmOn = MinusOneFlagAt(image, SysAlarm);
  Session.PcbExitFlag = TrimmedAt(image, SysExitFlag);
  Session.ErrorCorrecting = MinusOneFlagAt(image, SysErrorCorrecting) == -1 ? 1 : 0;
  bool graphics = TextAt(image, SysGraphics) == "Y";
  Session.GraphicsMode = graphics ? "Y" : "N";
  Session.ColourOn = graphics ? -1 : 0;
  Session.PcbNodeChat = TextAt(image, SysNodeChat);
  Session.UserRecordNumber = Int16At(image, SysUserRecord);
  Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
  Session.FirstName = TrimmedAt(image, SysFirstName);
  Session.LogonMinute = Int16At(image, SysLogonMinute);
  Session.LogonTime = TextAt(image, SysLogonTime);
  Session.TimeAllowed = Int16At(image, SysTimeAllowed);
  Session.DownloadLimitBytes = Int16At(image, SysDownloadK) * 1024;
  Session.ConferenceNumber = TextAt(image, SysConference);
  Session.MinutesAllowed = Int16At(image, SysMinutesAllowed);
  Session.NodeNumber = ByteAt(image, SysNode);
  Session.ComPort = TextToInt16(TextAt(image, SysComPort));
  if (ownSession) {
    Session.Password = TrimmedAt(image, SysPassword);
    Session.MinutesUsed = Int16At(image, SysMinutesUsed);
    Session.PcbLanguage = TextAt(image, SysLanguage);
    Session.UserName = TrimmedAt(image, SysUserName);
  }
  Session.PcbSysImage = std::move(image);
}

// The caller's record of the BBS user file. A record number the file does
// not hold is a damaged session, not a new record to write at exit.
std::string ReadUserRecord() {
  if (Session.UserRecordNumber < 1) platform::RaiseFault(FaultBadRecordNumber);
  uint64_t offset = static_cast<uint64_t>(Session.UserRecordNumber - 1) * UserRecordLength;
  std::string record =
      platform::ReadFileBytes(platform::ResolvePath(Session.PcbUserFilePath), offset, UserRecordLength);
  if (record.size() < UserRecordLength) platform::RaiseFault(FaultInputPastEnd);
  return record;
}

// yymmdd as mm-dd-yy.
std::string DashedFromYymmdd(const std::string& yymmdd) {
  auto part = [&](size_t from) { return from < yymmdd.size() ? yymmdd.substr(from, 2) : std::string(); };
  return part(2) + "-" + part(4) + "-" + part(0);
}

}  // namespace

void ReadPcboardSys() {
  Session.DropFileType = DropPcboardSys;
  CheckDropFile(Session.DropFilePath, StageReadPcboardSys);
  TakePcboardSys(Session.DropFilePath, true);
  ReadPcboardDat();

  std::string user = ReadUserRecord();
  Session.Location = TrimmedAt(user, UserLocation);
  Session.DataPhone = TrimmedAt(user, UserDataPhone);
  Session.HomePhone = TrimmedAt(user, UserHomePhone);
  Session.LastCallDate = DashedFromYymmdd(TrimmedAt(user, UserLastCall));
  Session.ExpertMode = TextAt(user, UserExpert);
  Session.Protocol = TextAt(user, UserProtocol);
  Session.LastFileScanDate = TextAt(user, UserFileScan);
  Session.SecurityLevel = ByteAt(user, UserSecurity);
  Session.TimesOn = Int16At(user, UserTimesOn);
  Session.PageLength = ByteAt(user, UserPageLength);
  Session.TotalUploads = Int16At(user, UserUploads);
  Session.TotalDownloads = Int16At(user, UserDownloads);
  Session.UserComment = TextAt(user, UserComment);
  Session.MinutesUsedToday = Int16At(user, UserMinutesToday);
  Session.ExpirationDate = TextAt(user, UserExpiry);
  Session.PcbUserImage = std::move(user);
}

namespace {

// The USERS.SYS fields of both layouts; the alias only in the longer one.
// BBS software of today writes the longer layout's version but fills the
// record only to the end of the shorter one: what is there is read, and an
// alias the file ends before is no alias.
void TakeUsersSys(bool longLayout) {
  std::string image = platform::ReadFileBytes(platform::ResolvePath(Session.DropFilePath));
  if (image.size() < UsersRecordLength) platform::RaiseFault(FaultInputPastEnd);  // the record is cut
  Session.UsersSysVersion = Int16At(image, UsersVersion);
  Session.UserName = NulCleanedAt(image, UsersName);
  Session.Location = NulCleanedAt(image, UsersLocation);
  Session.Password = NulCleanedAt(image, UsersPassword);
  // The phones are NUL-padded like every USERS.SYS text: cleaned, so no NUL
  // reaches the user file's blank-padded phone fields at exit.
  Session.DataPhone = NulCleanedAt(image, UsersDataPhone);
  Session.HomePhone = NulCleanedAt(image, UsersHomePhone);
  Session.LastTimeOn = TextAt(image, UsersTimeOn);
  Session.ExpertMode = ByteAt(image, UsersExpert) == 1 ? "Y" : "N";
  Session.Protocol = TextAt(image, UsersProtocol);
  Session.SecurityLevel = Int16At(image, UsersSecurity);
  Session.TimesOn = Int16At(image, UsersTimesOn);
  Session.PageLength = ByteAt(image, UsersPageLength);
  Session.TotalUploads = Int16At(image, UsersUploads);
  Session.TotalDownloads = Int16At(image, UsersDownloads);
  Session.UsersSysDailyBytes = TextAt(image, UsersDailyBytes);
  Session.UserComment = NulCleanedAt(image, UsersComment);
  Session.MinutesUsedToday = Int16At(image, UsersMinutesToday);
  Session.UsersSysWord226 = Int16At(image, UsersWord226);
  Session.UsersSysLong228 = Int32At(image, UsersLong228);
  Session.UsersSysLong232 = Int32At(image, UsersLong232);
  Session.UsersSysByte236 = ByteAt(image, UsersByte236);
  Session.UsersSysLong250 = Int32At(image, UsersLong250);
  Session.MessagesLeft = Int32At(image, UsersMessages);
  if (longLayout && image.size() > UsersAlias.offset) {
    pcboard::Field alias{UsersAlias.offset, std::min(UsersAlias.width, image.size() - UsersAlias.offset)};
    Session.AliasName = TextAt(image, UsersAliasMarker) == "0" ? std::string() : NulCleanedAt(image, alias);
  }
  Session.UsersSysImage = std::move(image);
}

}  // namespace

void ReadUsersSys() {
  Session.DropFileType = DropUsersSys;
  TakePcboardSys(PcboardSysBesideUsersSys(), false);
  ReadPcboardDat();

  std::string user = ReadUserRecord();
  Session.LastFileScanDate = TextAt(user, UserFileScan);
  Session.ExpirationDate = TextAt(user, UserExpiry);
  Session.LastCallDate = DashedFromYymmdd(TrimmedAt(user, UserLastCall));
  Session.PcbUserImage = std::move(user);

  std::string head = platform::ReadFileBytes(platform::ResolvePath(Session.DropFilePath), 0, 2);
  if (head.size() < 2) platform::RaiseFault(FaultInputPastEnd);
  if (Int16At(head, UsersVersion) >= UsersLongLayoutVersion) {
    ReadUsersSysV15();
  } else {
    TakeUsersSys(false);
  }
}

void ReadPcboardDat() {
  ReaderErrorTrap(StageReadPcboardDat, [] {
    Session.PcbDatPath = std::getenv("PCBDAT") == nullptr ? std::string() : std::getenv("PCBDAT");
    if (Session.PcbDatPath.empty()) {
      const std::string& path = Session.DropFilePath;
      if (Session.DropFileType == DropPcboardSys) {
        Session.PcbDatPath = path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + "DAT";
      } else {
        Session.PcbDatPath = path.substr(0, path.size() >= 9 ? path.size() - 9 : 0) + "PCBOARD.DAT";
      }
    }
    std::vector<std::string> lines =
        platform::ReadLines(platform::ResolvePath(Session.PcbDatPath), PcbDatExitSwitchLine);
    if (lines.size() < PcbDatExitSwitchLine) platform::RaiseFault(FaultInputPastEnd);
    Session.PcbUserFilePath = Trim(lines[PcbDatUserFileLine - 1]);
    if (Session.PcbExitFlag.empty() && TextToNumber(lines[PcbDatExitSwitchLine - 1]) == -1) {
      Session.PcbExitFlag = "X";
    }
  });
}

void ReadUsersSysV15() {
  ReaderErrorTrap(StageReadUsersSys, [] { TakeUsersSys(true); });
}
