// SFDOORS.DAT and TRIBBS.SYS: reading them into the session record at start
// and writing them back at exit. SFDOORS.DAT flags are "TRUE"/"FALSE" and its
// logon time is in seconds; TRIBBS.SYS flags are "Y"/"N", its lines are taken
// as they stand, and it ends with the sysop's name.

#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "dropfile/lines.h"

namespace {

using S = SessionRecord;

constexpr int SfdoorsLines = 33;
constexpr int TribbsLines = 18;

// Speeds are "0" in the file for a local session.
std::string SpeedOrZero(const std::string& speed) { return speed == "LOCAL" ? std::string("0") : speed; }

// ---------------------------------------------------------------------------
// SFDOORS.DAT: 33 lines, trimmed.

void ReadSfSpeed(const std::string& text) {
  Session.BaudRate = TextToNumber(text) == 0 ? std::string("LOCAL") : text;
}
std::string WriteSfSpeed() { return SpeedOrZero(Session.BaudRate); }

void ReadSfAnsi(const std::string& text) {
  Session.SfAnsiText = text;
  if (UpperCase(text) == "TRUE") {
    Session.AnsiOn = -1;
    Session.ColourOn = -1;
  }
}
std::string WriteSfAnsi() { return Session.SfAnsiText; }

// Seconds after midnight. Only the text of the logon time changes: minutes
// used and left count from the door's start. Both parts are written without
// leading zeros (32700 gives 9:5), as the format has always shown them.
void ReadSfLogon(const std::string& text) {
  Session.SfLogonSeconds = TextToInt32(text);
  Session.LogonTime =
      TrimmedNumber(Session.SfLogonSeconds / 3600) + ":" + TrimmedNumber(Session.SfLogonSeconds % 3600 / 60);
}
std::string WriteSfLogon() { return TrimmedNumber(Session.SfLogonSeconds); }

void ReadSfErrorCorrecting(const std::string& text) {
  if (UpperCase(text) == "TRUE") Session.ErrorCorrecting = 1;
}
std::string WriteSfErrorCorrecting() { return Session.ErrorCorrecting == 1 ? "TRUE" : "FALSE"; }

void ReadSfFossil(const std::string& text) {
  if (!text.empty()) Session.FossilText = text;
}
std::string WriteSfFossil() { return Session.FossilText; }

constexpr LineRow SfdoorsTable[] = {
    Int32Line(1, &S::UserRecordNumber),
    TextLine(2, &S::UserName),
    TextLine(3, &S::Password),
    TextLine(4, &S::FirstName),
    OddLine(5, ReadSfSpeed, WriteSfSpeed),
    Int16Line(6, &S::ComPort),
    OddLine(7, ReadMinutesAllowedLine, WriteMinutesLeftLine),
    Int32Line(8, &S::SfLine8),
    TextLine(9, &S::SfLine9),
    OddLine(10, ReadSfAnsi, WriteSfAnsi),
    Int32Line(11, &S::SecurityLevel),
    Int32Line(12, &S::TotalUploads),
    Int32Line(13, &S::TotalDownloads),
    Int16Line(14, &S::TimeAllowed),
    OddLine(15, ReadSfLogon, WriteSfLogon),
    Int32Line(16, &S::SfLine16),
    TextLine(17, &S::SfLine17),
    TextLine(18, &S::SfLine18),
    TextLine(19, &S::SfLine19),
    TextLine(20, &S::SfLine20),
    OddLine(21, ReadSfErrorCorrecting, WriteSfErrorCorrecting),
    TextLine(22, &S::SfLine22),
    TextLine(23, &S::SfLine23),
    Int16Line(24, &S::NodeNumber),
    Int32Line(25, &S::SfLine25),
    Int32Line(26, &S::FilesDownloadedToday),
    Int32Line(27, &S::DailyDownloadLimitK),
    Int32Line(28, &S::DownloadKBytesToday),
    Int32Line(29, &S::UploadKBytes),
    Int32Line(30, &S::DownloadKBytes),
    TextLine(31, &S::HomePhone),
    TextLine(32, &S::Location),
    OddLine(33, ReadSfFossil, WriteSfFossil),
};

// ---------------------------------------------------------------------------
// TRIBBS.SYS: 18 lines, taken as they stand except where trimmed.

void ReadTribbsName(const std::string& text) {
  Session.UserName = text;
  if (size_t blank = text.find(' '); blank != std::string::npos) Session.FirstName = text.substr(0, blank);
}
std::string WriteTribbsName() { return Session.UserName; }

void ReadTribbsExpert(const std::string& text) { Session.ExpertMode = Trim(text); }
std::string WriteTribbsExpert() { return Session.ExpertMode; }

void ReadTribbsAnsi(const std::string& text) { Session.AnsiOn = Trim(text) == "Y" ? -1 : 0; }
std::string WriteTribbsAnsi() { return YesNo(Session.AnsiOn == -1); }

void ReadTribbsSpeed(const std::string& text) {
  Session.BaudRate = text == "0" ? std::string("LOCAL") : text;
}
std::string WriteTribbsSpeed() { return SpeedOrZero(Session.BaudRate); }

void ReadTribbsPortSpeed(const std::string& text) {
  Session.PortSpeed = text == "0" ? Session.BaudRate : text;
}
std::string WriteTribbsPortSpeed() { return SpeedOrZero(Session.PortSpeed); }

void ReadTribbsErrorCorrecting(const std::string& text) {
  Session.ErrorCorrecting = Trim(text) == "Y" ? -1 : 0;
}
std::string WriteTribbsErrorCorrecting() { return YesNo(Session.ErrorCorrecting == -1); }

// One word leaves the sysop's first and last names as the configuration
// file set them.
void ReadTribbsSysop(const std::string& text) {
  Session.SysopName = Trim(text);
  if (size_t blank = Session.SysopName.find(' '); blank != std::string::npos) {
    Session.SysopFirstName = Session.SysopName.substr(0, blank);
    Session.SysopLastName = Session.SysopName.substr(blank + 1);
  }
}
std::string WriteTribbsSysop() { return Session.SysopName; }

constexpr LineRow TribbsTable[] = {
    OddLine(1, ReadUserRecordLine, WriteUserRecordLine),
    OddLine(2, ReadTribbsName, WriteTribbsName),
    TextLine(3, &S::Password),
    Int32Line(4, &S::SecurityLevel),
    OddLine(5, ReadTribbsExpert, WriteTribbsExpert),
    OddLine(6, ReadTribbsAnsi, WriteTribbsAnsi),
    OddLine(7, ReadMinutesAllowedLine, WriteMinutesLeftLine),
    TextLine(8, &S::HomePhone),
    TextLine(9, &S::Location),
    TextLine(10, &S::BirthDate),
    Int16Line(11, &S::NodeNumber),
    Int16Line(12, &S::ComPort),
    OddLine(13, ReadTribbsSpeed, WriteTribbsSpeed),
    OddLine(14, ReadTribbsPortSpeed, WriteTribbsPortSpeed),
    TextLine(15, &S::TribbsLine15),
    OddLine(16, ReadTribbsErrorCorrecting, WriteTribbsErrorCorrecting),
    TextLine(17, &S::DropBbsName),
    OddLine(18, ReadTribbsSysop, WriteTribbsSysop),
};

}  // namespace

void ReadSfdoorsDat() {
  Session.DropFileType = DropSfdoorsDat;
  Session.LocalDisplay = -1;
  Session.LastCallDate = TodayShort();
  LogonNow();
  Session.TimesOn = 1;
  ReadByTable(SfdoorsTable, SfdoorsLines, StageReadSfdoorsDat, Session.DropFile);
}

// The FOSSIL line goes only when there is one (or lines follow it).
void WriteSfdoorsDat() {
  bool withLine33 = !Session.FossilText.empty() || !Session.DropFile.extraLines.empty();
  WriteByTable(SfdoorsTable, withLine33 ? SfdoorsLines : SfdoorsLines - 1);
}

void ReadTribbsSys() {
  Session.DropFileType = DropTribbsSys;
  ReadByTable(TribbsTable, TribbsLines, StageReadTribbsSys, Session.DropFile, false);
  Session.LocalDisplay = -1;
  LogonNow();
  Session.TimesOn = 1;
  Session.LastCallDate = "01-01-80";
}

void WriteTribbsSys() { WriteByTable(TribbsTable, TribbsLines); }
