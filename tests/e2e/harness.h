// End-to-end harness: runs the real quillory binary the way a BBS starts it.
// The sysop's console is a pseudo-terminal read through an 80 x 25 terminal
// emulator; the caller's line is a second pseudo-terminal (named to the door
// as COM1) or, in "/FD" mode, a socket pair on the door's standard input and
// output. The caller's side is a real terminal emulator too: it answers the
// door's cursor-position query, so ANSI detection works as it would for a
// caller.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/caller/caller.h"
#include "tests/support/golden.h"
#include "tests/support/records.h"

struct VTermScreen;

namespace e2e {

// An 80 x 25 terminal fed with what the door sends.
class Terminal {
 public:
  // cp437: the stream is the door's own character set (the caller's line);
  // otherwise UTF-8 (the sysop's console).
  explicit Terminal(bool cp437);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Feed(const char* bytes, size_t count);
  // What the emulator wants to send back (answers to queries).
  std::string TakeReply();

  // Row r (1-25) as UTF-8, trailing blanks removed.
  std::string Row(int r) const;
  // count cells from row, col (1-based), as UTF-8, blanks kept.
  std::string Text(int row, int col, int count) const;
  // Colours of a cell as PC colour numbers (0-15; bold and bright ANSI
  // colours give 8-15); default colours read as 7 on 0; -1 for RGB.
  int Fg(int row, int col) const;
  int Bg(int row, int col) const;
  bool Blink(int row, int col) const;
  // Every row, for failure messages.
  std::string Dump() const;
  // The screen in the golden files' format, as the local console model is
  // dumped in process: a layout both layers show compares with one file.
  std::string ScreenDump(int lastRow = 25) const { return ScreenDump(GoldenLayout{"", lastRow, {}}); }
  std::string ScreenDump(const GoldenLayout& layout) const;
  // Position (1-based) of the first occurrence of text on the screen;
  // {0, 0} when absent.
  std::pair<int, int> Find(std::string_view text) const;
  bool Shows(std::string_view text) const { return Find(text).first != 0; }

  // Every byte received so far, as sent (CP437 on the caller's line).
  const std::string& Transcript() const { return transcript_; }
  // Bytes received while a transfer program had the line: they join the
  // transcript (what the door sent right after the transfer may be among
  // them) but not the screen.
  void Record(const char* bytes, size_t count) { transcript_.append(bytes, count); }
  // A caller's terminal set to UTF-8 (before anything is fed).
  void SetUtf8() { cp437_ = false; }
  size_t Count(std::string_view text) const;

 private:
  std::u32string RowChars(int r) const;
  VTerm* vt_;
  platform::ModelFeed feed_;  // the door's own guard for the emulator
  VTermScreen* screen_;
  bool cp437_;
  std::string reply_;
  std::string transcript_;
};

// UTF-8 text of a CP437 byte string; control bytes stay as they are.
std::string Cp437ToUtf8(std::string_view bytes);
std::string Utf8(char32_t cp);

enum class LineKind {
  Pty,       // caller on a pseudo-terminal named by COM1, sysop console on a pty
  Socket,    // "/FD": caller on standard input and output, no sysop console
  Tcp,       // caller on a loopback TCP socket the door inherits as descriptor
             // DoorProcess::inheritAt; sysop console on a pty
  StdioPty,  // caller on a pseudo-terminal that is the door's standard input
             // and output, no sysop console
  // "/FD" with the caller on a pseudo-terminal as standard input and output
  // and the door's controlling terminal, in the settings a fresh terminal
  // has (as telnet and SSH hosts hand callers over); no sysop console.
  FdTerminal,
};

// Test names for suites run over both kinds of line, and the kind as a
// failure message shows it.
std::string LineKindName(const ::testing::TestParamInfo<LineKind>& info);
void PrintTo(LineKind kind, std::ostream* os);

// One run of the door.
class DoorProcess {
 public:
  DoorProcess() = default;
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Starts the binary in dir with args and the variables of env added to a
  // small base environment. In Pty mode COM1 is set to the caller line.
  void Start(const std::string& dir, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& env, LineKind kind);
  // Runs this program instead of quillory, on the same lines and in the same
  // way (the benchmarks' floors: cat on the caller's line). Before Start.
  void UseProgram(std::string path) { program_ = std::move(path); }
  // Starts a program that waits for callers as a socket-activating service
  // manager or inetd does: argv (its path first) in directory cwd, with a
  // loopback TCP socket listening on descriptor 3 (announced by LISTEN_FDS
  // and LISTEN_PID), standard input and output /dev/null and standard error
  // into errLog. Nobody calls until Dial.
  void StartListener(const std::string& cwd, const std::vector<std::string>& argv, const std::string& errLog);
  // A caller connects to that socket (or to another's port), with a
  // terminal program that speaks telnet.
  void Dial(int port = 0);
  int ListenPort() const { return listenPort_; }
  // Until the far end closes the caller's connection.
  bool WaitForCallerClosed(double seconds);

  // Set before Start. The descriptor the door finds the Tcp line on; the
  // caller's side speaks telnet (answers options, doubles 0xFF); the
  // caller's terminal does not answer queries.
  int inheritAt = 8;
  // On a line that is not Tcp: a descriptor the door inherits at inheritAt
  // all the same (a host handing over what is no caller's connection).
  int handOver = -1;
  bool telnet = false;
  bool silentCaller = false;
  // The door starts with a hang-up signal already waiting for it (held
  // back until it lets SIGHUP through): a hang-up before its first
  // instruction.
  bool hangupBeforeStart = false;
  // The caller's (the sysop's) side keeps what comes as its transcript
  // only, with no screen: the benchmarks drain the line raw. May be set at
  // any time.
  bool rawCaller = false;
  bool rawSysop = false;

  // Keys typed on the caller's terminal / the sysop's keyboard (with
  // telnet, 0xFF goes out doubled).
  void Type(std::string_view bytes);
  // Bytes sent on the caller's line as they are (telnet commands).
  void SendRaw(std::string_view bytes);
  // With telnet: every command the door sent (IAC verb option, three bytes
  // each), and what came from the door before the telnet layer.
  const std::string& TelnetCommands() const { return telnetCommands_; }
  const std::string& RawFromDoor() const { return rawFromDoor_; }
  void SysopType(std::string_view bytes);

  // Pumps both connections until the text shows on the caller's (sysop's)
  // screen. False when the deadline passes or the door exits first.
  bool WaitForCaller(std::string_view text, double seconds);
  bool WaitForSysop(std::string_view text, double seconds);
  // Until text comes on the caller's line after the last text this found
  // (in the transcript, so text that has already scrolled away counts);
  // the next call looks after it.
  bool WaitForNext(std::string_view text, double seconds = 10);
  // The caller answers a prompt: waits for it as WaitForNext does, then
  // types keys. False, with nothing typed, when the prompt never came.
  bool Answer(std::string_view prompt, std::string_view keys, double seconds = 10);
  // The next WaitForNext looks only at what comes after this moment.
  void SkipSeen() { next_ = caller_.Transcript().size(); }
  // Until done() holds (checked between rounds of pumping).
  bool WaitUntil(const std::function<bool()>& done, double seconds);
  // Until the caller's transcript holds text at least count times.
  bool WaitForCount(std::string_view text, size_t count, double seconds);
  // Until the door has exited; returns the exit code. On timeout the process
  // group is killed, the test fails and -1 is returned.
  int WaitExit(double seconds);
  bool Exited();
  // "running", "exited with code n" or "killed by signal n".
  std::string State();
  // The caller hangs up: our end of the line is closed (on a socket, with
  // reset: by a connection reset).
  void HangUp(bool reset = false);
  // The sysop's terminal goes away (its window is closed): the door's
  // controlling terminal hangs up.
  void SysopHangUp();
  // True when the door was reaped and nothing of its session remains.
  bool NothingLeft();
  // Sends the door a signal.
  void Signal(int sig);
  // Runs a program on the caller's side as a terminal program runs its file
  // transfer: argv in directory dir, its standard input and output carried
  // to and from the caller's line (through a socket pair, which nothing can
  // flush) until it ends. Returns its exit status; on timeout it is killed,
  // the test fails and -1 is returned. The door's screen goes on after it.
  int CallerTransfer(const std::vector<std::string>& argv, const std::string& dir, double seconds);
  // The sysop terminal's settings (Pty mode): as the door found them, and
  // now. Empty when there is no sysop terminal.
  std::optional<termios> SysopTerminalAtStart() const { return sysopAtStart_; }
  std::optional<termios> SysopTerminalNow() const;

  Terminal& Caller() { return caller_; }
  Terminal& Sysop() { return sysop_; }
  pid_t Pid() const { return pid_; }

 private:
  // One round of polling: reads what came, feeds the emulators, writes their
  // replies back, reaps the door when it ended.
  void Pump(double seconds);
  // Reaps the door when it has just ended: true then.
  bool ReapIfEnded();
  template <class Done>
  bool PumpUntil(Done done, double seconds);
  void ReadFrom(int& fd, Terminal& term, bool callerSide);
  // The caller's telnet program: commands out of the door's stream,
  // answered as a terminal program does.
  std::string FromTelnet(std::string_view bytes);
  void Kill();

  std::string program_ = QUILLORY_BINARY;
  std::string telnetCommands_;
  std::string rawFromDoor_;
  int telnetState_ = 0;  // 0 data, 1 after IAC, 2 option byte next, 3 in SB, 4 IAC in SB
  unsigned char telnetVerb_ = 0;
  bool agreed_[2][256] = {};  // [0] the door's options we said DO to, [1] ours we said WILL to

  size_t next_ = 0;     // where WaitForNext looks from in the caller's transcript
  int listenPort_ = 0;  // StartListener's socket
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int callerFd_ = -1;       // pty master or our socket end
  int callerSlaveFd_ = -1;  // kept open so the line exists before the door opens it
  int sysopFd_ = -1;        // pty master of the sysop console
  std::optional<termios> sysopAtStart_;
  std::optional<termios> sysopAtEnd_;  // read as the door's side closed
  Terminal caller_{true};
  Terminal sysop_{false};
};

// The system log as a door started by DoorProcess sees it: a datagram
// socket at dir/syslog.sock, taking every line the door sends.
class SyslogCapture {
 public:
  explicit SyslogCapture(const std::string& dir);
  ~SyslogCapture();
  SyslogCapture(const SyslogCapture&) = delete;
  SyslogCapture& operator=(const SyslogCapture&) = delete;
  // Every line received so far, as sent ("<pri>stamp quillory[pid]: text").
  const std::vector<std::string>& Lines();
  // The text of the lines of one priority (LOG_ERR, LOG_INFO), after the
  // ident; fails the test for a line not of the syslog form.
  std::vector<std::string> Texts(int priority);

 private:
  int fd_ = -1;
  std::string path_;
  std::vector<std::string> lines_;
};

// A run of the binary on pipes, for the modes that end at once.
struct RunResult {
  int code = -1;  // exit code, 128 + signal
  std::string out, err;
};
RunResult RunQuillory(const std::string& dir, const std::vector<std::string>& args,
                      const std::string& program = QUILLORY_BINARY);

// ---------------------------------------------------------------------------
// Files of a session.

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, std::string_view bytes);
// Lines of a CR LF text file (the last line end optional).
std::vector<std::string> SplitCrLf(const std::string& text);
// JoinCrLf and DoorSysLines, shared with the fuzz targets.
using ::DoorSysLines;
using ::JoinCrLf;
// The records of the profile and visit files are built by
// tests/support/records.h; the visits are read back here.
struct LastSeen {
  std::string name;  // 40 characters as stored
  double day;
};
std::vector<LastSeen> ReadLastSeen(const std::string& path);

// A file of the shipped sample data (data/demo/), as a fresh install has it.
std::string ShippedFile(const std::string& name);
// A line of a question file as the caller reads it: the colour-code
// characters take no place on the screen.
std::string Shown(std::string_view line);

// The shortest whole profile entry: the shipped basic questions and
// questionnaires, this one personality statement (five points to share
// between A and B) and no purity test.
std::string OneStatementTest();
// Its prompts with their answers, from the main menu's choice 1 up to and
// including the picture question: the 18 basic answers (each ended with
// Enter), the 10 questionnaire letters, the points for A (B gets the rest)
// and the key that answers the picture question.
using PromptWalk = std::vector<std::pair<std::string, std::string>>;
PromptWalk ShortEntry(const std::vector<std::string>& basics, const std::vector<std::string>& letters,
                      int pointsA, const std::string& picture);

// Julian day number of a Gregorian date.
long JulianDay(int year, int month, int day);
struct LocalDate {
  int year, month, day, minuteOfDay;
};
LocalDate Today();

// A fixture that owns a fresh directory for the door and the files of a
// DOOR.SYS session in it.
class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // door.cfg naming dir/DOOR.SYS, and DOOR.SYS from lines.
  void WriteSession(const std::vector<std::string>& doorSys);
  // Starts the door with "door.cfg" and extra command-line words.
  void StartDoor(LineKind kind, const std::vector<std::string>& extraArgs = {});
  // door.cfg naming dir/DOOR32.SYS (BBS name as given), and DOOR32.SYS.
  void WriteDoor32Session(const std::string& door32Sys, const std::string& bbsName = "Quillory Test BBS");
  // Waits for the main menu's status row on the caller's screen.
  void WaitForMenu();
  // DOOR.SYS as written back: every line as the test wrote it except line
  // 19, the minutes left, which is minutesLeft less the minutes the door
  // may have run since `started`.
  void ExpectDoorSysWrittenBack(int minutesLeft, const LocalDate& started);
  // The caller answers the next prompt on p's line (on this test's door
  // when none is named): a prompt that never comes fails the test.
  void Step(std::string_view prompt, std::string_view keys, double seconds = 10) {
    Step(door, prompt, keys, seconds);
  }
  void Step(DoorProcess& p, std::string_view prompt, std::string_view keys, double seconds = 10);

  std::string dir;
  DoorProcess door;
  std::string doorSysWritten;  // the bytes of DOOR.SYS as the test wrote them
};

}  // namespace e2e
