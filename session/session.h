// The session record, the one process-wide record of the caller, the line,
// the BBS and the door's running state, with the conversions every drop-file
// reader and writer shares and the numbered stages of the error traps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/stages.h"

// What a text reader saw of its file, so that the writer puts back its
// line-end style and keeps the lines the format does not define.
struct DropFileState {
  std::string lineEnd = "\r\n";
  int lineCount = 0;                    // lines the file had
  std::vector<std::string> extraLines;  // lines past the format's last, as read
};

struct SessionRecord {
  // Caller.
  std::string UserName, FirstName, LastName, AliasName, Location;
  std::string HomePhone, DataPhone, Password, BirthDate;
  int32_t SecurityLevel = 0;
  // Counters the door only passes through are as wide as BBSes with many
  // users and long histories write them; the overflow rule applies to the
  // fields the door computes with.
  int32_t UserRecordNumber = 0;
  int16_t IsSysop = 0;  // 1 = true
  int32_t TimesOn = 0;
  std::string LastCallDate, LastCallTime, LastFileScanDate, ExpirationDate;
  std::string ExpertMode, Protocol;
  int16_t PageLength = 0;
  std::string Conferences, ConferenceNumber, UserComment;

  // Account statistics.
  int32_t TotalUploads = 0, TotalDownloads = 0, UploadKBytes = 0, DownloadKBytes = 0;
  int32_t DownloadKBytesToday = 0, DailyDownloadLimitK = 0, FilesDownloadedToday = 0;
  int32_t DailyFileLimit = 0;
  int32_t DoorsOpened = 0;
  int32_t MessagesLeft = 0;
  int32_t TimeCredit = 0;
  int16_t DefaultColor = 0;
  int32_t DownloadLimitBytes = 0;
  int16_t TimeAllowed = 0, MinutesUsedToday = 0;

  // Time.
  int16_t MinutesAllowed = 0;
  std::string SecondsLeftText, LogonTime;
  int16_t LogonMinute = 0;
  std::string LogonStamp, LastCallStamp;
  int16_t MinutesUsed = 0, MinutesLeft = 0, TimeAdjust = 0;
  int32_t SfLogonSeconds = 0, SfLine16 = 0;

  // Connection and terminal.
  std::string BaudRate, PortSpeed, DorinfoBaudLine, DoorSysBaudLine, ComPortName;
  int16_t ComPort = 0, DataBits = 0, NodeNumber = 0;
  int16_t LocalMode = 0;        // 1 = true
  int16_t CommType = 0;         // DOOR32.SYS line 1 as read
  int32_t CommHandle = -1;      // DOOR32.SYS line 2 when the host handed that connection over; -1: stdio
  int16_t ErrorCorrecting = 0;  // 1 or -1 = true, by format
  std::string CallinfoLine33;
  int16_t LocalDisplay = 0, PrinterOn = 0, PageOn = 0, AlarmOn = 0;  // -1 = true
  std::string GraphicsMode;
  int16_t ColourOn = 0, AnsiOn = 0;  // -1 = true
  std::string SfAnsiText;

  // BBS and system.
  std::string DropFilePath, SavedDropFilePath;
  int16_t DropFileType = 0;
  std::string BbsName, SysopFirstName, SysopLastName, SysopName;
  std::string DropBbsName, DropSysopFirstName, DropSysopLastName, DropSysopName;
  std::string MainDirectory, GenDirectory, EventTime, FossilText;
  std::string DoorName, DoorVersion;

  // PCBoard files only.
  std::string PcbExitFlag, PcbNodeChat, PcbLanguage, PcbDatPath, PcbUserFilePath;
  int16_t UsersSysVersion = 0;
  std::string LastTimeOn;
  std::string UsersSysDailyBytes;  // 4 raw bytes
  int16_t UsersSysWord226 = 0;
  int32_t UsersSysLong228 = 0, UsersSysLong232 = 0, UsersSysLong250 = 0;
  int16_t UsersSysByte236 = 0;
  // The PCBoard files as read. The writers set the door's fields in these
  // images and write them back whole, so every other byte (and whatever a
  // file holds past its record) goes back as it was read.
  std::string PcbSysImage;    // PCBOARD.SYS
  std::string PcbUserImage;   // the caller's record of the BBS user file
  std::string UsersSysImage;  // USERS.SYS

  // Pass-through fields.
  std::string CallinfoLine10;
  int32_t CallinfoLine16 = 0;
  std::string CallinfoLine24, CallinfoLine27, CallinfoLine28, CallinfoLine32, CallinfoLine34, CallinfoLine36;
  std::string DoorSysLine39, DoorSysLine40;
  int32_t SfLine8 = 0;
  std::string SfLine9, SfLine17, SfLine18, SfLine19, SfLine20, SfLine22, SfLine23;
  int32_t SfLine25 = 0;
  std::string TribbsLine15;
  std::string UserinfoLine9, UserinfoLine12;
  int32_t UserinfoLine11 = 0, UserinfoLine13 = 0;
  std::string UserinfoLine16;
  int32_t UserinfoLine17 = 0, UserinfoLine18 = 0;

  // The file at DropFilePath as its reader saw it. In a USERINFO.DAT session
  // this is the USERINFO.DAT: its DOOR.SYS is read first and never written
  // back.
  DropFileState DropFile;

  // Door-core working fields.
  std::string CommandLine;  // the command tail, upper-cased, leading blanks removed
  std::string InputText;
  int16_t UseFossil = 0, PortIrq = 0, FossilStatus = 0;
  int16_t ChatActive = 0, HelpLineShown = 0, PauseShown = 0;
  int32_t LastActivity = 0;
  int16_t KeyboardTimeout = 0;
  int16_t DoorStartMinute = 0, MinutesInDoor = 0;
  std::string CrLf, EscText;
  int16_t CursorRow = 1, CursorCol = 1;
  int16_t SuppressCodes = 0;
  // A fault that was handled and let the session go on; DoorExit logs it.
  int16_t PendingErrorNumber = 0;
  int32_t PendingErrorStage = 0;
};

// The one instance.
extern SessionRecord Session;
// Every field back to its program-start value (tests).
void ResetSession();

// Drop-file type codes.
enum : int16_t {
  DropLocal = 0,
  DropPcboardSys = 1,
  DropUsersSys = 2,
  DropDoorSys = 3,
  DropCallinfoBbs = 4,
  DropDorinfoDef = 6,
  DropSfdoorsDat = 7,
  DropUserinfoDat = 8,
  DropGtuserBbs = 9,
  DropTribbsSys = 10,
  DropDoor32Sys = 11,  // read only, like GTUSER.BBS
};

// ---------------------------------------------------------------------------
// Conversions shared by the readers and writers.

// The leading number of a text: blanks skipped, blanks between digits
// ignored, optional sign, decimal point and exponent; 0 when there is none.
double TextToNumber(std::string_view text);
// Rounded to the nearest integer, halves to even; a value that does not fit
// raises the overflow fault (6).
int16_t TextToInt16(std::string_view text);
int32_t TextToInt32(std::string_view text);
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);
// Number to text with the sign place: " 15", "-3".
std::string NumberText(long long value);
// Number to text without the leading blank: "15", "-3".
std::string TrimmedNumber(long long value);
// "hh:mm" to minutes after midnight (first two characters x 60 + last two).
int16_t ClockToMinute(std::string_view hhmm);
// The current time as hh:mm.
std::string ClockHhMm();
// Today as mm-dd-yy.
std::string TodayShort();
// "Y" (exact) is true.
bool YesFlag(std::string_view text);
std::string Trim(std::string_view text);
std::string UpperCase(std::string_view text);
// Upper-cased with trailing blanks removed: how fixed-width names compare.
std::string NameKey(std::string_view text);

// The first-name rule applied after every reader.
void ApplyFirstNameRule();
