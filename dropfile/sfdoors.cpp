// SFDOORS.DAT and TRIBBS.SYS: reading them into the session record at start
// and writing them back at exit. SFDOORS.DAT flags are "TRUE"/"FALSE" and its
// logon time is in seconds; TRIBBS.SYS flags are "Y"/"N", its lines are taken
// as they stand, and it ends with the sysop's name.

#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/textfile.h"

namespace {

using dropfile_detail::TextLine;

constexpr int SfdoorsReaderCode = 120;
constexpr int WriteSfdoorsStage = 121;
constexpr int TribbsReaderCode = 73;
constexpr int WriteTribbsStage = 74;

std::string YesNo(bool on) { return on ? "Y" : "N"; }

void SetLogonToNow() {
  Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT: 33 lines, trimmed.

// hh:mm of a time in seconds after midnight, both parts without leading
// zeros (32700 gives 9:5), the way the format has always shown it.
std::string SecondsToClock(int32_t seconds) {
  return TrimmedNumber(seconds / 3600) + ":" + TrimmedNumber(seconds % 3600 / 60);
}

const std::vector<TextLine> kSfdoorsLines = {
    {[](const std::string& t) { Session.UserRecordNumber = TextToInt16(t); },
     [] { return TrimmedNumber(Session.UserRecordNumber); }},
    {[](const std::string& t) { Session.UserName = t; }, [] { return Session.UserName; }},
    {[](const std::string& t) { Session.Password = t; }, [] { return Session.Password; }},
    {[](const std::string& t) { Session.FirstName = t; }, [] { return Session.FirstName; }},
    {[](const std::string& t) { Session.BaudRate = TextToNumber(t) == 0 ? std::string("LOCAL") : t; },
     [] { return Session.BaudRate == "LOCAL" ? std::string("0") : Session.BaudRate; }},
    {[](const std::string& t) { Session.ComPort = TextToInt16(t); },
     [] { return TrimmedNumber(Session.ComPort); }},
    {[](const std::string& t) { Session.MinutesAllowed = TextToInt16(t); },
     [] { return TrimmedNumber(Session.MinutesLeft); }},
    {[](const std::string& t) { Session.SfLine8 = TextToInt32(t); },
     [] { return TrimmedNumber(Session.SfLine8); }},
    {[](const std::string& t) { Session.SfLine9 = t; }, [] { return Session.SfLine9; }},
    {[](const std::string& t) {
       Session.SfAnsiText = t;
       if (UpperCase(t) == "TRUE") {
         Session.AnsiOn = -1;
         Session.ColourOn = -1;
       }
     },
     [] { return Session.SfAnsiText; }},
    {[](const std::string& t) { Session.SecurityLevel = TextToInt32(t); },
     [] { return TrimmedNumber(Session.SecurityLevel); }},
    {[](const std::string& t) { Session.TotalUploads = TextToInt32(t); },
     [] { return TrimmedNumber(Session.TotalUploads); }},
    {[](const std::string& t) { Session.TotalDownloads = TextToInt32(t); },
     [] { return TrimmedNumber(Session.TotalDownloads); }},
    {[](const std::string& t) { Session.TimeAllowed = TextToInt16(t); },
     [] { return TrimmedNumber(Session.TimeAllowed); }},
    // The logon time replaces the text only: minutes used and left count
    // from the door's start.
    {[](const std::string& t) {
       Session.SfLogonSeconds = TextToInt32(t);
       Session.LogonTime = SecondsToClock(Session.SfLogonSeconds);
     },
     [] { return TrimmedNumber(Session.SfLogonSeconds); }},
    {[](const std::string& t) { Session.SfLine16 = TextToInt32(t); },
     [] { return TrimmedNumber(Session.SfLine16); }},
    {[](const std::string& t) { Session.SfLine17 = t; }, [] { return Session.SfLine17; }},
    {[](const std::string& t) { Session.SfLine18 = t; }, [] { return Session.SfLine18; }},
    {[](const std::string& t) { Session.SfLine19 = t; }, [] { return Session.SfLine19; }},
    {[](const std::string& t) { Session.SfLine20 = t; }, [] { return Session.SfLine20; }},
    {[](const std::string& t) {
       if (UpperCase(t) == "TRUE") Session.ErrorCorrecting = 1;
     },
     [] { return std::string(Session.ErrorCorrecting == 1 ? "TRUE" : "FALSE"); }},
    {[](const std::string& t) { Session.SfLine22 = t; }, [] { return Session.SfLine22; }},
    {[](const std::string& t) { Session.SfLine23 = t; }, [] { return Session.SfLine23; }},
    {[](const std::string& t) { Session.NodeNumber = TextToInt16(t); },
     [] { return TrimmedNumber(Session.NodeNumber); }},
    {[](const std::string& t) { Session.SfLine25 = TextToInt32(t); },
     [] { return TrimmedNumber(Session.SfLine25); }},
    {[](const std::string& t) { Session.FilesDownloadedToday = TextToInt32(t); },
     [] { return TrimmedNumber(Session.FilesDownloadedToday); }},
    {[](const std::string& t) { Session.DailyDownloadLimitK = TextToInt32(t); },
     [] { return TrimmedNumber(Session.DailyDownloadLimitK); }},
    {[](const std::string& t) { Session.DownloadKBytesToday = TextToInt32(t); },
     [] { return TrimmedNumber(Session.DownloadKBytesToday); }},
    {[](const std::string& t) { Session.UploadKBytes = TextToInt32(t); },
     [] { return TrimmedNumber(Session.UploadKBytes); }},
    {[](const std::string& t) { Session.DownloadKBytes = TextToInt32(t); },
     [] { return TrimmedNumber(Session.DownloadKBytes); }},
    {[](const std::string& t) { Session.HomePhone = t; }, [] { return Session.HomePhone; }},
    {[](const std::string& t) { Session.Location = t; }, [] { return Session.Location; }},
    {[](const std::string& t) {
       if (!t.empty()) Session.FossilText = t;
     },
     [] { return Session.FossilText; }, true},
};

void ReadSfdoorsBody() {
  Session.DropFileType = DropSfdoorsDat;
  Session.LocalDisplay = -1;
  Session.LastCallDate = TodayShort();
  SetLogonToNow();
  Session.TimesOn = 1;
  dropfile_detail::ReadTextLines(kSfdoorsLines, SfdoorsReaderCode);
}

void WriteSfdoorsBody() { dropfile_detail::WriteTextLines(kSfdoorsLines); }

// ---------------------------------------------------------------------------
// TRIBBS.SYS: 18 lines, taken as they stand except where trimmed.

const std::vector<TextLine> kTribbsLines = {
    {[](const std::string& t) {
       Session.UserRecordNumber = TextToInt16(t);
       Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
     },
     [] { return TrimmedNumber(Session.UserRecordNumber); }},
    {[](const std::string& t) {
       Session.UserName = t;
       if (size_t blank = t.find(' '); blank != std::string::npos) Session.FirstName = t.substr(0, blank);
     },
     [] { return Session.UserName; }},
    {[](const std::string& t) { Session.Password = t; }, [] { return Session.Password; }},
    {[](const std::string& t) { Session.SecurityLevel = TextToInt32(t); },
     [] { return TrimmedNumber(Session.SecurityLevel); }},
    {[](const std::string& t) { Session.ExpertMode = Trim(t); }, [] { return Session.ExpertMode; }},
    {[](const std::string& t) { Session.AnsiOn = Trim(t) == "Y" ? -1 : 0; },
     [] { return YesNo(Session.AnsiOn == -1); }},
    {[](const std::string& t) { Session.MinutesAllowed = TextToInt16(t); },
     [] { return TrimmedNumber(Session.MinutesLeft); }},
    {[](const std::string& t) { Session.HomePhone = t; }, [] { return Session.HomePhone; }},
    {[](const std::string& t) { Session.Location = t; }, [] { return Session.Location; }},
    {[](const std::string& t) { Session.BirthDate = t; }, [] { return Session.BirthDate; }},
    {[](const std::string& t) { Session.NodeNumber = TextToInt16(t); },
     [] { return TrimmedNumber(Session.NodeNumber); }},
    {[](const std::string& t) { Session.ComPort = TextToInt16(t); },
     [] { return TrimmedNumber(Session.ComPort); }},
    {[](const std::string& t) { Session.BaudRate = t == "0" ? std::string("LOCAL") : t; },
     [] { return Session.BaudRate == "LOCAL" ? std::string("0") : Session.BaudRate; }},
    {[](const std::string& t) { Session.PortSpeed = t == "0" ? Session.BaudRate : t; },
     [] { return Session.PortSpeed == "LOCAL" ? std::string("0") : Session.PortSpeed; }},
    {[](const std::string& t) { Session.TribbsLine15 = t; }, [] { return Session.TribbsLine15; }},
    {[](const std::string& t) { Session.ErrorCorrecting = Trim(t) == "Y" ? -1 : 0; },
     [] { return YesNo(Session.ErrorCorrecting == -1); }},
    {[](const std::string& t) { Session.DropBbsName = t; }, [] { return Session.DropBbsName; }},
    {[](const std::string& t) {
       Session.SysopName = Trim(t);
       if (size_t blank = Session.SysopName.find(' '); blank != std::string::npos) {
         Session.SysopFirstName = Session.SysopName.substr(0, blank);
         Session.SysopLastName = Session.SysopName.substr(blank + 1);
       }
     },
     [] { return Session.SysopName; }},
};

void ReadTribbsBody() {
  Session.DropFileType = DropTribbsSys;
  dropfile_detail::ReadTextLines(kTribbsLines, TribbsReaderCode, false);
  Session.LocalDisplay = -1;
  SetLogonToNow();
  Session.TimesOn = 1;
  Session.LastCallDate = "01-01-80";
}

void WriteTribbsBody() { dropfile_detail::WriteTextLines(kTribbsLines); }

}  // namespace

void ReadSfdoorsDat() { ReaderErrorTrap(SfdoorsReaderCode, ReadSfdoorsBody); }
void WriteSfdoorsDat() { WriterErrorTrap(WriteSfdoorsStage, WriteSfdoorsBody); }
void ReadTribbsSys() { ReaderErrorTrap(TribbsReaderCode, ReadTribbsBody); }
void WriteTribbsSys() { WriterErrorTrap(WriteTribbsStage, WriteTribbsBody); }
