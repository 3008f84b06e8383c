// The layouts of the PCBoard records, shared by their readers and writers so
// that the two cannot drift apart, and the fixed-width field access they
// both use. Offsets count from 0; numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pcboard {

struct Field {
  size_t offset;
  size_t width;
};

// PCBOARD.SYS, record 1.
constexpr size_t SysRecordLength = 128;
constexpr Field SysDisplay{0, 2}, SysPrinter{2, 2}, SysPage{4, 2}, SysAlarm{6, 2};  // "-1" = on
constexpr Field SysExitFlag{8, 1}, SysErrorCorrecting{9, 2}, SysGraphics{11, 1}, SysNodeChat{12, 1};
constexpr Field SysPortSpeed{13, 5}, SysBaudRate{18, 5};
constexpr size_t SysUserRecord = 23;  // int16
constexpr Field SysFirstName{25, 15}, SysPassword{40, 12};
constexpr size_t SysLogonMinute = 52, SysMinutesUsed = 54;  // int16
constexpr Field SysLogonTime{56, 5};
constexpr size_t SysTimeAllowed = 61, SysDownloadK = 63;  // int16
constexpr Field SysConference{65, 1}, SysLanguage{80, 4}, SysUserName{84, 25};
constexpr size_t SysMinutesAllowed = 109;  // int16
constexpr size_t SysNode = 111;            // byte
constexpr Field SysComPort{125, 1};

// The BBS user file: records of 400 bytes, numbered from 1.
constexpr size_t UserRecordLength = 400;
constexpr Field UserLocation{25, 24}, UserDataPhone{61, 13}, UserHomePhone{74, 13}, UserLastCall{87, 6};
constexpr Field UserExpert{98, 1}, UserProtocol{99, 1}, UserFileScan{101, 6};
constexpr size_t UserSecurity = 107;                      // byte
constexpr size_t UserTimesOn = 108;                       // int16
constexpr size_t UserPageLength = 110;                    // byte
constexpr size_t UserUploads = 111, UserDownloads = 113;  // int16
constexpr Field UserComment{123, 30};
constexpr size_t UserMinutesToday = 183;  // int16
constexpr Field UserExpiry{185, 6};

// USERS.SYS, record 1: 258 bytes, 285 from version 1500 on.
constexpr size_t UsersRecordLength = 258, UsersRecordLengthV15 = 285;
constexpr int16_t UsersLongLayoutVersion = 1500;
constexpr size_t UsersVersion = 0;    // int16
constexpr size_t UsersMarker39 = 39;  // byte
constexpr Field UsersName{40, 26}, UsersLocation{66, 25}, UsersPassword{91, 13};
constexpr Field UsersDataPhone{104, 14}, UsersHomePhone{118, 14}, UsersTimeOn{134, 6};
constexpr size_t UsersExpert = 140;  // byte
constexpr Field UsersProtocol{141, 1};
constexpr size_t UsersSecurity = 145, UsersTimesOn = 147;   // int16
constexpr size_t UsersPageLength = 149;                     // byte
constexpr size_t UsersUploads = 150, UsersDownloads = 152;  // int16
constexpr Field UsersDailyBytes{154, 4}, UsersComment{158, 31};
constexpr size_t UsersMinutesToday = 220, UsersExpiryDay = 222, UsersWord226 = 226;  // int16
constexpr size_t UsersLong228 = 228, UsersLong232 = 232;                             // int32
constexpr size_t UsersByte236 = 236;                                                 // byte
constexpr size_t UsersLong250 = 250, UsersMessages = 254;                            // int32
constexpr Field UsersAliasMarker{258, 1}, UsersAlias{259, 26};

// Field access on a record image (the image is at least as long as every
// field used on it).
std::string TextAt(const std::string& image, Field f);
std::string TrimmedAt(const std::string& image, Field f);
// Every NUL a blank, then trimmed: USERS.SYS pads its texts with NULs.
std::string NulCleanedAt(const std::string& image, Field f);
int16_t Int16At(const std::string& image, size_t offset);
int32_t Int32At(const std::string& image, size_t offset);
uint8_t ByteAt(const std::string& image, size_t offset);
// "-1" is on: -1, else 0.
int16_t MinusOneFlagAt(const std::string& image, Field f);

// Text at the left, padded with blanks, cut to the width.
void PutText(std::string& image, Field f, const std::string& text);
// The low 16 bits of the value.
void PutInt16(std::string& image, size_t offset, long value);
void PutInt32(std::string& image, size_t offset, int32_t value);
// One byte of a value 0-255; any other value is the illegal-call fault.
void PutByte(std::string& image, size_t offset, long value);

// Where the PCBOARD.SYS of a USERS.SYS session is: in the same folder.
std::string PcboardSysBesideUsersSys();

}  // namespace pcboard
