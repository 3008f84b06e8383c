// Everything one run of the door knows, in one record every layer reads: a
// DOS door kept it all in shared variables, and the drop-file readers,
// writers and the door core still meet in it, so a field read at start is
// the same one written back at exit. Beside it are the conversions every
// reader and writer needs, so that two formats never turn text into
// numbers differently.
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

// How the fields are read:
// - Times: a field says its unit; "minute of the day" and "second of the
//   day" count from midnight, local time.
// - Truth: a field says its true value. The BBS-facing flags keep -1 for
//   true, as the drop files write them; the door's own flags use 1; a field
//   that keeps what its format wrote says so.
// - Texts are as the drop file held them unless a field says otherwise.
struct SessionRecord {
  // Caller.
  std::string UserName;   // full name, trimmed
  std::string FirstName;  // the first word of UserName (ApplyFirstNameRule)
  std::string LastName;   // the rest of UserName
  std::string AliasName;  // the handle on the BBS; empty when the format has none
  std::string Location, HomePhone, DataPhone, Password;
  std::string BirthDate;      // as the drop file writes it (mm-dd-yy in most)
  int32_t SecurityLevel = 0;  // the caller's access level on the BBS
  // Counters the door only passes through are as wide as BBSes with many
  // users and long histories write them; the overflow rule applies to the
  // fields the door computes with.
  int32_t UserRecordNumber = 0;  // the caller's record in the BBS user file, from 1
  int16_t IsSysop = 0;           // 1: the caller is the sysop (user record 1); else 0
  int32_t TimesOn = 0;           // calls to the BBS, as the BBS counts them
  std::string LastCallDate;      // mm-dd-yy (mmddyy in a local session)
  std::string LastCallTime;      // hh:mm
  std::string LastFileScanDate;  // as read (yymmdd in the PCBoard files)
  std::string ExpirationDate;    // yymmdd in the PCBoard files, as read elsewhere
  std::string ExpertMode;        // "Y" or "N" in most formats, as read
  std::string Protocol;          // the letter of the caller's transfer protocol
  int16_t PageLength = 0;        // lines of the caller's screen
  std::string Conferences;       // the conferences the caller joined, as read
  std::string ConferenceNumber;  // the one the caller is in
  std::string UserComment;

  // Account statistics, passed through unless a writer says otherwise.
  int32_t TotalUploads = 0, TotalDownloads = 0;          // files
  int32_t UploadKBytes = 0, DownloadKBytes = 0;          // kilobytes, all time
  int32_t DownloadKBytesToday = 0;                       // kilobytes
  int32_t DailyDownloadLimitK = 0;                       // kilobytes
  int32_t FilesDownloadedToday = 0, DailyFileLimit = 0;  // files
  int32_t DoorsOpened = 0;                               // doors opened this call
  int32_t MessagesLeft = 0;                              // messages the caller has left on the BBS
  int32_t TimeCredit = 0;                                // minutes of credit, DOOR.SYS line 42
  int16_t DefaultColor = 0;                              // DOOR.SYS line 41, as read
  int32_t DownloadLimitBytes = 0;                        // bytes (PCBOARD.SYS keeps kilobytes)
  int16_t TimeAllowed = 0;                               // minutes a call may last on the BBS
  int16_t MinutesUsedToday = 0;                          // minutes on the BBS today, as the BBS counted them

  // Time. UpdateTimes keeps MinutesUsed and MinutesLeft.
  int16_t MinutesAllowed = 0;   // minutes the caller had when the door started
  std::string SecondsLeftText;  // DOOR.SYS line 18 (seconds left), as read
  std::string LogonTime;        // hh:mm the caller called the BBS
  int16_t LogonMinute = 0;      // LogonTime as the minute of the day
  std::string LogonStamp;       // the logon line as read, written back as it was
  std::string LastCallStamp;    // likewise the last call's line
  int16_t MinutesUsed = 0;      // minutes used in the door so far
  int16_t MinutesLeft = 0;      // minutes the caller has left now
  int16_t TimeAdjust = 0;       // minutes the sysop took away (negative: gave)
  int32_t SfLogonSeconds = 0;   // SFDOORS.DAT logon time, second of the day
  int32_t SfLine16 = 0;         // SFDOORS.DAT line 16, as read

  // Connection and terminal.
  std::string BaudRate;         // the caller's connect speed as text; "LOCAL" for no caller
  std::string PortSpeed;        // the speed the port is locked at, as text
  std::string DorinfoBaudLine;  // the speed line as read, written back as it was
  std::string DoorSysBaudLine;  // likewise
  std::string ComPortName;      // "COM1" and the like, as read
  int16_t ComPort = 0;          // the port number; 0 for no port
  int16_t DataBits = 0;         // of the caller's line, as read
  int16_t NodeNumber = 0;       // the BBS node the caller is on
  int16_t LocalMode = 0;        // 1: no caller's line (a local session); else 0
  int16_t CommType = 0;         // DOOR32.SYS line 1 as read (hosts disagree on it)
  int32_t CommHandle = -1;      // DOOR32.SYS line 2 when the host handed that connection over; -1: stdio
  int16_t ErrorCorrecting = 0;  // nonzero: an error-correcting connection (1 or -1, as its format writes)
  std::string CallinfoLine33;   // CALLINFO.BBS line 33, as read
  // -1: on; 0: off.
  int16_t LocalDisplay = 0, PrinterOn = 0, PageOn = 0, AlarmOn = 0;
  std::string GraphicsMode;          // "Y" or "N", as read
  int16_t ColourOn = 0, AnsiOn = 0;  // -1: the caller takes colour, ANSI; 0: not
  std::string SfAnsiText;            // SFDOORS.DAT's ANSI line, as read

  // BBS and system.
  std::string DropFilePath;       // as configured, upper case, tokens replaced
  std::string SavedDropFilePath;  // DropFilePath while a USERINFO.DAT session reads its DOOR.SYS
  int16_t DropFileType = 0;       // the Drop… code of the format read (below)
  uint8_t DropCapabilities = 0;   // what that format can do: Drop… capability bits (below)
  std::string BbsName, SysopFirstName, SysopLastName, SysopName;  // from the configuration file
  std::string DropBbsName, DropSysopFirstName, DropSysopLastName, DropSysopName;  // from the drop file
  std::string MainDirectory, GenDirectory;  // the BBS's folders, as read
  std::string EventTime;                    // hh:mm of the BBS's next event, as read
  std::string FossilText;                   // the drop file's FOSSIL line, as read
  std::string DoorName, DoorVersion;        // this door's, for its screens

  // PCBoard files only.
  std::string PcbExitFlag;         // the exit letter as read, "X" when PCBOARD.DAT asks for it; blank: none
  std::string PcbNodeChat;         // one letter, as read
  std::string PcbLanguage;         // four characters, as read
  std::string PcbDatPath;          // where PCBOARD.DAT was found
  std::string PcbUserFilePath;     // the BBS user file, from PCBOARD.DAT
  int16_t UsersSysVersion = 0;     // USERS.SYS's version word; 1500 and over: the longer layout
  std::string LastTimeOn;          // USERS.SYS, six bytes as read
  std::string UsersSysDailyBytes;  // 4 raw bytes
  // USERS.SYS fields passed through, named by their offset.
  int16_t UsersSysWord226 = 0;
  int32_t UsersSysLong228 = 0, UsersSysLong232 = 0, UsersSysLong250 = 0;
  int16_t UsersSysByte236 = 0;
  // The PCBoard files as read. The writers set the door's fields in these
  // images and write them back whole, so every other byte (and whatever a
  // file holds past its record) goes back as it was read.
  std::string PcbSysImage;    // PCBOARD.SYS
  std::string PcbUserImage;   // the caller's record of the BBS user file
  std::string UsersSysImage;  // USERS.SYS

  // Lines the door does not use, kept as read to be written back, named by
  // their format and line.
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

  // Door-core working fields. The flags are 1 when true.
  std::string CommandLine;               // the command tail, upper-cased, leading blanks removed
  std::string InputText;                 // the caller's last answer (DoorInput)
  int16_t UseFossil = 0;                 // 1: "/FD", the caller is on standard input and output
  int16_t PortIrq = 0;                   // the IRQ the command line names for a direct port
  int16_t FossilStatus = 0;              // what opening the line answered; 6484: a line is there
  int16_t ChatActive = 0;                // 1: the sysop is chatting with the caller
  int16_t HelpLineShown = 0;             // 1: the status rows show the key help
  int16_t PauseShown = 0;                // 1: a "more" pause is on the caller's screen
  int32_t LastActivity = 0;              // second of the day of the caller's last key
  int16_t KeyboardTimeout = 0;           // seconds without a key before the caller is let go (KeyboardLimit)
  int16_t DoorStartMinute = 0;           // minute of the day the door started
  int16_t MinutesInDoor = 0;             // minutes since then, across midnight
  std::string CrLf, EscText;             // "\r\n" and ESC, set at start
  int16_t CursorRow = 1, CursorCol = 1;  // where the caller's cursor is, from 1
  int16_t SuppressCodes = 0;             // 1: the next DoorPrint takes no colour from its text
  // A fault that was handled and let the session go on; DoorExit logs it.
  int16_t PendingErrorNumber = 0;  // its Fault… number
  int32_t PendingErrorStage = 0;   // its Stage… number
};

// The keyboard limit in seconds: one under a minute (none set, or one no
// caller could keep to) is the door's five minutes.
constexpr int16_t kDefaultKeyboardTimeout = 300;
inline int16_t KeyboardLimit(int16_t configured) {
  return configured < 60 ? kDefaultKeyboardTimeout : configured;
}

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

// What a session's drop-file format can do, from its row of the table of
// formats: the door asks these, never which format it was.
enum DropCapability : uint8_t {
  DropExitFlags = 1,              // carries the BBS's exit flag (the sysop's exit keys)
  DropLineFromHandle = 2,         // names the caller's connection by a handle, not a port
  DropPortFromConfiguration = 4,  // port and node come from the configuration file
};
inline bool SessionCan(DropCapability capability) { return (Session.DropCapabilities & capability) != 0; }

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
