// DORINFOx.DEF, CALLINFO.BBS and GTUSER.BBS: reading them into the session
// record at start, and writing the first two back at exit. GTUSER.BBS is a
// single line of blank-separated fields that the BBS never reads back.

#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/formats.h"
#include "dropfile/lines.h"
#include "platform/platform.h"

namespace {

using S = SessionRecord;

// The port number of a port name such as "COM2", "COM1:" or "COM0".
int16_t PortNumber(const std::string& name) {
  return TextToInt16(name.size() > 3 ? name.substr(3) : std::string());
}

void MakeLocal() {
  Session.BaudRate = "LOCAL";
  Session.LocalMode = 1;
}

// ---------------------------------------------------------------------------
// DORINFOx.DEF: 13 lines, the node number in the file's name.

constexpr int DorinfoLines = 13;

void ReadDorinfoBbsName(const std::string& text) { Session.DropBbsName = text; }
std::string WriteDorinfoBbsName() { return Trim(Session.DropBbsName); }

void ReadDorinfoPort(const std::string& text) {
  Session.ComPortName = text;
  Session.ComPort = PortNumber(text);
}
std::string WriteDorinfoPort() { return Session.LocalMode == 1 ? std::string("COM0") : Session.ComPortName; }

// "2400 BAUD,N,8,1": the speed is the text before the first blank. A port
// outside 1-15 makes the session local whatever the line says.
void ReadDorinfoSpeed(const std::string& text) {
  Session.DorinfoBaudLine = text;
  if (size_t blank = text.find(' '); blank != std::string::npos) Session.BaudRate = text.substr(0, blank);
  if (Session.ComPort >= 1 && Session.ComPort <= 15) {
    Session.LocalMode = 0;
  } else {
    Session.LocalMode = 1;
    Session.ComPort = 0;
    Session.IsSysop = 1;
    Session.BaudRate = "LOCAL";
  }
}
std::string WriteDorinfoSpeed() { return Session.DorinfoBaudLine; }

// The full name is always first, blank, last: a BBS that gives a first name
// only leaves a trailing blank, which every name comparison drops.
void ReadDorinfoLastName(const std::string& text) {
  Session.LastName = text;
  Session.UserName = Session.FirstName + " " + text;
}
std::string WriteDorinfoLastName() { return Session.LastName; }

void ReadDorinfoGraphics(const std::string& text) {
  Session.GraphicsMode = text;
  Session.ColourOn = text == "0" ? 0 : -1;
}
std::string WriteDorinfoGraphics() { return Session.GraphicsMode; }

void ReadDorinfoLevel(const std::string& text) { Session.SecurityLevel = TextToInt32(text); }
std::string WriteDorinfoLevel() { return NumberText(Session.SecurityLevel); }

std::string WriteDorinfoMinutes() { return NumberText(Session.MinutesLeft); }

constexpr LineRow DorinfoTable[] = {
    OddLine(1, ReadDorinfoBbsName, WriteDorinfoBbsName),
    TextLine(2, &S::DropSysopFirstName),
    TextLine(3, &S::DropSysopLastName),
    OddLine(4, ReadDorinfoPort, WriteDorinfoPort),
    OddLine(5, ReadDorinfoSpeed, WriteDorinfoSpeed),
    TextLine(6, &S::DoorSysLine40),
    TextLine(7, &S::FirstName),
    OddLine(8, ReadDorinfoLastName, WriteDorinfoLastName),
    TextLine(9, &S::Location),
    OddLine(10, ReadDorinfoGraphics, WriteDorinfoGraphics),
    OddLine(11, ReadDorinfoLevel, WriteDorinfoLevel),
    OddLine(12, ReadMinutesAllowedLine, WriteDorinfoMinutes),
    TextLine(13, &S::FossilText),
};

// ---------------------------------------------------------------------------
// CALLINFO.BBS: 36 lines with a coded connect speed.

constexpr int CallinfoLines = 36;

struct SpeedCode {
  const char* code;
  const char* speed;
};
constexpr SpeedCode SpeedCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
};

void ReadCallinfoSpeed(const std::string& text) {
  Session.BaudRate = text;
  for (const SpeedCode& s : SpeedCodes) {
    if (text == s.code) Session.BaudRate = s.speed;
  }
  if (Session.BaudRate == "LOCAL") Session.LocalMode = 1;
}
std::string WriteCallinfoSpeed() {
  for (const SpeedCode& s : SpeedCodes) {
    if (Session.BaudRate == s.speed) return s.code;
  }
  return Session.BaudRate;
}

void ReadCallinfoGraphics(const std::string& text) {
  Session.GraphicsMode = text;
  Session.ColourOn = text == "COLOR" ? -1 : 0;
}
std::string WriteCallinfoGraphics() { return Session.GraphicsMode; }

void ReadLogonStamp(const std::string& text) {
  Session.LogonStamp = text;
  Session.LogonTime = Trim(text.substr(0, 5));
  // A file cut before this line still needs a start for time accounting.
  if (Session.LogonTime.empty()) Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
}
std::string WriteLogonStamp() { return Session.LogonStamp; }

// "03/14/95 14:20": the date of the last call is its first 8 characters
// with dashes.
void ReadLastCallStamp(const std::string& text) {
  Session.LastCallStamp = text;
  std::string date = text.substr(0, 8);
  for (char& c : date) {
    if (c == '/') c = '-';
  }
  Session.LastCallDate = date;
}
std::string WriteLastCallStamp() { return Session.LastCallStamp; }

void ReadLine28(const std::string& text) {
  Session.CallinfoLine28 = text;
  if (UpperCase(text) == "LOCAL") MakeLocal();
}
std::string WriteLine28() { return Session.CallinfoLine28; }

void ReadCallinfoPort(const std::string& text) {
  Session.ComPortName = text;
  Session.ComPort = PortNumber(text);
  if (Session.ComPort < 1 || Session.ComPort > 15) {
    Session.ComPort = 0;
    MakeLocal();
  }
}
std::string WriteCallinfoPort() { return Session.ComPortName; }

// Lines 31 to 36 came to the format later: an empty one leaves the field as
// it is. The node is 1 unless line 35 gives it.
void ReadBirthDate(const std::string& text) {
  Session.BirthDate = text;
  Session.NodeNumber = 1;
}
std::string WriteBirthDate() { return Session.BirthDate; }

template <std::string SessionRecord::*Field>
void ReadIfGiven(const std::string& text) {
  if (!text.empty()) Session.*Field = text;
}
template <std::string SessionRecord::*Field>
std::string WriteField() {
  return Session.*Field;
}

void ReadLine33(const std::string& text) {
  if (text.empty()) return;
  Session.CallinfoLine33 = text;
  if (text.find("MNP") != std::string::npos) Session.ErrorCorrecting = -1;
}

void ReadCallinfoNode(const std::string& text) {
  if (text.empty()) return;
  Session.NodeNumber = TextToInt16(text);
  if (Session.NodeNumber < 1) Session.NodeNumber = 1;
}
std::string WriteCallinfoNode() { return TrimmedNumber(Session.NodeNumber); }

constexpr LineRow CallinfoTable[] = {
    TextLine(1, &S::UserName),
    OddLine(2, ReadCallinfoSpeed, WriteCallinfoSpeed),
    TextLine(3, &S::Location),
    Int32Line(4, &S::SecurityLevel),
    OddLine(5, ReadMinutesAllowedLine, WriteMinutesLeftLine),
    OddLine(6, ReadCallinfoGraphics, WriteCallinfoGraphics),
    TextLine(7, &S::Password),
    OddLine(8, ReadUserRecordLine, WriteUserRecordLine),
    Int16Line(9, &S::MinutesUsed),
    TextLine(10, &S::CallinfoLine10),
    OddLine(11, ReadLogonStamp, WriteLogonStamp),
    TextLine(12, &S::Conferences),
    Int32Line(13, &S::FilesDownloadedToday),
    Int32Line(14, &S::DailyDownloadLimitK),
    Int32Line(15, &S::DownloadKBytesToday),
    Int32Line(16, &S::CallinfoLine16),
    TextLine(17, &S::HomePhone),
    OddLine(18, ReadLastCallStamp, WriteLastCallStamp),
    TextLine(19, &S::ExpertMode),
    TextLine(20, &S::Protocol),
    TextLine(21, &S::LastFileScanDate),
    Int32Line(22, &S::TimesOn),
    Int16Line(23, &S::PageLength),
    TextLine(24, &S::CallinfoLine24),
    Int32Line(25, &S::TotalUploads),
    Int32Line(26, &S::TotalDownloads),
    TextLine(27, &S::CallinfoLine27),
    OddLine(28, ReadLine28, WriteLine28),
    OddLine(29, ReadCallinfoPort, WriteCallinfoPort),
    OddLine(30, ReadBirthDate, WriteBirthDate),
    OddLine(31, ReadIfGiven<&S::PortSpeed>, WriteField<&S::PortSpeed>),
    OddLine(32, ReadIfGiven<&S::CallinfoLine32>, WriteField<&S::CallinfoLine32>),
    OddLine(33, ReadLine33, WriteField<&S::CallinfoLine33>),
    OddLine(34, ReadIfGiven<&S::CallinfoLine34>, WriteField<&S::CallinfoLine34>),
    OddLine(35, ReadCallinfoNode, WriteCallinfoNode),
    OddLine(36, ReadIfGiven<&S::CallinfoLine36>, WriteField<&S::CallinfoLine36>),
};

// ---------------------------------------------------------------------------
// GTUSER.BBS: one line, fields found by the blanks between them.

int32_t GtuserSecurityLevel(char c) {
  if (c >= 'a' && c <= 'z') return 'z' - c + 1;
  if (c >= 'A' && c <= 'Z') return 'Z' - c + 27;
  if (c >= '0' && c <= '9') return '9' - c + 53;
  return 63;
}

}  // namespace

void ReadDorinfoDef() {
  Session.DropFileType = DropDorinfoDef;
  ReadByTable(DorinfoTable, DorinfoLines, StageReadDorinfoDef, Session.DropFile);
  // The node is the digit of DORINFO1.DEF: the 8th of the path's last 12
  // characters.
  const std::string& path = Session.DropFilePath;
  std::string last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
  Session.NodeNumber = last12.size() >= 8 ? TextToInt16(last12.substr(7, 1)) : int16_t{0};
  if (Session.NodeNumber < 1) Session.NodeNumber = 1;
  Session.LocalDisplay = -1;
  Session.PortSpeed = Session.BaudRate;
  LogonNow();
  Session.TimesOn = 1;
  Session.LastCallDate = "01-01-80";
}

void WriteDorinfoDef() {
  // The FOSSIL line goes only when there is one (or lines follow it).
  bool withLine13 = !Session.FossilText.empty() || !Session.DropFile.extraLines.empty();
  WriteByTable(DorinfoTable, withLine13 ? DorinfoLines : DorinfoLines - 1);
}

void ReadCallinfoBbs() {
  Session.DropFileType = DropCallinfoBbs;
  ReadByTable(CallinfoTable, CallinfoLines, StageReadCallinfoBbs, Session.DropFile);
  Session.LocalDisplay = -1;
}

// All 36 lines, also those the file did not have.
void WriteCallinfoBbs() { WriteByTable(CallinfoTable, CallinfoLines); }

void ReadGtuserBbs() {
  Session.DropFileType = DropGtuserBbs;
  CheckDropFile(Session.DropFilePath, StageReadGtuserBbs);
  std::vector<std::string> lines = platform::ReadLines(platform::ResolvePath(Session.DropFilePath), 1);
  const std::string line = Trim(lines.empty() ? std::string() : lines[0]);

  // The nine blanks the layout needs; a line without one of them is a
  // damaged file, the illegal-call fault of a field with no place.
  size_t blank[10] = {};
  for (int i = 1; i <= 9; ++i) {
    size_t from = i == 1 ? 0 : i == 7 ? blank[6] + 2 : blank[i - 1] + 1;
    blank[i] = from <= line.size() ? line.find(' ', from) : std::string::npos;
    if (blank[i] == std::string::npos) platform::RaiseFault(FaultIllegalFunctionCall);
  }
  auto field = [&](int from, int to) { return Trim(line.substr(blank[from], blank[to] - blank[from])); };

  Session.SecurityLevel = GtuserSecurityLevel(line[0]);
  Session.FirstName = field(1, 2);
  Session.LastName = field(2, 3);
  if (Session.LastName == ";") Session.LastName = " ";
  Session.UserName = Session.FirstName + " " + Session.LastName;
  if (line.find(" SY ") != std::string::npos) Session.IsSysop = 1;

  std::string speed = field(4, 5);
  if (size_t comma = speed.find(','); comma != std::string::npos) {
    Session.PortSpeed = Trim(speed.substr(0, comma));
    Session.BaudRate = Trim(speed.substr(comma + 1));
  } else {
    Session.BaudRate = speed;
  }
  if (speed.find("LOCAL") != std::string::npos) MakeLocal();

  if (field(5, 6) == "ANSI") Session.ColourOn = -1;
  Session.LastCallDate = field(6, 7);
  Session.LogonTime = line.size() > 5 ? line.substr(line.size() - 5) : line;
  Session.LogonMinute = ClockToMinute(Session.LogonTime);

  double minutes = TextToNumber(field(7, 8));
  double limit = TextToNumber(field(8, 9));
  if (limit < minutes) minutes = limit;
  int elapsed = ClockToMinute(ClockHhMm()) - Session.LogonMinute;
  Session.MinutesAllowed = RoundToInt16(minutes - elapsed);
  Session.LocalDisplay = -1;
}
