// Door start-up: the command line, the configuration file, the environment
// and the BBS drop file become the session; the status line is drawn and the
// caller's line opened.
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/internal.h"
#include "dropfile/dropfile.h"
#include "platform/platform.h"
#include "serial/serial.h"

HostOptions HostGiven;
const char* const DoorLibraryVersion = "1.0.0";

namespace {

// The FOSSIL status word of a driver that answered.
constexpr int16_t kFossilPresent = 6484;
// How long the sysop's view of a remote caller may lag behind the line.
constexpr double kMirrorPaintGap = 0.05;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Writes lines on the local console the way the door's plain messages have
// always appeared: each on a line of its own.
void LocalLines(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) platform::ConsoleWrite(l + "\r\n");
}

// The end of a start that cannot go on: no session exists yet, so nothing
// goes to the caller and no drop file is written.
[[noreturn]] void EndBeforeSession(const std::string& why) {
  // The host learns of it too: a door that never starts is a failure it has
  // to see, and the local screen may be nobody's.
  platform::SystemLog(LOG_ERR, why);
  std::vector<int> callerLine;
  if (CommandLineHas("/FD")) callerLine = {STDIN_FILENO, STDOUT_FILENO};
  if (platform::StandardErrorIsHostLog(callerLine)) platform::WriteStandardError(why);
  Delay(3);
  throw platform::ProgramEnd{0, true};
}

[[noreturn]] void NoConfigurationFile() {
  ErrorBanner();
  platform::ConsolePutText(20, 20, "No Configuration file has been specified!", 15);
  EndBeforeSession("no configuration file was given");
}

[[noreturn]] void UnknownDropFile() {
  platform::ConsoleBeep();
  LocalLines({"", "Configuration error!  You must specify the path to one of the following:",
              "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
              "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS"});
  EndBeforeSession("the drop file " + Session.DropFilePath + " is of no kind the door reads");
}

void SetUpLocalSession() {
  Session.UserName = "SysOp";
  Session.FirstName = "SysOp";
  Session.MinutesAllowed = 999;
  Session.TimesOn = 1;
  Session.BbsName = "Local";
  Session.ComPort = 1;
  Session.IsSysop = 1;
  Session.LocalMode = 1;
  Session.NodeNumber = 1;
  Session.LocalDisplay = -1;
  Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
  std::string today = TodayShort();  // mm-dd-yy
  Session.LastCallDate = today.substr(0, 2) + today.substr(3, 2) + today.substr(6, 2);
  Session.BaudRate = "LOCAL";
  Session.PortSpeed = "LOCAL";
  Session.AnsiOn = -1;
  Session.ColourOn = -1;
  Session.DropFileType = DropLocal;
}

void ReplaceToken(std::string& path, const std::string& token, const char* variable) {
  size_t at = path.find(token);
  if (at != std::string::npos) path.replace(at, token.size(), Environment(variable));
}

// Lines 1-4 of the configuration file; lines 5 and 6 are kept for the
// formats that take the port and node from it.
std::vector<std::string> ReadConfiguration(const std::string& name) {
  // ReadLines takes only a plain file: a FIFO would hold the start until
  // something writes to it, and a device may never end.
  std::vector<std::string> lines = platform::ReadLines(platform::ResolvePath(name), 6);
  if (lines.size() < 4) throw platform::Fault{FaultInputPastEnd};
  Session.DropFilePath = UpperCase(Trim(lines[0]));
  ReplaceToken(Session.DropFilePath, "%PCBDRIVE%", "PCBDRIVE");
  ReplaceToken(Session.DropFilePath, "%PCBDIR%", "PCBDIR");
  // The host's own drop-file path and node, when it gave them, win.
  if (!HostGiven.dropFile.empty()) Session.DropFilePath = UpperCase(Trim(HostGiven.dropFile));
  if (HostGiven.node > 0) {
    const std::string node = std::to_string(HostGiven.node);
    for (const std::string token : {"%PCBNODE%", "%WCNODEID%"}) {
      size_t at = Session.DropFilePath.find(token);
      if (at != std::string::npos) Session.DropFilePath.replace(at, token.size(), node);
    }
  }
  ReplaceToken(Session.DropFilePath, "%PCBNODE%", "PCBNODE");
  ReplaceToken(Session.DropFilePath, "%WCNODEID%", "WCNODEID");
  Session.BbsName = Trim(lines[1]);
  Session.SysopFirstName = Trim(lines[2]);
  Session.SysopLastName = Trim(lines[3]);
  Session.SysopName = Session.SysopFirstName + " " + Session.SysopLastName;
  return lines;
}

// GTUSER.BBS sessions take the port and node from the configuration file's
// lines 5 and 6, raised to 1 when below.
void PortFromConfiguration(const std::vector<std::string>& configuration) {
  auto number = [&configuration](size_t n) {
    int16_t value = n <= configuration.size() ? TextToInt16(configuration[n - 1]) : int16_t{0};
    return value < 1 ? int16_t{1} : value;
  };
  Session.ComPort = number(5);
  Session.NodeNumber = number(6);
}

void ReadDropFile(const std::vector<std::string>& configuration) {
  const DropFormat* format = DropFormatForPath(Session.DropFilePath);
  if (format == nullptr || format->read == nullptr) UnknownDropFile();
  if ((format->capabilities & DropPortFromConfiguration) != 0) PortFromConfiguration(configuration);
  RunDropReader(*format);
}

// A drop file that names the caller's line by a handle: the reader keeps the
// handle only when the host really handed that connection over (hosts do not
// agree on the line's type); without one (-1) the caller is on standard
// input and output, as with "/FD".
bool CallerOnSocket() { return SessionCan(DropLineFromHandle) && Session.CommHandle >= 0; }
bool CallerOnStandardIo() { return SessionCan(DropLineFromHandle) && !CallerOnSocket(); }

// Standard input and output are the caller's: the sysop's console and
// keyboard must not be on them, or the caller's keys would be sysop keys.
// Nothing has been shown there yet (AttachLocalConsole), so nothing of the
// sysop's screen ever reaches the caller.
void DetachLocalConsole() {
  platform::KeyboardDetach();
  platform::ConsoleLetGo();
}

// The answer to a cursor-position query: ESC [ row ; column R.
bool CursorAnswer(const std::string& text, int& row, int& col) {
  for (size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1)) {
    int r = 0, c = 0;
    char end = 0;
    if (std::sscanf(text.c_str() + at, "[%4d;%4d%c", &r, &c, &end) == 3 && end == 'R' && r > 0 && c > 0) {
      row = r;
      col = c;
      return true;
    }
  }
  return false;
}

// Collects what the caller's terminal sends for up to two seconds, ending
// as soon as a whole cursor-position answer is there.
std::string AwaitCursorAnswer() {
  std::string answer;
  auto readWaiting = [&answer] {
    while (SerialInputWaiting() != 0) {
      int c = SerialReadChar();
      if (c <= 0) break;
      answer += static_cast<char>(c);
    }
  };
  DelayUntil(2,
             [&] {
               readWaiting();
               size_t bracket = answer.find('[');
               return bracket != std::string::npos && answer.find('R', bracket) != std::string::npos;
             },
             {SerialFd()});
  readWaiting();
  return answer;
}

std::string CursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// A terminal that has just answered the cursor query is asked once more,
// after one two-byte UTF-8 character: a UTF-8 terminal shows it in one
// column, a CP437 (or any 8-bit) terminal in two. The cells are blanked
// and the cursor put back, so the caller sees nothing of it; a terminal
// that did not answer the first query is never asked.
void ProbeUtf8(const std::string& firstAnswer) {
  int row = 0, col = 0;
  if (!CursorAnswer(firstAnswer, row, col)) return;
  const int at = col < 78 ? col : 78;  // room for two cells on the row
  SerialPurgeInput();
  SerialSendRaw((at != col ? CursorTo(row, at) : std::string()) + "\xC3\xA4\x1b[6n");
  int row2 = 0, col2 = 0;
  bool answered = CursorAnswer(AwaitCursorAnswer(), row2, col2) && row2 == row;
  int moved = answered ? col2 - at : 2;
  SerialSendRaw(CursorTo(row, at) + std::string(moved == 1 ? 1 : 2, ' ') + CursorTo(row, col));
  SerialSetUtf8(answered && moved == 1);
}

}  // namespace

void OpenCallerLine() {
  // A caller who paused the output (XOFF) is waited for as long as one who
  // types nothing.
  SerialSetSendPatience(KeyboardLimit(Session.KeyboardTimeout));
  if (CallerOnSocket()) {
    // A telnet host hands over the TCP connection as it is; one that
    // speaks telnet itself asks for the raw socket, and a local socket
    // comes from a host that has already done the network's part.
    bool telnet = !CommandLineHas("/RAW") && IsNetworkSocket(Session.CommHandle);
    SerialOpenSocket(Session.CommHandle, telnet);
    return;
  }
  if (CallerOnStandardIo()) {
    int16_t status = 0;
    SerialOpen(Session.ComPort, status, 0, 0, 0, 3, 1);
    return;
  }
  if (Session.UseFossil == 1) {
    SerialOpen(Session.ComPort, Session.FossilStatus, 0, 0, 0, 3, 1);
    if (Session.FossilStatus != kFossilPresent) {
      ClearScreen(0);
      DoorPrint("Fossil driver not initialized!", 12, 0, 1, 0, 10, 0, 1, 1, 0, 0);
      Delay(5);
      SetSessionEnd("no FOSSIL driver");
      DoorExit("Y");
    }
  } else {
    SerialOpen(Session.ComPort, Session.PortIrq, 0, 0, 0, 3, 0);
  }
}

void ArmCarrierEvent() {
  SerialSetCarrierHandler([] { CarrierLost(); });
  SerialEnableCarrierEvent(true);
}

void DoorStart() {
  // Before anything can take long: a hang-up or a request to end that comes
  // in the first moments must find the door's handling in place. A hang-up
  // signal is the caller's only when the connection handed over on standard
  // input and output is what hung up; otherwise the door's controlling
  // terminal is the sysop's console.
  SerialInstallSignals();
  SerialSetHangupIsCaller(CommandLineHas("/FD") && !CommandLineHas("LOCAL"));
  WithDoorErrorTrap(StageDosVersion, [] {
    int major = 0, minor = 0;
    DosVersion(major, minor);
    if (major < 3) {
      platform::ConsoleBeep();
      platform::ConsoleClearAll();
      LocalLines({"", "This program requires the use of DOS 3.x and above!!"});
      platform::ConsoleBeep();
      Delay(3);
      DoorExit("N");
    }
  });

  WithDoorErrorTrap(StageConstants, [] {
    Session.TimeAdjust = 0;
    Session.CrLf = "\r\n";
    Session.EscText = "\x1b";
    platform::DateTime now = platform::TheClock().Now();
    Session.DoorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    Session.LastActivity = SecondsOfDay();
    Session.CursorRow = 1;
    Session.CursorCol = 1;
  });

  const std::string command = Session.CommandLine;
  WithDoorErrorTrap(StageCommandLine, [&] {
    const std::string options = CommandLineOptions();
    if (CommandLineHas("%IRQ%")) {
      if (CommandLineHas("/") || CommandLineHas("*")) Session.PortIrq = TextToInt16(Environment("IRQ"));
    } else if (size_t slash = options.find('/'); slash != std::string::npos) {
      Session.PortIrq = TextToInt16(options.substr(slash + 1, 2));
    }
    if (CommandLineHas("/FD")) Session.UseFossil = 1;
  });

  std::string configName = command.substr(0, command.find(' '));
  if (CommandLineHas("LOCAL")) {
    WithDoorErrorTrap(StageLocalSession, SetUpLocalSession);
  } else {
    configName = Trim(configName);
    if (configName.empty()) NoConfigurationFile();
    std::vector<std::string> configuration;
    WithDoorErrorTrap(StageConfiguration, [&] { configuration = ReadConfiguration(configName); });
    WithDoorErrorTrap(StageDropFile, [&] { ReadDropFile(configuration); });
  }

  WithDoorErrorTrap(StageSessionRules, [] {
    if (HostGiven.node > 0) Session.NodeNumber = HostGiven.node;
    ApplyFirstNameRule();
    Session.LocalMode = Session.BaudRate == "LOCAL" ? 1 : 0;
    if (Session.UseFossil == 1) {
      if (CommandLineHas("LOCAL")) {
        // The sysop's own local session: no line is used, so standard input
        // and output are the sysop's terminal.
        AttachLocalConsole();
      } else {
        // The BBS handed the caller over on standard input and output. Hosts
        // write "COM0:", "LOCAL" or no port into the drop file for such
        // callers too: whatever it says, that connection is the caller's
        // line, and nothing typed on it may ever reach the sysop keys.
        Session.LocalMode = 0;
      }
    }
    if (SessionCan(DropLineFromHandle)) {
      // The file always names the caller's line, whatever its speed says.
      Session.LocalMode = 0;
      if (CallerOnStandardIo()) {
        DetachLocalConsole();
        // Standard input and output are the caller's: so is their hang-up.
        SerialSetHangupIsCaller(true);
      }
    }
  });

  // The sysop may attach to the node's console from now on.
  WithDoorErrorTrap(StageAttachableConsole, OpenAttachableConsole);

  WithDoorErrorTrap(StageStatusLine, [] {
    StatusLine();
    int row = 1, col = 1;
    platform::ConsoleGetCursor(row, col);
    Session.CursorRow = static_cast<int16_t>(row);
    Session.CursorCol = static_cast<int16_t>(col);
  });

  if (Session.LocalMode != 1) {
    WithDoorErrorTrap(StageOpenLine, [] {
      OpenCallerLine();
      ArmCarrierEvent();
    });
    // The console mirrors a caller who sees the line, not it: it may be
    // painted a few times a second while they type or page fast.
    platform::ConsoleSetPaintGap(kMirrorPaintGap);
  } else {
    // No line, but a request to end (SIGTERM and the like) still ends the
    // session the orderly way.
    ArmCarrierEvent();
  }
  LogSessionStart();
}

void FlushInput(int which) {
  if (which != 2) SerialPurgeInput();
  if (which != 1) FlushKeyboard();
}

std::string CommandLineOptions() {
  const std::string& command = Session.CommandLine;
  size_t blank = command.find(' ');
  return blank == std::string::npos ? std::string() : command.substr(blank + 1);
}

bool CommandLineHas(const std::string& option) {
  const std::string& command = Session.CommandLine;
  if (command.substr(0, command.find(' ')) == option) return true;
  return CommandLineOptions().find(option) != std::string::npos;
}

void DetectGraphics() {
  if (Session.LocalMode == 1) {
    Session.AnsiOn = -1;
    return;
  }
  // The sysop may know better than the terminal's answer.
  bool probe = true;
  if (CommandLineHas("/UTF8") || CommandLineHas("/CP437")) {
    SerialSetUtf8(CommandLineHas("/UTF8"));
    probe = false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    SerialPurgeInput();
    SerialSendText("\x1b[6n");
    // Wait the two seconds, but a complete answer (ESC [ row ; col R) ends
    // the wait: nothing more is coming.
    std::string answer = AwaitCursorAnswer();
    if (answer.find('[') != std::string::npos) {
      Session.AnsiOn = -1;
      if (probe) ProbeUtf8(answer);
      SerialPurgeInput();
      break;
    }
  }
  SerialDeliverEvents();
}

void AttachLocalConsole() {
  // The door's own signal handling comes first: the terminal layer leaves
  // the signals that end the door in order to it.
  SerialInstallSignals();
  SerialSetHangupIsCaller(false);
  // Taken at the first wait, not now: a DOOR32.SYS start learns from the
  // drop file that standard input and output are the caller's, and the
  // console must not have painted itself there by then.
  platform::ConsoleAttachWhenShown(STDIN_FILENO, STDOUT_FILENO);
  if (isatty(STDIN_FILENO) != 0) platform::KeyboardAttach(STDIN_FILENO);
}
