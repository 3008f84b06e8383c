// DORINFOx.DEF, CALLINFO.BBS and GTUSER.BBS: reading them into the session
// record at start, and writing the first two back at exit. GTUSER.BBS is a
// single line of blank-separated fields that the BBS never reads back.

#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/textfile.h"
#include "platform/platform.h"

namespace {

using dropfile_detail::TextLine;

// Codes the open test reports a missing file with; the readers log the
// same numbers as their stage, the writers the next one.
constexpr int DorinfoReaderCode = 40;
constexpr int WriteDorinfoStage = 41;
constexpr int CallinfoReaderCode = 20;
constexpr int WriteCallinfoStage = 21;
constexpr int GtuserReaderCode = 45;

// The port number of a port name such as "COM2", "COM1:" or "COM0".
int16_t PortNumber(const std::string& name) {
  return TextToInt16(name.size() > 3 ? name.substr(3) : std::string());
}

void SetLogonToNow() {
  Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
}

// ---------------------------------------------------------------------------
// DORINFOx.DEF: 13 lines, the node number in the file's name.

void CheckDorinfoPort() {
  if (Session.ComPort >= 1 && Session.ComPort <= 15) {
    Session.LocalMode = 0;
  } else {
    Session.LocalMode = 1;
    Session.ComPort = 0;
    Session.IsSysop = 1;
    Session.BaudRate = "LOCAL";
  }
}

const std::vector<TextLine> kDorinfoLines = {
    {[](const std::string& t) { Session.DropBbsName = t; }, [] { return Trim(Session.DropBbsName); }},
    {[](const std::string& t) { Session.DropSysopFirstName = t; }, [] { return Session.DropSysopFirstName; }},
    {[](const std::string& t) { Session.DropSysopLastName = t; }, [] { return Session.DropSysopLastName; }},
    {[](const std::string& t) {
       Session.ComPortName = t;
       Session.ComPort = PortNumber(t);
     },
     [] { return Session.LocalMode == 1 ? std::string("COM0") : Session.ComPortName; }},
    {[](const std::string& t) {
       Session.DorinfoBaudLine = t;
       if (size_t blank = t.find(' '); blank != std::string::npos) Session.BaudRate = t.substr(0, blank);
       CheckDorinfoPort();
     },
     [] { return Session.DorinfoBaudLine; }},
    {[](const std::string& t) { Session.DoorSysLine40 = t; }, [] { return Session.DoorSysLine40; }},
    {[](const std::string& t) { Session.FirstName = t; }, [] { return Session.FirstName; }},
    {[](const std::string& t) {
       Session.LastName = t;
       // Some BBSes give a first name only: the name is then that word, not
       // the word and a trailing blank.
       Session.UserName = t.empty() ? Session.FirstName : Session.FirstName + " " + t;
     },
     [] { return Session.LastName; }},
    {[](const std::string& t) { Session.Location = t; }, [] { return Session.Location; }},
    {[](const std::string& t) {
       Session.GraphicsMode = t;
       Session.ColourOn = t == "0" ? 0 : -1;
     },
     [] { return Session.GraphicsMode; }},
    {[](const std::string& t) { Session.SecurityLevel = TextToInt32(t); },
     [] { return NumberText(Session.SecurityLevel); }},
    {[](const std::string& t) { Session.MinutesAllowed = TextToInt16(t); },
     [] { return NumberText(Session.MinutesLeft); }},
    {[](const std::string& t) { Session.FossilText = t; }, [] { return Session.FossilText; }, true},
};

void ReadDorinfoBody() {
  Session.DropFileType = DropDorinfoDef;
  dropfile_detail::ReadTextLines(kDorinfoLines, DorinfoReaderCode);
  // The node is the digit of DORINFO1.DEF: the 8th of the path's last 12
  // characters.
  const std::string& path = Session.DropFilePath;
  std::string last12 = path.size() > 12 ? path.substr(path.size() - 12) : path;
  Session.NodeNumber = last12.size() >= 8 ? TextToInt16(last12.substr(7, 1)) : 0;
  if (Session.NodeNumber < 1) Session.NodeNumber = 1;
  Session.LocalDisplay = -1;
  Session.PortSpeed = Session.BaudRate;
  SetLogonToNow();
  Session.TimesOn = 1;
  Session.LastCallDate = "01-01-80";
}

void WriteDorinfoBody() { dropfile_detail::WriteTextLines(kDorinfoLines); }

// ---------------------------------------------------------------------------
// CALLINFO.BBS: 36 lines with a coded connect speed.

struct SpeedCode {
  const char* code;
  const char* speed;
};
constexpr SpeedCode kSpeedCodes[] = {
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
};

void MakeLocal() {
  Session.BaudRate = "LOCAL";
  Session.LocalMode = 1;
}

// Lines 31 to 36 were added to the format later: an empty one keeps what
// the record holds.
void IfGiven(const std::string& t, std::string& field) {
  if (!t.empty()) field = t;
}

const std::vector<TextLine> kCallinfoLines = {
    {[](const std::string& t) { Session.UserName = t; }, [] { return Session.UserName; }},
    {[](const std::string& t) {
       Session.BaudRate = t;
       for (const SpeedCode& s : kSpeedCodes) {
         if (t == s.code) Session.BaudRate = s.speed;
       }
       if (Session.BaudRate == "LOCAL") Session.LocalMode = 1;
     },
     [] {
       for (const SpeedCode& s : kSpeedCodes) {
         if (Session.BaudRate == s.speed) return std::string(s.code);
       }
       return Session.BaudRate;
     }},
    {[](const std::string& t) { Session.Location = t; }, [] { return Session.Location; }},
    {[](const std::string& t) { Session.SecurityLevel = TextToInt32(t); },
     [] { return TrimmedNumber(Session.SecurityLevel); }},
    {[](const std::string& t) { Session.MinutesAllowed = TextToInt16(t); },
     [] { return TrimmedNumber(Session.MinutesLeft); }},
    {[](const std::string& t) {
       Session.GraphicsMode = t;
       Session.ColourOn = t == "COLOR" ? -1 : 0;
     },
     [] { return Session.GraphicsMode; }},
    {[](const std::string& t) { Session.Password = t; }, [] { return Session.Password; }},
    {[](const std::string& t) {
       Session.UserRecordNumber = TextToInt16(t);
       Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
     },
     [] { return TrimmedNumber(Session.UserRecordNumber); }},
    {[](const std::string& t) { Session.MinutesUsed = TextToInt16(t); },
     [] { return TrimmedNumber(Session.MinutesUsed); }},
    {[](const std::string& t) { Session.CallinfoLine10 = t; }, [] { return Session.CallinfoLine10; }},
    {[](const std::string& t) {
       Session.LogonStamp = t;
       Session.LogonTime = Trim(t.substr(0, 5));
       // A file cut before this line still needs a start for time accounting.
       if (Session.LogonTime.empty()) Session.LogonTime = ClockHhMm();
       Session.LogonMinute = ClockToMinute(Session.LogonTime);
     },
     [] { return Session.LogonStamp; }},
    {[](const std::string& t) { Session.Conferences = t; }, [] { return Session.Conferences; }},
    {[](const std::string& t) { Session.FilesDownloadedToday = TextToInt32(t); },
     [] { return TrimmedNumber(Session.FilesDownloadedToday); }},
    {[](const std::string& t) { Session.DailyDownloadLimitK = TextToInt32(t); },
     [] { return TrimmedNumber(Session.DailyDownloadLimitK); }},
    {[](const std::string& t) { Session.DownloadKBytesToday = TextToInt32(t); },
     [] { return TrimmedNumber(Session.DownloadKBytesToday); }},
    {[](const std::string& t) { Session.CallinfoLine16 = TextToInt32(t); },
     [] { return TrimmedNumber(Session.CallinfoLine16); }},
    {[](const std::string& t) { Session.HomePhone = t; }, [] { return Session.HomePhone; }},
    {[](const std::string& t) {
       Session.LastCallStamp = t;
       std::string date = t.substr(0, 8);
       for (char& c : date) {
         if (c == '/') c = '-';
       }
       Session.LastCallDate = date;
     },
     [] { return Session.LastCallStamp; }},
    {[](const std::string& t) { Session.ExpertMode = t; }, [] { return Session.ExpertMode; }},
    {[](const std::string& t) { Session.Protocol = t; }, [] { return Session.Protocol; }},
    {[](const std::string& t) { Session.LastFileScanDate = t; }, [] { return Session.LastFileScanDate; }},
    {[](const std::string& t) { Session.TimesOn = TextToInt16(t); },
     [] { return TrimmedNumber(Session.TimesOn); }},
    {[](const std::string& t) { Session.PageLength = TextToInt16(t); },
     [] { return TrimmedNumber(Session.PageLength); }},
    {[](const std::string& t) { Session.CallinfoLine24 = t; }, [] { return Session.CallinfoLine24; }},
    {[](const std::string& t) { Session.TotalUploads = TextToInt32(t); },
     [] { return TrimmedNumber(Session.TotalUploads); }},
    {[](const std::string& t) { Session.TotalDownloads = TextToInt32(t); },
     [] { return TrimmedNumber(Session.TotalDownloads); }},
    {[](const std::string& t) { Session.CallinfoLine27 = t; }, [] { return Session.CallinfoLine27; }},
    {[](const std::string& t) {
       Session.CallinfoLine28 = t;
       if (UpperCase(t) == "LOCAL") MakeLocal();
     },
     [] { return Session.CallinfoLine28; }},
    {[](const std::string& t) {
       Session.ComPortName = t;
       Session.ComPort = PortNumber(t);
       if (Session.ComPort < 1 || Session.ComPort > 15) {
         Session.ComPort = 0;
         MakeLocal();
       }
     },
     [] { return Session.ComPortName; }},
    {[](const std::string& t) {
       Session.BirthDate = t;
       Session.NodeNumber = 1;  // unless line 35 gives it
     },
     [] { return Session.BirthDate; }},
    {[](const std::string& t) { IfGiven(t, Session.PortSpeed); }, [] { return Session.PortSpeed; }},
    {[](const std::string& t) { IfGiven(t, Session.CallinfoLine32); }, [] { return Session.CallinfoLine32; }},
    {[](const std::string& t) {
       IfGiven(t, Session.CallinfoLine33);
       if (!t.empty() && t.find("MNP") != std::string::npos) Session.ErrorCorrecting = -1;
     },
     [] { return Session.CallinfoLine33; }},
    {[](const std::string& t) { IfGiven(t, Session.CallinfoLine34); }, [] { return Session.CallinfoLine34; }},
    {[](const std::string& t) {
       if (t.empty()) return;
       Session.NodeNumber = TextToInt16(t);
       if (Session.NodeNumber < 1) Session.NodeNumber = 1;
     },
     [] { return TrimmedNumber(Session.NodeNumber); }},
    {[](const std::string& t) { IfGiven(t, Session.CallinfoLine36); }, [] { return Session.CallinfoLine36; }},
};

void ReadCallinfoBody() {
  Session.DropFileType = DropCallinfoBbs;
  dropfile_detail::ReadTextLines(kCallinfoLines, CallinfoReaderCode);
  Session.LocalDisplay = -1;
}

void WriteCallinfoBody() { dropfile_detail::WriteTextLines(kCallinfoLines); }

// ---------------------------------------------------------------------------
// GTUSER.BBS: one line, fields found by the blanks between them.

int32_t GtuserSecurityLevel(char c) {
  if (c >= 'a' && c <= 'z') return 'z' - c + 1;
  if (c >= 'A' && c <= 'Z') return 'Z' - c + 27;
  if (c >= '0' && c <= '9') return '9' - c + 53;
  return 63;
}

void ReadGtuserBody() {
  Session.DropFileType = DropGtuserBbs;
  CheckDropFile(Session.DropFilePath, GtuserReaderCode);
  std::vector<std::string> lines = platform::ReadLines(platform::ResolvePath(Session.DropFilePath), 1);
  const std::string line = Trim(lines.empty() ? std::string() : lines[0]);

  // The nine blanks the layout needs; a line without one of them is a
  // damaged file, the illegal-call fault of a field with no place.
  size_t blank[10] = {};
  for (int i = 1; i <= 9; ++i) {
    size_t from = i == 1 ? 0 : i == 7 ? blank[6] + 2 : blank[i - 1] + 1;
    blank[i] = from <= line.size() ? line.find(' ', from) : std::string::npos;
    if (blank[i] == std::string::npos) platform::RaiseFault(5);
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

}  // namespace

void ReadDorinfoDef() { ReaderErrorTrap(DorinfoReaderCode, ReadDorinfoBody); }
void WriteDorinfoDef() { WriterErrorTrap(WriteDorinfoStage, WriteDorinfoBody); }
void ReadCallinfoBbs() { ReaderErrorTrap(CallinfoReaderCode, ReadCallinfoBody); }
void WriteCallinfoBbs() { WriterErrorTrap(WriteCallinfoStage, WriteCallinfoBody); }
void ReadGtuserBbs() { ReaderErrorTrap(GtuserReaderCode, ReadGtuserBody); }
