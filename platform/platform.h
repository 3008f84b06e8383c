// The Linux stand-ins for what a DOS door reaches directly: the clock, the
// sysop's console (an 80 x 25 cell model mirrored to the terminal), the local
// keyboard, files with DOS-style names, and the command interpreter.
//
// Everything that touches the world goes through a seam here, so tests swap
// in a test clock, a fake keyboard and a headless console and run time-outs
// of minutes in microseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/faults.h"

struct VTerm;

namespace platform {

// ---------------------------------------------------------------------------
// Failures. A run-time failure carries the error number of the door's fatal
// report table; each module's trap turns it into the report. ProgramEnd
// unwinds to main, which restores the terminal and exits with its code.

struct Fault {
  int number;
};

struct ProgramEnd {
  int code = 0;
  // The end of a fatal report (or of a start that could not go on): the
  // code a host is shown when it asked for one (--exit-status).
  bool failed = false;
};

[[noreturn]] void RaiseFault(int number);
// Raises the fault that matches a C errno (ENOENT FaultFileNotFound, ...).
[[noreturn]] void RaiseErrno(int err);
int ErrorNumberForErrno(int err);

// ---------------------------------------------------------------------------
// Clock.

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
  // Blocks for the given number of seconds.
  virtual void Sleep(double seconds) = 0;
  // Blocks until one of fds is readable or the time passes. Returns true
  // when something may be readable. Negative fds are ignored.
  virtual bool WaitReadable(const std::vector<int>& fds, double seconds) = 0;
};

// A clock that only moves when told to. Sleeps and waits advance it; events
// scheduled with At run when the clock reaches their moment (a wait that
// reaches an event returns early so the door can look at what it did).
class TestClock : public Clock {
 public:
  explicit TestClock(DateTime start = {});
  DateTime Now() override;
  void Sleep(double seconds) override;
  bool WaitReadable(const std::vector<int>& fds, double seconds) override;

  void Set(const DateTime& when);
  void Advance(double seconds);
  // Runs `action` once the clock has moved `secondsFromNow` further.
  void At(double secondsFromNow, std::function<void()> action);
  // Seconds elapsed since construction (for assertions).
  double Elapsed() const { return elapsed_; }

 private:
  void RunDue();
  double base_;  // seconds since 1 Jan 1900 of the start, local time
  double elapsed_ = 0;
  struct Event {
    double due;
    std::function<void()> action;
  };
  std::vector<Event> events_;
};

Clock& TheClock();
// nullptr puts the real clock back.
void UseClock(Clock* clock);
// What must be done before the door waits, whichever clock waits: the
// hook set here (the caller's line gives out the output it has gathered),
// then ConsoleFlush. Every wait of both clocks runs it first, but for the
// real clock's waits for input, which bring the console up to date with
// ConsoleFlushSoon.
void SetBeforeWait(std::function<void()> hook);
void BeforeWait();

// A pass of the door's input loop looks at the line and the keyboards
// several times, microseconds apart, before it waits. While a QuietPass
// lives, a descriptor looked at without waiting and found quiet is not
// looked at again until the next wait, whose poll ends at once for anything
// that came meanwhile; every wait of both clocks, and the pass's end, forget
// them. Outside a pass KnownQuiet is always false and NoteQuiet does nothing:
// a loop that looks again and again without waiting sees what comes.
class QuietPass {
 public:
  QuietPass();
  ~QuietPass();
  QuietPass(const QuietPass&) = delete;
  QuietPass& operator=(const QuietPass&) = delete;
};
bool KnownQuiet(int fd);
void NoteQuiet(int fd);

// Seconds of a clock that only goes forward, for limits on real waits (not
// the door's time of day, which the test clock stands in for).
double MonotonicSeconds();

std::string DateText();  // mm-dd-yyyy
std::string TimeText();  // hh:mm:ss
// BIOS timer ticks since midnight (18.2065 per second).
long TimerTicks();

// ---------------------------------------------------------------------------
// Local console. Rows 1-23 are the output window, rows 24-25 the status rows.
// Text is the door's own character set, CP437; the real terminal is sent
// UTF-8. With no terminal attached the console is a sink and the model still
// works.

// Attaches the console to a terminal (raw output, scroll region) when outFd is
// one; otherwise the console stays a sink. Safe to call again.
void ConsoleAttach(int inFd, int outFd);
// The same, but the terminal is taken (and the whole model painted on it)
// only when the console first brings it up to date, the next wait at the
// latest: until then it may be let go of untouched, for a start that learns
// only later whether the terminal is the sysop's at all.
void ConsoleAttachWhenShown(int inFd, int outFd);
// Lets go of the terminal: one not taken yet is left as it is, never
// written to; one taken is put back as by ConsoleRestore.
void ConsoleLetGo();
// Puts the terminal back as it was. Called on every way out.
void ConsoleRestore();
bool ConsoleIsTerminal();
// Brings the sysop's terminal up to date with the model. Every wait of the
// clock does this first (the real clock's waits for input through
// ConsoleFlushSoon), so the terminal is current whenever the door waits, or
// within the paint gap of it.
void ConsoleFlush();
// ConsoleFlush, unless it was last done by this less than the paint gap
// (ConsoleSetPaintGap) before now (MonotonicSeconds): then nothing is done,
// and the time it is due is returned; otherwise -1.
double ConsoleFlushSoon(double now);
// How long ConsoleFlushSoon may put a paint off; 0 (the default) paints at
// every wait, as a console that is the caller's own screen must be. A
// console that mirrors a caller on a line of their own may lag a little:
// a caller typing fast, or paging as fast as the pages come, then gets the
// sysop's terminal painted every few milliseconds instead of after every
// key, and a write to a terminal costs the kernel more than the echo it
// shows.
void ConsoleSetPaintGap(double seconds);
// Clears the model and detaches (tests call this between cases).
void ConsoleReset();

// Writes through the console's ANSI interpretation (the DOS "CONS:" device).
void ConsoleWrite(std::string_view cp437);
void ConsoleSetCursor(int row, int col);
void ConsoleGetCursor(int& row, int& col);
void ConsoleCursorVisible(bool visible);
// The scrolling window, rows top..bottom (1-based).
void ConsoleSetWindow(int top, int bottom);
// Colour for teletype output and window clears.
void ConsoleSetColour(int fg, int bg);
// BIOS-style: one character with an attribute at a cell; the cursor stays.
void ConsolePutCell(int row, int col, unsigned char ch, unsigned char attr);
// The same for a run of characters from (row, col); cells past column 80
// are dropped. Returns the column after the text.
int ConsolePutText(int row, int col, std::string_view text, unsigned char attr);
// BIOS-style teletype at the cursor in the current colour.
void ConsoleTeletype(unsigned char ch);
void ConsoleClearWindow();
void ConsoleClearAll();
// 2000 cells: low byte character (CP437), high byte attribute.
void ConsoleReadScreen(uint16_t* cells);
// Text of one row of the model (80 CP437 characters), for tests and tools.
std::string ConsoleRowText(int row);
void ConsoleBeep();
// Hands the terminal to another program (the sysop's shell) and takes it back.
void ConsoleSuspend();
void ConsoleResume();

// What goes into a libvterm screen model. The library (0.1.4 as Debian 12
// ships it) keeps 16 parameters of a control sequence and writes past them,
// and takes a whole write's text onto its stack: an ANSI picture with long
// 24-bit colour sequences, or one huge print, would crash it. The limiter
// drops the parameters past the 16th and feeds long writes in pieces. It
// keeps its place across writes, since a sequence may be split between two.
class ModelFeed {
 public:
  void Write(VTerm* vt, std::string_view bytes);
  void Reset() { *this = ModelFeed{}; }
  // Between sequences: the next byte starts afresh.
  bool BetweenSequences() const { return state_ == State::Text; }

 private:
  enum class State { Text, Escape, Parameters };
  State state_ = State::Text;
  int separators_ = 0;
  std::string out_;
};

// Raw terminals (the sysop's console, a caller's "/FD" connection).
// TerminalMakeRaw saves fd's settings the first time, then makes it raw (no
// echo, no line editing, no signals from keys, no CR/NL translation either
// way; softwareFlow keeps XON/XOFF). The saved settings come back, after
// resetText is written to fd, on TerminalRestore, at exit and on a fatal
// signal. Returns false when fd is not a terminal.
bool TerminalMakeRaw(int fd, bool softwareFlow = false, std::string_view resetText = {});
void TerminalRestore(int fd);
// The same with resetText written in place of the one saved.
void TerminalRestore(int fd, std::string_view resetText);
void TerminalRestoreAll();

// CP437 <-> Unicode for the terminal mirror and the screen model.
char32_t Cp437ToUnicode(unsigned char ch);
unsigned char UnicodeToCp437(char32_t cp);
std::string Cp437ToUtf8(std::string_view text, bool controlsAsGlyphs);
void AppendUtf8(std::string& out, char32_t cp);

// Whether the console's cursor is shown.
bool ConsoleCursorShown();

// ---------------------------------------------------------------------------
// Attachable console: the node's local screen and keyboard offered on a
// Unix-domain socket ("qly.nodes/nodeN.sock" in the door's directory), so a
// sysop can watch and drive a headless node from any terminal. Served from
// the door's own waits; never blocks the door.

// What `quillory --nodes` shows of a node.
struct NodeStatus {
  std::string callerName;
  int minutesLeft = 0;
  std::string activity;
};

// Starts listening for node in dir: the socket goes in dir's "qly.nodes",
// or in socketDir when one is given (a directory of this host's own, made
// when missing), while the lock that tells running doors from dead ones
// stays in qly.nodes. A door started as a node that already runs there (on
// this host or another sharing dir) is served all the same, as "N-2" and
// so on. False when the console cannot be offered (a directory belongs to
// someone else); the door runs on without it. A socket left by a door that
// was killed is replaced.
bool ConsoleServeOpen(const std::string& dir, const std::string& socketDir, int node,
                      std::function<NodeStatus()> status);
// The node as its console is known ("1", "1-2"), "" when none is offered.
std::string ConsoleServeLabel();
// The other doors running as the same node in the directory when the
// console opened ("1 on host vm").
std::vector<std::string> ConsoleServeOthers();
// Tells a viewer the session ended and removes the socket. Runs at exit,
// however main was left; a fatal signal removes the socket too. The sysop's
// terminal going away (ConsoleRestore) leaves it: that is when it is needed.
void ConsoleServeClose();
// A descriptor for the door's waits: readable when a viewer needs serving.
// -1 when there is no console socket.
int ConsoleServeFd();
// Accepts and answers connections, reads the viewer's keys and sends it the
// screen's changes, all without blocking.
void ConsoleServe();
// Sends the viewer what changed (ConsoleFlush does this).
void ConsoleServeFlush();
// The viewer's next key as a PC key text, "" when none.
std::string ConsoleServeKey();
bool ConsoleServeKeyWaiting();
bool ConsoleViewerAttached();
// Runs the sysop's shell on the viewer's terminal and waits for it to end.
// False when no viewer is attached.
bool ConsoleViewerShell();

// The sysop's side: shows node's screen on this terminal until Ctrl-] or the
// end of the session; returns the program's exit code. instance picks one
// of several doors as the node (2 for "N-2"); 0 takes the first running.
int AttachToNode(const std::string& dir, int node, int instance = 0);
// Prints the running nodes of dir with caller, minutes left and activity;
// a node on another host is shown as such.
int ListNodes(const std::string& dir);

// A line for the sysop at the given syslog priority: to the system log, and
// to standard error when that is a log of the host's, neither a terminal
// nor one of callerFds (the caller's line).
void TellHost(int priority, const std::string& text, const std::vector<int>& callerFds);

// Removes name in the directory open as dirFd (AT_FDCWD: the current one)
// if the program is ended by a fatal signal; dirFd -1 forgets it. Each
// purpose has a slot of its own: the attachable console's socket, and an
// upload that no saved record names yet.
enum class RemovalSlot { ConsoleSocket, PendingUpload };
void RemoveOnFatalSignal(int dirFd, const char* name, RemovalSlot slot = RemovalSlot::ConsoleSocket);

// ---------------------------------------------------------------------------
// Local keyboard. Keys come as PC key texts: "" when none, one character for
// an ordinary key, NUL followed by the scan code for an extended key.

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string Read() = 0;
  virtual bool Waiting() = 0;
  virtual int Fd() = 0;  // -1 when there is nothing to wait on
};

class FakeKeyboard : public Keyboard {
 public:
  std::string Read() override;
  bool Waiting() override { return !keys_.empty(); }
  int Fd() override { return -1; }
  void Push(std::string key) { keys_.push_back(std::move(key)); }
  void Type(std::string_view text);  // one key per character
  size_t Pending() const { return keys_.size(); }

 private:
  std::vector<std::string> keys_;
};

Keyboard& TheKeyboard();
// nullptr puts the terminal keyboard back (or no keyboard when headless).
void UseKeyboard(Keyboard* keyboard);
// Reads the local keyboard from this descriptor (a terminal in raw mode).
void KeyboardAttach(int fd);
void KeyboardDetach();

// Turns terminal key sequences into PC key texts. Feed bytes as they come;
// Take returns the next complete key. A lone ESC is only complete after
// Flush (called when no byte followed within a short gap).
class KeyDecoder {
 public:
  void Feed(unsigned char byte);
  void Flush();
  std::string Take();  // "" when no complete key is ready
  bool Pending() const { return !partial_.empty(); }

 private:
  void Decode();
  std::string partial_;
  std::vector<std::string> ready_;
};

// ---------------------------------------------------------------------------
// Descriptors handed over by the host, as they were before the door opened
// anything of its own.

enum class HandedOver {
  No,           // not open when the program started, or another file now
  NotSocket,    // a terminal, pipe, file or device
  OtherSocket,  // a listening, datagram or unconnected socket
  Connection,   // a connected stream socket: a caller's connection
};
HandedOver HandedOverDescriptor(int fd);
// Tests: fd counts as one the host handed over.
void TreatAsHandedOver(int fd);

// ---------------------------------------------------------------------------
// Files. Configured and drop-file paths may use backslashes and any letter
// case: a name that does not exist exactly is matched case-insensitively,
// one path component at a time.

std::string ResolvePath(const std::string& path);

// Opens a plain file for reading without ever blocking: a FIFO, socket or
// device named by mistake can neither hang the door nor become its
// controlling terminal. Returns the descriptor, or -1 with errno set; a
// directory or any other kind of file fails with EISDIR, which the door
// reports as a path/file access error.
int OpenPlainFile(const std::string& path);

// Where a write to path goes: path itself, or the file its symbolic link
// leads to when every link on the way belongs to the door's user or to that
// file's owner (the kernel's protected-symlinks rule). `exists` says whether
// that file is there. "" with errno ELOOP for a link that may not be
// followed or leads nowhere (a writer never creates a file through a link).
std::string WriteTarget(const std::string& path, bool& exists);

// Opens a plain file for writing (access O_RDWR, or O_WRONLY | O_APPEND),
// creating it with mode (less the umask) when it is missing, with links
// taken as WriteTarget says. Returns the descriptor, or -1 with errno set; a
// FIFO, device or directory fails with EISDIR.
int OpenForWriting(const std::string& path, int access, unsigned mode);
// The length of an open file as its storage has it now, not as a cache of
// this host remembers it: on a volume other hosts write too, a length
// cached before another host's append would put the next record over it.
// -1 with errno set when it cannot be read.
off_t CurrentLength(int fd);
// Whether an open file lives on a filesystem whose clients cache what they
// write (FUSE, NFS, SMB, Ceph): there a write reaches another host only once
// it is flushed. A local disk shares one cache among all its processes.
bool OnSharedStorage(int fd);

// Reads a text file as lines; CR LF, LF alone and CR alone all end a line.
// Stops after maxLines (0 = no limit). `lineEnd` receives the style of the
// first line end seen ("\r\n" when the file has none). Raises a Fault when
// the file cannot be read.
std::vector<std::string> ReadLines(const std::string& path, size_t maxLines = 0,
                                   std::string* lineEnd = nullptr);

// Replaces a file's whole content atomically: the new content is written
// beside it, flushed and renamed over it, so a reader never sees half a file
// and a failure leaves the old file as it was. In a folder the door may not
// write in, a file it may write is rewritten in place instead (truncated,
// written, flushed; the old content put back should that fail). Raises a
// Fault on failure.
void WriteFileAtomic(const std::string& path, std::string_view content);

// The content of a plain file as bytes: all of it, or at most count bytes
// from offset (fewer where the file ends). Raises a Fault when the file
// cannot be read (a missing file is FaultFileNotFound); never creates it.
std::string ReadFileBytes(const std::string& path, uint64_t offset = 0, size_t count = SIZE_MAX);

// Writes bytes at an offset of a file that must already exist, in one
// positioned write that reaches the disk before it returns: how a record of
// a file other programs share (a BBS's user file) is updated in place. Never
// creates the file; raises a Fault on failure.
void WriteFileAt(const std::string& path, uint64_t offset, std::string_view bytes);

// Appends one line to a log file with a single write (O_APPEND), so lines
// from several nodes never interleave. Returns false when it cannot.
bool AppendLine(const std::string& path, std::string_view line);
// The same for the door's error log; a line the file cannot take goes to
// standard error and the system log instead, so no failure goes untraced.
void AppendLogLine(const std::string& path, std::string_view line);

// How an ANSI screen (CP437) lies on an 80 x 25 terminal after a clear: whether
// it ran past the bottom row (the terminal scrolled), whether it clears the
// screen itself, and which rows end up with a visible character.
struct AnsiScreenExtent {
  bool scrolled = false;
  bool clears = false;
  bool rowUsed[26] = {};  // [1..25]
};
AnsiScreenExtent MeasureAnsiScreen(std::string_view cp437);

// ---------------------------------------------------------------------------
// What a host sees of the door: the system log and standard error.

// Sends one line to the system log as "quillory[pid]: text", facility user,
// priority as syslog(3) has them (LOG_ERR, LOG_INFO). It goes to /dev/log,
// or to the datagram socket QUILLORY_SYSLOG_SOCKET names (how tests stand in
// for the machine's log). Waits at most a second; a log that cannot take the
// line never fails the door.
void SystemLog(int priority, std::string_view text);
// Whether standard error is a place a host reads: not a terminal (the
// sysop's or a caller's) and not the same file as any of fds (the caller's
// line).
bool StandardErrorIsHostLog(const std::vector<int>& fds);
// Writes "quillory: " text and a line feed to standard error.
void WriteStandardError(std::string_view text);

// ---------------------------------------------------------------------------
// Banner letters: our own 8 x 8 shapes for printable ASCII. Row 0 is the top;
// bit 7 of each byte is the leftmost dot. Characters without a shape are
// blank.

const uint8_t* GlyphRows(unsigned char ch);

// ---------------------------------------------------------------------------
// Command interpreter.

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs the sysop's interactive shell on the local console and waits.
  virtual int Interactive() = 0;
  // Runs a program with its arguments (no shell interpretation) and waits.
  virtual int Run(const std::vector<std::string>& argv) = 0;
};

Shell& TheShell();
void UseShell(Shell* shell);

// Programs run on the caller's line (the file-transfer commands). FindCommand
// looks for a command file by name in the current (door) directory, then in
// the search path, and gives the start of its argument vector: the file
// itself when it may be executed, else /bin/sh and the file; empty when there
// is none (or the name holds a path). RunOnLine runs an argument vector with
// the line's descriptors as standard input and output (standard error goes
// nowhere), waits, and puts the line's settings and flags back. On a
// pseudo-terminal the program gets a socket the door relays to the line
// instead, so that a program flushing its terminal as it ends cannot throw
// away its last output. Without a line (-1) it runs on nothing. Returns the
// exit status (127 when it could not be started).
// A program the door runs for the caller is stopped once `stop` says so
// (the caller's time has run out): asked to end, and killed when it has not
// ended a moment later. `stop` is asked several times a second; empty never
// stops.
using StopCheck = std::function<bool()>;
std::vector<std::string> FindCommand(const std::string& name);
int RunOnLine(const std::vector<std::string>& argv, int lineIn, int lineOut, const StopCheck& stop = {});
// Starts a program found through PATH, with inFd, outFd and errFd (when not
// -1) as its standard input, output and error, without waiting: its process
// id. A program that cannot be run ends with code 127.
int StartProgram(const std::vector<std::string>& argv, int inFd, int outFd, int errFd = -1);
// Waits for a started program: its exit code, 128 + the signal that ended it.
int WaitProgram(int pid);
// The same, stopping it as RunOnLine does.
int WaitProgram(int pid, const StopCheck& stop);

// Carries the bytes between the caller's line and a started program until
// the program has ended and everything it sent is on the line; nothing is
// read from the line after the program has ended. The line may be one
// descriptor both ways, and so may the program's end (a socket pair); the
// relay closes the program's ends. A caller who hangs up ends the program's
// input once what they sent is delivered, and a program still running
// after that for a few seconds is stopped.
struct RelayEnds {
  int lineIn, lineOut;
  int programIn, programOut;  // where the program reads, where it writes
};
// How the bytes are turned on their way; an empty hook passes them as they
// are. Bytes from the line may bring an answer that goes back to the line
// (telnet's negotiation).
struct RelayHooks {
  std::function<void(std::string_view fromLine, std::string& toProgram, std::string& toLine)> fromLine;
  std::function<void(std::string_view fromProgram, std::string& toLine)> fromProgram;
};
struct RelayResult {
  int status = -1;        // as WaitProgram gives it
  bool lineGone = false;  // the line hung up or took nothing more
};
// toProgramFirst: bytes of the caller's already taken off the line.
// The program is stopped as RunOnLine says.
RelayResult RelayProgram(int child, const RelayEnds& ends, const RelayHooks& hooks, const StopCheck& stop,
                         std::string toProgramFirst = {});

}  // namespace platform
