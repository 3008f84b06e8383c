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
#include "platform/platform.h"

namespace {

// Codes the open test reports a missing file with.
constexpr int DoorSysReaderCode = 30;
constexpr int UserinfoDatReaderCode = 75;

// Stages logged when a reader or writer fails (the readers use the same
// numbers as their open test; the error number tells the two apart).
constexpr int ReadDoorSysStage = 30;
constexpr int WriteDoorSysStage = 31;
constexpr int ReadUserinfoDatStage = 75;
constexpr int WriteUserinfoDatStage = 76;

constexpr size_t DoorSysLines = 52;
constexpr size_t UserinfoDatLines = 19;

// The lines of a drop file as read, with what the writer needs to put the
// file back as it was.
struct DropLines {
  std::vector<std::string> lines;  // untrimmed
  std::string lineEnd;

  // Line n (1-based), trimmed of blanks; empty when the file is shorter.
  std::string At(size_t n) const { return n <= lines.size() ? Trim(lines[n - 1]) : std::string(); }
  std::vector<std::string> After(size_t n) const {
    if (lines.size() <= n) return {};
    return {lines.begin() + static_cast<std::ptrdiff_t>(n), lines.end()};
  }
};

DropLines ReadDropLines(int readerCode) {
  CheckDropFile(Session.DropFilePath, readerCode);
  DropLines file;
  // A file with no line end at all gets CR LF back.
  file.lines = platform::ReadLines(platform::ResolvePath(Session.DropFilePath), 0, &file.lineEnd);
  return file;
}

void WriteDropLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string content;
  for (const std::string& l : lines) {
    content += l;
    content += lineEnd;
  }
  platform::WriteFileAtomic(platform::ResolvePath(Session.DropFilePath), content);
}

std::string YesNo(bool on) { return on ? "Y" : "N"; }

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

void ReadDoorSysBody() {
  Session.DropFileType = DropDoorSys;
  DropLines file = ReadDropLines(DoorSysReaderCode);
  Session.DropLineEnd = file.lineEnd;
  Session.DropLineCount = static_cast<int>(file.lines.size());
  Session.DropExtraLines = file.After(DoorSysLines);
  auto line = [&file](size_t n) { return file.At(n); };

  Session.ComPortName = line(1);
  if (UpperCase(Session.ComPortName) == "LOCAL") Session.ComPortName = "COM0:";
  Session.ComPort =
      TextToInt16(Session.ComPortName.size() > 3 ? Session.ComPortName.substr(3) : std::string());
  Session.DoorSysBaudLine = line(2);
  Session.BaudRate = line(2);
  if (Session.ComPort < 1 || Session.ComPort > 15) {
    Session.ComPort = 0;
    Session.LocalMode = 1;
    Session.BaudRate = "LOCAL";
  }
  Session.DataBits = TextToInt16(line(3));
  Session.NodeNumber = TextToInt16(line(4));
  Session.PortSpeed = line(5);
  Session.LocalDisplay = YesFlag(line(6)) ? -1 : 0;
  Session.PrinterOn = YesFlag(line(7)) ? -1 : 0;
  Session.PageOn = YesFlag(line(8)) ? -1 : 0;
  Session.AlarmOn = YesFlag(line(9)) ? -1 : 0;
  Session.UserName = line(10);
  Session.Location = line(11);
  Session.HomePhone = line(12);
  Session.DataPhone = line(13);
  Session.Password = line(14);
  Session.SecurityLevel = TextToInt32(line(15));
  Session.TimesOn = TextToInt16(line(16));
  Session.LastCallDate = DashedDate(line(17));
  Session.SecondsLeftText = line(18);
  Session.MinutesAllowed = TextToInt16(line(19));
  Session.GraphicsMode = UpperCase(line(20));
  Session.ColourOn = (Session.GraphicsMode == "GR" || Session.GraphicsMode == "RIP") ? -1 : 0;
  Session.PageLength = TextToInt16(line(21));
  Session.ExpertMode = line(22);
  Session.Conferences = line(23);
  Session.ConferenceNumber = line(24);
  Session.ExpirationDate = line(25);
  Session.UserRecordNumber = TextToInt16(line(26));
  Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
  Session.Protocol = line(27);
  Session.TotalUploads = TextToInt32(line(28));
  Session.TotalDownloads = TextToInt32(line(29));
  Session.DownloadKBytesToday = TextToInt32(line(30));
  Session.DailyDownloadLimitK = TextToInt32(line(31));
  Session.BirthDate = line(32);
  Session.MainDirectory = line(33);
  Session.GenDirectory = line(34);
  Session.DropSysopName = line(35);
  Session.AliasName = line(36);
  Session.EventTime = line(37);
  Session.ErrorCorrecting = YesFlag(line(38)) ? 1 : 0;
  Session.DoorSysLine39 = line(39);
  Session.DoorSysLine40 = line(40);
  Session.DefaultColor = TextToInt16(line(41));
  Session.TimeCredit = TextToInt16(line(42));
  Session.LastFileScanDate = line(43);
  Session.LogonTime = line(44);
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
  Session.LastCallTime = line(45);
  Session.DailyFileLimit = TextToInt32(line(46));
  Session.FilesDownloadedToday = TextToInt32(line(47));
  Session.UploadKBytes = TextToInt32(line(48));
  Session.DownloadKBytes = TextToInt32(line(49));
  Session.UserComment = line(50);
  Session.DoorsOpened = TextToInt16(line(51));
  Session.MessagesLeft = TextToInt32(line(52));

  if (Session.LogonTime.empty()) {
    Session.LogonTime = ClockHhMm();
    Session.LogonMinute = ClockToMinute(Session.LogonTime);
  }
}

void WriteDoorSysBody() {
  std::vector<std::string> out = {
      Session.ComPortName,
      Session.DoorSysBaudLine,
      TrimmedNumber(Session.DataBits),
      TrimmedNumber(Session.NodeNumber),
      Session.PortSpeed,
      YesNo(Session.LocalDisplay == -1),
      YesNo(Session.PrinterOn == -1),
      YesNo(Session.PageOn == -1),
      YesNo(Session.AlarmOn == -1),
      Session.UserName,
      Session.Location,
      Session.HomePhone,
      Session.DataPhone,
      Session.Password,
      TrimmedNumber(Session.SecurityLevel),
      TrimmedNumber(Session.TimesOn),
      Session.LastCallDate,
      Session.SecondsLeftText,
      TrimmedNumber(Session.MinutesLeft),
      Session.GraphicsMode,
      TrimmedNumber(Session.PageLength),
      Session.ExpertMode,
      Session.Conferences,
      LeftTrimmed(Session.ConferenceNumber),
      Session.ExpirationDate,
      TrimmedNumber(Session.UserRecordNumber),
      Session.Protocol,
      TrimmedNumber(Session.TotalUploads),
      TrimmedNumber(Session.TotalDownloads),
      TrimmedNumber(Session.DownloadKBytesToday),
      TrimmedNumber(Session.DailyDownloadLimitK),
      Session.BirthDate,
  };

  // The directory lines decide how long the file is. A file that came in
  // longer keeps its length even when those lines were empty: many BBSes
  // leave them empty, and cutting the file there would drop the sysop name,
  // alias, logon time and the rest that follow.
  bool withLine33 = !Session.MainDirectory.empty() || Session.DropLineCount >= 33;
  bool withRest =
      (!Session.MainDirectory.empty() && !Session.GenDirectory.empty()) || Session.DropLineCount >= 34;
  if (withLine33) out.push_back(Session.MainDirectory);
  if (withLine33 && withRest) {
    out.insert(out.end(), {
                              Session.GenDirectory,
                              Session.DropSysopName,
                              Session.AliasName,
                              Session.EventTime,
                              YesNo(Session.ErrorCorrecting == 1),
                              Session.DoorSysLine39,
                              Session.DoorSysLine40,
                              TrimmedNumber(Session.DefaultColor),
                              TrimmedNumber(Session.TimeCredit),
                              Session.LastFileScanDate,
                              Session.LogonTime,
                              Session.LastCallTime,
                              TrimmedNumber(Session.DailyFileLimit),
                              TrimmedNumber(Session.FilesDownloadedToday),
                              TrimmedNumber(Session.UploadKBytes),
                              TrimmedNumber(Session.DownloadKBytes),
                              Session.UserComment,
                              TrimmedNumber(Session.DoorsOpened),
                              TrimmedNumber(Session.MessagesLeft),
                          });
    out.insert(out.end(), Session.DropExtraLines.begin(), Session.DropExtraLines.end());
  }
  WriteDropLines(out, Session.DropLineEnd);
}

void ReadUserinfoDatBody() {
  Session.DropFileType = DropUserinfoDat;
  DropLines file = ReadDropLines(UserinfoDatReaderCode);
  Session.UserinfoLineEnd = file.lineEnd;
  Session.UserinfoExtraLines = file.After(UserinfoDatLines);
  auto line = [&file](size_t n) { return file.At(n); };

  Session.UserName = line(1);
  Session.BaudRate = line(2);
  Session.CallinfoLine27 = line(3);
  Session.DoorSysLine39 = line(4);
  Session.ErrorCorrecting = YesFlag(line(5)) ? 1 : 0;
  Session.LogonStamp = line(6);
  // A stamp without a time keeps the logon time the DOOR.SYS step found
  // (its line 44, or the clock), so time accounting has a start.
  std::string logon = Trim(Session.LogonStamp.substr(0, 5));
  if (!logon.empty()) {
    Session.LogonTime = logon;
    Session.LogonMinute = ClockToMinute(Session.LogonTime);
  }
  Session.CallinfoLine10 = line(7);
  Session.MinutesAllowed = TextToInt16(line(8));
  Session.UserinfoLine9 = line(9);
  Session.UsersSysWord226 = TextToInt16(line(10));
  Session.UserinfoLine11 = TextToInt16(line(11));
  Session.UserinfoLine12 = line(12);
  Session.UserinfoLine13 = TextToInt16(line(13));
  Session.CallinfoLine36 = line(14);
  Session.AliasName = line(15);
  Session.UserinfoLine16 = line(16);
  Session.UserinfoLine17 = TextToInt32(line(17));
  Session.UserinfoLine18 = TextToInt32(line(18));
  Session.LastFileScanDate = line(19);
}

void WriteUserinfoDatBody() {
  std::vector<std::string> out = {
      Session.UserName,
      Session.BaudRate,
      Session.CallinfoLine27,
      Session.DoorSysLine39,
      YesNo(Session.ErrorCorrecting == 1),
      Session.LogonStamp,
      Session.CallinfoLine10,
      TrimmedNumber(Session.MinutesLeft),
      Session.UserinfoLine9,
      TrimmedNumber(Session.UsersSysWord226),
      TrimmedNumber(Session.UserinfoLine11),
      Session.UserinfoLine12,
      TrimmedNumber(Session.UserinfoLine13),
      Session.CallinfoLine36,
      Session.AliasName,
      Session.UserinfoLine16,
      TrimmedNumber(Session.UserinfoLine17),
      TrimmedNumber(Session.UserinfoLine18),
      Trim(Session.LastFileScanDate),
  };
  out.insert(out.end(), Session.UserinfoExtraLines.begin(), Session.UserinfoExtraLines.end());
  WriteDropLines(out, Session.UserinfoLineEnd);
}

}  // namespace

void ReadDoorSys() { ReaderErrorTrap(ReadDoorSysStage, ReadDoorSysBody); }
void WriteDoorSys() { WriterErrorTrap(WriteDoorSysStage, WriteDoorSysBody); }
void ReadUserinfoDat() { ReaderErrorTrap(ReadUserinfoDatStage, ReadUserinfoDatBody); }
void WriteUserinfoDat() { WriterErrorTrap(WriteUserinfoDatStage, WriteUserinfoDatBody); }
