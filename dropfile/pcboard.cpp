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
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "platform/platform.h"
#include "session/binary.h"
#include "system/system.h"

namespace pcboard {

std::string Trimmed(const uint8_t* at, size_t width) { return Trim(GetText(at, width)); }

std::string NulCleaned(const uint8_t* at, size_t width) {
  std::string text = GetText(at, width);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  return Trim(text);
}

void PutLow16(uint8_t* at, long value) {
  ::PutInt16(at, static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)));
}

void PutByte(uint8_t* at, long value) {
  if (value < 0 || value > 255) platform::RaiseFault(FaultIllegalFunctionCall);
  *at = static_cast<uint8_t>(value);
}

int16_t MinusOneFlag(const uint8_t* at, size_t width) { return GetText(at, width) == "-1" ? -1 : 0; }

std::string DashedFromYymmdd(const std::string& yymmdd) {
  auto part = [&](size_t from) { return from < yymmdd.size() ? yymmdd.substr(from, 2) : std::string(); };
  return part(2) + "-" + part(4) + "-" + part(0);
}

// The user file keeps the last call as yymmdd, the session as mm-dd-yy.
// The date is cut by position, not parsed: one the BBS wrote oddly goes
// back in the shape it came in rather than as a date made up here.
std::string YymmddFromDashed(const std::string& date) {
  std::string year = date.size() >= 2 ? date.substr(date.size() - 2) : date;
  std::string day = date.size() > 3 ? date.substr(3, 2) : std::string();
  return year + date.substr(0, 2) + day;
}

namespace {

void MustFit(const Row& row, const std::string& image) {
  if (row.offset + row.width * row.count > image.size()) throw std::out_of_range("field past the record");
}

}  // namespace

void ReadRows(std::span<const Row> table, const std::string& image) {
  for (const Row& row : table) {
    if (row.get == nullptr) continue;
    MustFit(row, image);
    row.get(Session, reinterpret_cast<const uint8_t*>(image.data()) + row.offset, row.width);
  }
}

void WriteRows(std::span<const Row> table, std::string& image) {
  for (const Row& row : table) {
    if (row.put == nullptr) continue;
    MustFit(row, image);
    row.put(Session, reinterpret_cast<uint8_t*>(image.data()) + row.offset, row.width);
  }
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

  ReadRows(SysLineRows, image);
  // No connect speed: the BBS has no caller for the door. End quietly.
  if (Session.BaudRate.empty()) throw platform::ProgramEnd{0};
  ReadRows(SysRows, image);
  Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
  if (ownSession) ReadRows(SysOwnRows, image);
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

}  // namespace

void ReadPcboardSys() {
  Session.DropFileType = DropPcboardSys;
  CheckDropFile(Session.DropFilePath, StageReadPcboardSys);
  TakePcboardSys(Session.DropFilePath, true);
  ReadPcboardDat();

  std::string user = ReadUserRecord();
  ReadRows(UserRows, user);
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
  ReadRows(UsersRows, image);
  if (longLayout && image.size() > UsersAlias) {
    const size_t width = std::min(UsersAliasWidth, image.size() - UsersAlias);
    Session.AliasName = image[UsersAliasMarker] == '0'
                            ? std::string()
                            : NulCleaned(reinterpret_cast<const uint8_t*>(image.data()) + UsersAlias, width);
  }
  Session.UsersSysImage = std::move(image);
}

}  // namespace

void ReadUsersSys() {
  Session.DropFileType = DropUsersSys;
  TakePcboardSys(PcboardSysBesideUsersSys(), false);
  ReadPcboardDat();

  std::string user = ReadUserRecord();
  ReadRows(UserDateRows, user);
  Session.PcbUserImage = std::move(user);

  std::string head = platform::ReadFileBytes(platform::ResolvePath(Session.DropFilePath), 0, 2);
  if (head.size() < 2) platform::RaiseFault(FaultInputPastEnd);
  if (GetInt16(reinterpret_cast<const uint8_t*>(head.data()) + UsersVersion) >= UsersLongLayoutVersion) {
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
