// The line to the caller: the operations the door core uses to reach the
// modem or the connection the BBS handed over. The kinds of line: a serial
// device driven through termios ("direct" mode), the BBS's connection on
// standard input and output ("/FD" mode, a terminal or a socket), a socket
// whose handle the drop file names, and telnet spoken over such a socket.
// Tests open a FakeLine instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// One open connection to the caller.
class Line {
 public:
  virtual ~Line() = default;
  // Next received byte (0-255), or -1 when nothing is waiting. Never blocks.
  virtual int Read() = 0;
  virtual bool Waiting() = 0;
  // Sends all bytes in order; returns false when the connection is gone.
  virtual bool Write(std::string_view bytes) = 0;
  // Whether the door may gather its output for this line and write it in
  // one piece (SerialFlush).
  virtual bool Gathers() { return true; }
  // True once carrier detect is off or the connection hung up.
  virtual bool CarrierLost() = 0;
  virtual void Purge() = 0;
  // Descriptor to wait on for input, -1 when none.
  virtual int Fd() = 0;
  // True when a hang-up shows on Fd() as input does, so that a wait on it
  // ends (a socket, a pseudo-terminal); false when the carrier can only be
  // asked for (a modem's carrier detect line).
  virtual bool HangUpWakes() { return Fd() >= 0; }
  // Releases the line without hanging up the caller.
  virtual void Close() = 0;
  // Lets go of the line for a moment (the door's idle refresh opens it again
  // at once): like Close, but a terminal stays in the door's raw settings
  // meanwhile, so the caller's keys are neither echoed nor edited by the
  // terminal driver. The next Close of the reopened line puts back what the
  // BBS had left.
  virtual void Release() { Close(); }
  // Runs a program (a file-transfer protocol) with the caller's line as its
  // standard input and output and waits for it: its exit code, 128 + the
  // signal that ended it, 127 when it could not be started. The program is
  // stopped once `stop` says so (platform::RunOnLine).
  virtual int RunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) = 0;
};

// An in-memory line for tests: what the door sends collects in `sent`,
// what the caller types is queued with Type.
class FakeLine : public Line {
 public:
  int Read() override;
  bool Waiting() override { return !incoming.empty(); }
  bool Write(std::string_view bytes) override;
  bool Gathers() override { return gather; }
  bool CarrierLost() override { return !carrier; }
  void Purge() override { incoming.clear(); }
  int Fd() override { return -1; }
  void Close() override { closed = true; }
  void Release() override {
    closed = true;
    ++releases;
  }
  // Records the program, lets duringProgram act while it "runs", and
  // answers programStatus.
  int RunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) override {
    programs.push_back(argv);
    if (duringProgram) duringProgram(stop);
    return programStatus;
  }

  void Type(std::string_view text) { incoming.insert(incoming.end(), text.begin(), text.end()); }
  std::string TakeSent() {
    std::string s;
    s.swap(sent);
    return s;
  }

  std::string sent;
  // Off: every send is written at once, so a test sees each as it comes.
  // On: the door gathers its output as it does for a real line; `writes`
  // counts the writes either way.
  bool gather = false;
  int writes = 0;
  std::deque<char> incoming;
  bool carrier = true;
  bool closed = false;
  int opens = 0;     // how many times the door opened it
  int releases = 0;  // how many of its closes were for a reopen
  std::vector<std::vector<std::string>> programs;
  int programStatus = 0;
  // Called while a program runs, with the check that would stop it.
  std::function<void(const platform::StopCheck&)> duringProgram;
  // Called on each write with the bytes (a test may answer a query here).
  std::function<void(FakeLine&, std::string_view)> onWrite;
};

// How SerialOpen reaches a line. The default opens the real backends; tests
// install one that hands out their FakeLine. `status` is the FOSSIL status
// word for useFossil 1 (6484 when the connection is there).
using LineOpener = std::function<std::shared_ptr<Line>(int port, bool useFossil, int16_t& status)>;
void SetLineOpener(LineOpener opener);  // empty puts the default back
std::shared_ptr<Line> OpenDefaultLine(int port, bool useFossil, int16_t& status);

// The real backends behind OpenDefaultLine (it passes the settings given to
// SerialOpen). A serial device: data bits 5-8, parity 'N'/'E'/'O' and a
// standard speed change the line, 0 keeps what the BBS left; flow control
// bit 1 is XON/XOFF, bit 2 CTS/RTS. A device that cannot be opened gives a
// line whose carrier is lost.
std::shared_ptr<Line> OpenSerialDevice(const std::string& device, int dataBits, int parity, long speed,
                                       int flowControl);
// The device for port n: the environment's COMn (e.g. COM1=/dev/ttyUSB0),
// else /dev/ttyS(n-1).
std::string SerialDeviceName(int port);
// A connection on two open descriptors (the "/FD" mode uses 0 and 1):
// status becomes 6484 when both are open; a terminal is put in raw mode until
// the line is closed. Closing never closes the descriptors.
std::shared_ptr<Line> OpenDescriptorLine(int inFd, int outFd, int flowControl, int16_t& status);

// How long a send may wait for a line that takes nothing (the caller paused
// the output with XOFF) while the line is up, before the caller counts as
// gone. The door makes it its keyboard limit.
void SerialSetSendPatience(double seconds);
double SerialSendPatience();

// ---------------------------------------------------------------------------
// Telnet, for a caller's TCP socket that the BBS hands over as it is.

// Every 0xFF doubled, as telnet sends a data byte 0xFF.
std::string TelnetEscape(std::string_view data);

// The protocol state of one telnet connection: the options of both sides
// and the receive state, which survive reads cut anywhere (inside a
// command or a subnegotiation). Kept apart from the line so that closing
// and reopening the line (the idle refresh) negotiates nothing again.
class TelnetProtocol {
 public:
  // Asks for what the door needs: it echoes, and no go-aheads.
  void Offer();
  // Asks for 8-bit data both ways (a file transfer), or back to text.
  void SetBinary(bool on);
  // One received byte: the data byte it gives (0-255), or -1 when it was
  // part of a command or the second half of a CR NUL / CR LF.
  int Receive(unsigned char byte);
  // Answers and requests waiting to be sent.
  std::string TakeReplies();
  // Whether an option is on, for this side (WILL) or the caller's (DO).
  bool On(bool ours, unsigned char option) const;

 private:
  enum class Q : unsigned char { No, Yes, WantYes, WantNo };
  enum class State : unsigned char { Data, Iac, Option, Sub, SubIac };
  static bool WeSupport(unsigned char option);
  static bool TheyMay(unsigned char option);
  void Ask(bool ours, unsigned char option, bool on);
  void Negotiate(unsigned char verb, unsigned char option);

  Q us_[256] = {};
  Q them_[256] = {};
  State state_ = State::Data;
  unsigned char verb_ = 0;
  bool afterCr_ = false;
  std::string replies_;
};

// A line that speaks telnet over a raw one. Construction sends what the
// protocol has waiting (the offer of a fresh connection).
class TelnetLine : public Line {
 public:
  TelnetLine(std::shared_ptr<Line> raw, std::shared_ptr<TelnetProtocol> protocol);
  int Read() override;
  bool Waiting() override;
  bool Write(std::string_view bytes) override;
  bool CarrierLost() override;
  void Purge() override;
  int Fd() override;
  bool HangUpWakes() override { return raw_->HangUpWakes(); }
  void Close() override;
  // Relays between the socket and the program, 8-bit both ways.
  int RunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) override;

 private:
  bool Pull();
  bool SendReplies();
  std::shared_ptr<Line> raw_;
  std::shared_ptr<TelnetProtocol> protocol_;
  bool ready_ = false;
  int next_ = 0;
};

// True when fd is an open socket; a network one (TCP) for the second.
bool IsSocket(int fd);
bool IsNetworkSocket(int fd);
// A line on a socket the door was handed (both directions on fd); closing
// it leaves the socket open.
std::shared_ptr<Line> OpenSocketLine(int fd);

// ---------------------------------------------------------------------------
// The caller's character set: CP437 (the door's own) or UTF-8.

// CP437 text as UTF-8, control bytes kept as controls.
std::string Cp437ToUtf8Line(std::string_view cp437);

// What a UTF-8 caller types, back to CP437 one byte at a time.
class Utf8ToCp437Reader {
 public:
  // The CP437 byte once a character is complete; -1 while it is not, for
  // bytes that are no UTF-8, and for characters CP437 has no glyph for.
  int Feed(unsigned char byte);
  void Reset() { need_ = 0; }

 private:
  void Start(char32_t bits, int continuation, char32_t smallest);
  char32_t code_ = 0;
  char32_t min_ = 0;
  int need_ = 0;
};

// The operations the door core relies on.
void SerialOpen(int port, int16_t& irqOrStatus, int dataBits, int parity, long speed, int flowControl,
                int useFossil);
void SerialClose();
// Closes the line for a reopen that follows at once (see Line::Release).
void SerialRelease();
void SerialPurgeInput();
int SerialInputWaiting();
int SerialReadChar();  // 1-255, 0 when nothing is waiting
void SerialSendText(std::string_view text);
// Sends are gathered: this writes what is waiting. The door's waits do it
// first (platform::BeforeWait), and so do running a program on the line,
// closing it and the door's ways out.
void SerialFlush();
int SerialCarrierLost();
// Descriptor to wait on, -1 when the port is closed or has none.
int SerialFd();
// 1 when a hang-up of the open line ends a wait on SerialFd(), so that a
// waiting door need not look at the carrier in between; 0 otherwise.
int SerialHangUpWakes();
// Readable once one of the signals SerialInstallSignals handles has come
// (until SerialDeliverEvents): a wait on it ends for the signal. -1 before
// the handling is installed.
int SerialSignalFd();

// Opens the caller's line on a socket the BBS handed over, with the telnet
// layer unless telnet is false (the BBS speaks it itself). Opening the same
// socket again keeps its telnet state.
void SerialOpenSocket(int fd, bool telnet);
// Whether the caller's terminal takes UTF-8: sends are converted from CP437
// and received characters back. Stays as set across opens.
void SerialSetUtf8(bool on);
bool SerialUtf8();
// Sends bytes as they are, past the character-set conversion (telnet
// escaping still applies): probes of the caller's terminal.
void SerialSendRaw(std::string_view bytes);
// Runs a file-transfer program on the caller's line (Line::RunProgram),
// stopped once `stop` says so; with no line open, on the door's own
// standard input and output.
int SerialRunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop = {});

// The carrier-loss event: raised by the layer when it finds the carrier off
// while reading or sending (or on SIGHUP), delivered only at a safe point of
// the door's own code through SerialDeliverEvents, once.
void SerialSetCarrierHandler(std::function<void()> handler);
void SerialEnableCarrierEvent(bool enabled);
void SerialDeliverEvents();
// Installs the signal handling, first thing at start-up: SIGHUP, SIGTERM,
// SIGINT and SIGQUIT become the carrier-loss event (a SIGHUP only when it is
// the caller's, see below), so the door ends in order with the drop file
// written back; SIGPIPE and SIGXFSZ become write errors.
void SerialInstallSignals();
// Whether a SIGHUP is the caller's hang-up (the connection handed over on
// standard input and output is the door's controlling terminal) or the
// sysop's console going away, which SerialTakeConsoleHangup reports, once.
void SerialSetHangupIsCaller(bool callerLine);
bool SerialTakeConsoleHangup();
// True once a request to end or the caller's hang-up signal has come. A
// send the caller holds back (XOFF) stops waiting then, so that the door
// ends in order instead of after the whole of its patience.
bool SerialEndSignalled();
// True once a request to end (SIGTERM, SIGINT, SIGQUIT) has come.
bool SerialEndRequested();
// Puts the layer back to its start state (tests).
void SerialReset();
// Forgets a device let go of for a reopen (part of SerialReset).
void ForgetReleasedDevice();
