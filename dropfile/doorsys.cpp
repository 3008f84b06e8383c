// DOOR.SYS and its companion USERINFO.DAT: reading them into the session
// record at start and writing them back at exit.
//
// Both are one value per line. A BBS on Linux may write them with LF alone,
// some write CR alone, and some put lines of their own after the last one a
// door knows; the writers give the file back in the line-end style it came
// in and keep those extra lines, so the BBS finds what it wrote apart from
// what the door changed. Each file is replaced in one step, never left half
// written.

#include <cstddef>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "dropfile/lines.h"

namespace {

constexpr int DoorSysLines = 52;
constexpr int UserinfoDatLines = 19;

std::string LeftTrimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// mm/dd/yy (or any separator) as mm-dd-yy: characters 1-2, 4-5 and the last
// two.
std::string DashedDate(const std::string& text) {
  std::string month = text.substr(0, 2);
  std::string day = text.size() > 3 ? text.substr(3, 2) : std::string();
  std::string year = text.size() > 2 ? text.substr(text.size() - 2) : text;
  return month + "-" + day + "-" + year;
}

// The lines of DOOR.SYS that are more than a field and a conversion.

void ReadPortLine(const std::string& text) {
  Session.ComPortName = UpperCase(text) == "LOCAL" ? std::string("COM0:") : text;
  Session.ComPort =
      TextToInt16(Session.ComPortName.size() > 3 ? Session.ComPortName.substr(3) : std::string());
}
std::string WritePortLine() { return Session.ComPortName; }

// The speed line; a port outside 1-15 makes the session local whatever the
// speed says (the line itself goes back as read).
void ReadSpeedLine(const std::string& text) {
  Session.DoorSysBaudLine = text;
  Session.BaudRate = text;
  if (Session.ComPort < 1 || Session.ComPort > 15) {
    Session.ComPort = 0;
    Session.LocalMode = 1;
    Session.BaudRate = "LOCAL";
  }
}
std::string WriteSpeedLine() { return Session.DoorSysBaudLine; }

void ReadLastCallDate(const std::string& text) { Session.LastCallDate = DashedDate(text); }
std::string WriteLastCallDate() { return Session.LastCallDate; }

void ReadGraphicsLine(const std::string& text) {
  Session.GraphicsMode = UpperCase(text);
  Session.ColourOn = (Session.GraphicsMode == "GR" || Session.GraphicsMode == "RIP") ? -1 : 0;
}
std::string WriteGraphicsLine() { return Session.GraphicsMode; }

void ReadConferenceLine(const std::string& text) { Session.ConferenceNumber = text; }
std::string WriteConferenceLine() { return LeftTrimmed(Session.ConferenceNumber); }

void ReadLogonTimeLine(const std::string& text) {
  Session.LogonTime = text;
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
}
std::string WriteLogonTimeLine() { return Session.LogonTime; }

using S = SessionRecord;

constexpr LineRow DoorSysTable[] = {
    OddLine(1, ReadPortLine, WritePortLine),
    OddLine(2, ReadSpeedLine, WriteSpeedLine),
    Int16Line(3, &S::DataBits),
    Int16Line(4, &S::NodeNumber),
    TextLine(5, &S::PortSpeed),
    YesNoLine(6, &S::LocalDisplay, -1),
    YesNoLine(7, &S::PrinterOn, -1),
    YesNoLine(8, &S::PageOn, -1),
    YesNoLine(9, &S::AlarmOn, -1),
    TextLine(10, &S::UserName),
    TextLine(11, &S::Location),
    TextLine(12, &S::HomePhone),
    TextLine(13, &S::DataPhone),
    TextLine(14, &S::Password),
    Int32Line(15, &S::SecurityLevel),
    Int32Line(16, &S::TimesOn),
    OddLine(17, ReadLastCallDate, WriteLastCallDate),
    TextLine(18, &S::SecondsLeftText),
    OddLine(19, ReadMinutesAllowedLine, WriteMinutesLeftLine),
    OddLine(20, ReadGraphicsLine, WriteGraphicsLine),
    Int16Line(21, &S::PageLength),
    TextLine(22, &S::ExpertMode),
    TextLine(23, &S::Conferences),
    OddLine(24, ReadConferenceLine, WriteConferenceLine),
    TextLine(25, &S::ExpirationDate),
    OddLine(26, ReadUserRecordLine, WriteUserRecordLine),
    TextLine(27, &S::Protocol),
    Int32Line(28, &S::TotalUploads),
    Int32Line(29, &S::TotalDownloads),
    Int32Line(30, &S::DownloadKBytesToday),
    Int32Line(31, &S::DailyDownloadLimitK),
    TextLine(32, &S::BirthDate),
    TextLine(33, &S::MainDirectory),
    TextLine(34, &S::GenDirectory),
    TextLine(35, &S::DropSysopName),
    TextLine(36, &S::AliasName),
    TextLine(37, &S::EventTime),
    YesNoLine(38, &S::ErrorCorrecting, 1),
    TextLine(39, &S::DoorSysLine39),
    TextLine(40, &S::DoorSysLine40),
    Int16Line(41, &S::DefaultColor),
    Int32Line(42, &S::TimeCredit),
    TextLine(43, &S::LastFileScanDate),
    OddLine(44, ReadLogonTimeLine, WriteLogonTimeLine),
    TextLine(45, &S::LastCallTime),
    Int32Line(46, &S::DailyFileLimit),
    Int32Line(47, &S::FilesDownloadedToday),
    Int32Line(48, &S::UploadKBytes),
    Int32Line(49, &S::DownloadKBytes),
    TextLine(50, &S::UserComment),
    Int32Line(51, &S::DoorsOpened),
    Int32Line(52, &S::MessagesLeft),
};

// USERINFO.DAT's logon stamp: a stamp without a time keeps the logon time
// the DOOR.SYS step found (its line 44, or the clock), so time accounting
// has a start.
void ReadLogonStampLine(const std::string& text) {
  Session.LogonStamp = text;
  std::string logon = Trim(Session.LogonStamp.substr(0, 5));
  if (!logon.empty()) {
    Session.LogonTime = logon;
    Session.LogonMinute = ClockToMinute(Session.LogonTime);
  }
}
std::string WriteLogonStampLine() { return Session.LogonStamp; }

void ReadScanDateLine(const std::string& text) { Session.LastFileScanDate = text; }
std::string WriteScanDateLine() { return Trim(Session.LastFileScanDate); }

constexpr LineRow UserinfoDatTable[] = {
    TextLine(1, &S::UserName),
    TextLine(2, &S::BaudRate),
    TextLine(3, &S::CallinfoLine27),
    TextLine(4, &S::DoorSysLine39),
    YesNoLine(5, &S::ErrorCorrecting, 1),
    OddLine(6, ReadLogonStampLine, WriteLogonStampLine),
    TextLine(7, &S::CallinfoLine10),
    OddLine(8, ReadMinutesAllowedLine, WriteMinutesLeftLine),
    TextLine(9, &S::UserinfoLine9),
    Int16Line(10, &S::UsersSysWord226),
    Int32Line(11, &S::UserinfoLine11),
    TextLine(12, &S::UserinfoLine12),
    Int32Line(13, &S::UserinfoLine13),
    TextLine(14, &S::CallinfoLine36),
    TextLine(15, &S::AliasName),
    TextLine(16, &S::UserinfoLine16),
    Int32Line(17, &S::UserinfoLine17),
    Int32Line(18, &S::UserinfoLine18),
    OddLine(19, ReadScanDateLine, WriteScanDateLine),
};

void ReadUserinfoDatLines() {
  Session.DropFileType = DropUserinfoDat;
  ReadByTable(UserinfoDatTable, UserinfoDatLines, StageReadUserinfoDat, Session.DropFile);
}

}  // namespace

void ReadDoorSys() {
  Session.DropFileType = DropDoorSys;
  ReadByTable(DoorSysTable, DoorSysLines, StageReadDoorSys, Session.DropFile);
  if (Session.LogonTime.empty()) LogonNow();
}

void WriteDoorSys() {
  // The directory lines decide how long the file is. A file that came in
  // longer keeps its length even when those lines were empty: many BBSes
  // leave them empty, and cutting the file there would drop the sysop name,
  // alias, logon time and the rest that follow.
  const DropFileState& file = Session.DropFile;
  bool withLine33 = !Session.MainDirectory.empty() || file.lineCount >= 33;
  bool withRest = (!Session.MainDirectory.empty() && !Session.GenDirectory.empty()) || file.lineCount >= 34;
  std::vector<std::string> out = LinesByTable(DoorSysTable, withLine33 ? (withRest ? DoorSysLines : 33) : 32);
  if (withLine33 && withRest) out.insert(out.end(), file.extraLines.begin(), file.extraLines.end());
  WriteDropLines(out, file);
}

// A USERINFO.DAT session reads the DOOR.SYS the BBS writes beside it first
// (under that reader's own trap) and lays the USERINFO.DAT values over it.
void ReadUserinfoDat() {
  Session.SavedDropFilePath = Session.DropFilePath;
  Session.DropFilePath = Session.DropFilePath.substr(0, Session.DropFilePath.size() - 12) + "DOOR.SYS";
  RunDropReader(*DropFormatOfType(DropDoorSys));
  Session.DropFilePath = Session.SavedDropFilePath;
  ReadUserinfoDatLines();
}

void WriteUserinfoDat() {
  std::vector<std::string> out = LinesByTable(UserinfoDatTable, UserinfoDatLines);
  out.insert(out.end(), Session.DropFile.extraLines.begin(), Session.DropFile.extraLines.end());
  WriteDropLines(out, Session.DropFile);
}
