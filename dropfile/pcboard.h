// The PCBoard records as field tables: each row says where a field is, how
// the session takes it from the record and how it goes back, so that the
// reader and the writer walk the same rows and cannot drift apart. A row
// that only one side uses leaves the other empty. Offsets count from 0;
// numbers are little-endian (session/binary.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "session/binary.h"
#include "session/session.h"

// The day count of USERS.SYS (dropfile.h).
long UsersSysDayNumber(const std::string& yymmdd);

namespace pcboard {

using Row = BinaryField<SessionRecord>;
using S = SessionRecord;

// ---------------------------------------------------------------------------
// How a field's bytes become a session value and back.

std::string Trimmed(const uint8_t* at, size_t width);
// Every NUL a blank, then trimmed: USERS.SYS pads its texts with NULs.
std::string NulCleaned(const uint8_t* at, size_t width);
// The low 16 bits of the value.
void PutLow16(uint8_t* at, long value);
// One byte of a value 0-255; any other value is the illegal-call fault.
void PutByte(uint8_t* at, long value);
// "-1" is on: -1, else 0.
int16_t MinusOneFlag(const uint8_t* at, size_t width);
// yymmdd as mm-dd-yy, and back: the date is cut by position, not parsed.
std::string DashedFromYymmdd(const std::string& yymmdd);
std::string YymmddFromDashed(const std::string& date);

// Rows. Text rows are blank-padded on the way back.
template <auto Member>
constexpr Row Text(size_t offset, size_t width) {
  return Field<Member>(offset, width);
}
template <auto Member>
constexpr Row TrimmedText(size_t offset, size_t width) {
  return {offset, width, 1, [](const S& s, uint8_t* at, size_t w) { PutText(at, w, s.*Member); },
          [](S& s, const uint8_t* at, size_t w) { s.*Member = Trimmed(at, w); }};
}
template <auto Member>
constexpr Row NulCleanedText(size_t offset, size_t width) {
  return {offset, width, 1, [](const S& s, uint8_t* at, size_t w) { PutText(at, w, s.*Member); },
          [](S& s, const uint8_t* at, size_t w) { s.*Member = NulCleaned(at, w); }};
}
template <auto Member>
constexpr Row Int16(size_t offset) {
  return {offset, 2, 1, [](const S& s, uint8_t* at, size_t) { PutLow16(at, s.*Member); },
          [](S& s, const uint8_t* at, size_t) { s.*Member = GetInt16(at); }};
}
template <auto Member>
constexpr Row Int32(size_t offset) {
  return Field<Member>(offset);
}
template <auto Member>
constexpr Row Byte(size_t offset) {
  return {offset, 1, 1, [](const S& s, uint8_t* at, size_t) { PutByte(at, s.*Member); },
          [](S& s, const uint8_t* at, size_t) { s.*Member = *at; }};
}
template <auto Member>
constexpr Row Flag(size_t offset, size_t width) {
  return {offset, width, 1, [](const S& s, uint8_t* at, size_t w) { PutText(at, w, NumberText(s.*Member)); },
          [](S& s, const uint8_t* at, size_t w) { s.*Member = MinusOneFlag(at, w); }};
}
// Only read, or only written.
constexpr Row ReadOnly(Row row) { return {row.offset, row.width, row.count, nullptr, row.get}; }
constexpr Row WriteOnly(Row row) { return {row.offset, row.width, row.count, row.put, nullptr}; }

// Walks a table over a record image (at least as long as every row needs:
// a row past its end is the subscript fault, never a read outside it).
void ReadRows(std::span<const Row> table, const std::string& image);
void WriteRows(std::span<const Row> table, std::string& image);

// ---------------------------------------------------------------------------
// PCBOARD.SYS, record 1.

constexpr size_t SysRecordLength = 128;

// The caller's line, read first: without a connect speed there is no
// caller, and nothing else is read.
inline constexpr Row SysLineRows[] = {
    ReadOnly(TrimmedText<&S::PortSpeed>(13, 5)),
    ReadOnly({18, 5, 1, nullptr,
              [](S& s, const uint8_t* at, size_t w) { s.BaudRate = UpperCase(Trimmed(at, w)); }}),
};

// Both sessions: PCBOARD.SYS's own and a USERS.SYS session's.
inline constexpr Row SysRows[] = {
    Flag<&S::LocalDisplay>(0, 2),
    Flag<&S::PrinterOn>(2, 2),
    Flag<&S::PageOn>(4, 2),
    Flag<&S::AlarmOn>(6, 2),
    TrimmedText<&S::PcbExitFlag>(8, 1),
    ReadOnly(
        {9, 2, 1, nullptr,
         [](S& s, const uint8_t* at, size_t w) { s.ErrorCorrecting = MinusOneFlag(at, w) == -1 ? 1 : 0; }}),
    {11, 1, 1, [](const S& s, uint8_t* at, size_t w) { PutText(at, w, s.GraphicsMode); },
     [](S& s, const uint8_t* at, size_t) {
       const bool graphics = *at == 'Y';
       s.GraphicsMode = graphics ? "Y" : "N";
       s.ColourOn = graphics ? -1 : 0;
     }},
    Text<&S::PcbNodeChat>(12, 1),
    ReadOnly(Int16<&S::UserRecordNumber>(23)),
    ReadOnly(TrimmedText<&S::FirstName>(25, 15)),
    ReadOnly(Int16<&S::LogonMinute>(52)),
    WriteOnly(Int16<&S::MinutesUsed>(54)),
    ReadOnly(Text<&S::LogonTime>(56, 5)),
    ReadOnly(Int16<&S::TimeAllowed>(61)),
    // Kilobytes in the file, bytes in the session.
    {63, 2, 1, [](const S& s, uint8_t* at, size_t) { PutLow16(at, s.DownloadLimitBytes / 1024); },
     [](S& s, const uint8_t* at, size_t) { s.DownloadLimitBytes = GetInt16(at) * 1024; }},
    ReadOnly(Text<&S::ConferenceNumber>(65, 1)),
    // The minutes the caller had come in; the minutes left go back.
    {109, 2, 1, [](const S& s, uint8_t* at, size_t) { PutLow16(at, s.MinutesLeft); },
     [](S& s, const uint8_t* at, size_t) { s.MinutesAllowed = GetInt16(at); }},
    ReadOnly(Byte<&S::NodeNumber>(111)),
    ReadOnly({125, 1, 1, nullptr,
              [](S& s, const uint8_t* at, size_t w) { s.ComPort = TextToInt16(GetText(at, w)); }}),
};

// A PCBOARD.SYS session's own: a USERS.SYS session has them from USERS.SYS.
inline constexpr Row SysOwnRows[] = {
    ReadOnly(TrimmedText<&S::Password>(40, 12)),
    ReadOnly(Int16<&S::MinutesUsed>(54)),
    {80, 4, 1, [](const S& s, uint8_t* at, size_t w) { PutText(at, w, Trim(s.PcbLanguage)); },
     [](S& s, const uint8_t* at, size_t w) { s.PcbLanguage = GetText(at, w); }},
    ReadOnly(TrimmedText<&S::UserName>(84, 25)),
};

// ---------------------------------------------------------------------------
// The BBS user file: records of 400 bytes, numbered from 1.

constexpr size_t UserRecordLength = 400;

inline constexpr Row UserLastCallRow = {
    87, 6, 1, [](const S& s, uint8_t* at, size_t w) { PutText(at, w, YymmddFromDashed(s.LastCallDate)); },
    [](S& s, const uint8_t* at, size_t w) { s.LastCallDate = DashedFromYymmdd(Trimmed(at, w)); }};

// A PCBOARD.SYS session reads the record whole; both sessions write it back.
inline constexpr Row UserRows[] = {
    TrimmedText<&S::Location>(25, 24),
    TrimmedText<&S::DataPhone>(61, 13),
    TrimmedText<&S::HomePhone>(74, 13),
    UserLastCallRow,
    Text<&S::ExpertMode>(98, 1),
    Text<&S::Protocol>(99, 1),
    Text<&S::LastFileScanDate>(101, 6),
    Byte<&S::SecurityLevel>(107),
    Int16<&S::TimesOn>(108),
    Byte<&S::PageLength>(110),
    Int16<&S::TotalUploads>(111),
    Int16<&S::TotalDownloads>(113),
    Text<&S::UserComment>(123, 30),
    ReadOnly(Int16<&S::MinutesUsedToday>(183)),
    Text<&S::ExpirationDate>(185, 6),
};

// A USERS.SYS session takes only the dates from it.
inline constexpr Row UserDateRows[] = {
    ReadOnly(Text<&S::LastFileScanDate>(101, 6)),
    ReadOnly(Text<&S::ExpirationDate>(185, 6)),
    ReadOnly(UserLastCallRow),
};

// ---------------------------------------------------------------------------
// USERS.SYS, record 1: 258 bytes, and from version 1500 on the alias after
// them (a marker byte and 26 bytes), as far as the file goes.

constexpr size_t UsersRecordLength = 258;
constexpr int16_t UsersLongLayoutVersion = 1500;
constexpr size_t UsersVersion = 0;  // int16
constexpr size_t UsersAliasMarker = 258, UsersAlias = 259, UsersAliasWidth = 26;

// The count's 16 bits end on 5 June 2079: a later expiry is the last day
// they hold, not a day of 1900.
constexpr long kLastUsersSysDay = 0xFFFF;

inline constexpr Row UsersRows[] = {
    ReadOnly(Int16<&S::UsersSysVersion>(0)),
    // Written as 1 whatever it was.
    WriteOnly({39, 1, 1, [](const S&, uint8_t* at, size_t) { *at = 1; }, nullptr}),
    ReadOnly(NulCleanedText<&S::UserName>(40, 26)),
    ReadOnly(NulCleanedText<&S::Location>(66, 25)),
    ReadOnly(NulCleanedText<&S::Password>(91, 13)),
    // The phones are NUL-padded like every USERS.SYS text: cleaned, so no
    // NUL reaches the user file's blank-padded phone fields at exit.
    ReadOnly(NulCleanedText<&S::DataPhone>(104, 14)),
    ReadOnly(NulCleanedText<&S::HomePhone>(118, 14)),
    // The time of this call goes back.
    {134, 6, 1, [](const S&, uint8_t* at, size_t w) { PutText(at, w, ClockHhMm()); },
     [](S& s, const uint8_t* at, size_t w) { s.LastTimeOn = GetText(at, w); }},
    ReadOnly(
        {140, 1, 1, nullptr, [](S& s, const uint8_t* at, size_t) { s.ExpertMode = *at == 1 ? "Y" : "N"; }}),
    Text<&S::Protocol>(141, 1),
    Int16<&S::SecurityLevel>(145),
    ReadOnly(Int16<&S::TimesOn>(147)),
    Byte<&S::PageLength>(149),
    Int16<&S::TotalUploads>(150),
    Int16<&S::TotalDownloads>(152),
    // Four raw bytes, NUL-padded on the way back.
    {154, 4, 1,
     [](const S& s, uint8_t* at, size_t w) {
       const std::string raw = (s.UsersSysDailyBytes + std::string(w, '\0')).substr(0, w);
       for (size_t i = 0; i < w; ++i) at[i] = static_cast<uint8_t>(raw[i]);
     },
     [](S& s, const uint8_t* at, size_t w) { s.UsersSysDailyBytes = GetText(at, w); }},
    ReadOnly(NulCleanedText<&S::UserComment>(158, 31)),
    // The minutes used today go back with the sysop's adjustment.
    {220, 2, 1, [](const S& s, uint8_t* at, size_t) { PutLow16(at, s.TimeAdjust + s.MinutesUsedToday); },
     [](S& s, const uint8_t* at, size_t) { s.MinutesUsedToday = GetInt16(at); }},
    WriteOnly({222, 2, 1,
               [](const S& s, uint8_t* at, size_t) {
                 const long day = UsersSysDayNumber(s.ExpirationDate);
                 PutLow16(at, day < kLastUsersSysDay ? day : kLastUsersSysDay);
               },
               nullptr}),
    Int16<&S::UsersSysWord226>(226),
    Int32<&S::UsersSysLong228>(228),
    Int32<&S::UsersSysLong232>(232),
    Byte<&S::UsersSysByte236>(236),
    Int32<&S::UsersSysLong250>(250),
    Int32<&S::MessagesLeft>(254),
};

static_assert(TableEnd<SessionRecord>(SysRows) <= SysRecordLength);
static_assert(TableEnd<SessionRecord>(SysOwnRows) <= SysRecordLength);
static_assert(TableEnd<SessionRecord>(UserRows) <= UserRecordLength);
static_assert(TableEnd<SessionRecord>(UsersRows) <= UsersRecordLength);

// Where the PCBOARD.SYS of a USERS.SYS session is: in the same folder.
std::string PcboardSysBesideUsersSys();

}  // namespace pcboard
