// The door core ("Lintel"): start-up from the command line, configuration
// file and drop file; caller input with time and carrier supervision; the
// sysop console; ANSI file display; and the end of the door. With the small
// system routines, the status line and time accounting (system/system.h),
// the screen (screen/screen.h) and the drop files (dropfile/dropfile.h) it
// re-exports, this is what the application calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "screen/screen.h"
#include "system/system.h"

// ---------------------------------------------------------------------------
// Start-up.

// What a Linux host passes as `--` options beside the DOS-style command line
// (the application reads them from the command line). A node and a drop-file
// path given here win over the configuration file's line 1 and the
// environment, so one configuration file serves every node.
struct HostOptions {
  int16_t node = 0;         // 0: as the drop file (or LOCAL) says
  std::string dropFile;     // "": line 1 of the configuration file
  bool exitStatus = false;  // exit 1 after a fatal report (else always 0)
};
extern HostOptions HostGiven;
// The door library's own version (the application has its own).
extern const char* const DoorLibraryVersion;

// Reads Session.CommandLine, the configuration file and the drop file, draws
// the status line and opens the line.
void DoorStart();
// 1 = purge the line only, 2 = the local keyboard only, else both.
void FlushInput(int which);
// Sets AnsiOn when the caller's terminal answers a cursor-position query.
void DetectGraphics();
// Attaches the local console and keyboard to standard input and output when
// they are a terminal. The application does it before DoorStart unless the
// command line has "/FD": then they are the caller's connection, whatever
// the drop file says, and DoorStart attaches them only for a "LOCAL"
// command line.
void AttachLocalConsole();

// True when the command line carries an option ("LOCAL", "/FD", "/", "*",
// "%IRQ%"). Options are looked for after the configuration file name, so a
// Linux path such as /usr/local/bbs/door.cfg or /fdoors/door.cfg does not
// switch them on; a first word that is the option itself ("LOCAL" alone)
// still counts.
bool CommandLineHas(const std::string& option);
// The command line after the configuration file name.
std::string CommandLineOptions();

// ---------------------------------------------------------------------------
// Input.

// Reads one answer into Session.InputText while supervising the call.
void DoorInput(int maxLength, long timeout, int echoFg, int echoBg, int autoEnter, const std::string& prompt,
               int promptFg, int promptBg, int promptRow, int promptCol, int echo);
void PressEnter();
// True when a key of the sysop's or the caller's is already waiting to be
// read.
bool InputWaiting();
[[noreturn]] void CarrierLost();
void CheckSessionTime(int32_t& lastActivity);
int32_t SecondsOfDay();
int KeyCode(const std::string& key);

// PC key codes of the sysop keys (scan code x 256).
enum SysopKeyCode : int {
  KeyUp = 18432,
  KeyDown = 20480,
  KeyLeft = 19200,
  KeyRight = 19712,
  KeyHome = 18176,
  KeyF1 = 15104,
  KeyF3 = 15616,
  KeyF4 = 15872,
  KeyF5 = 16128,
  KeyF7 = 16640,
  KeyF8 = 16896,
  KeyF9 = 17152,
  KeyF10 = 17408,
  KeyAltX = 11520,
  KeyAltN = 12544,
  KeyEsc = 27,
};

// ---------------------------------------------------------------------------
// Sysop console.

// Handles one local key code (time, level, toggles, shell, chat, F8, F9).
void SysopKey(int code);
// Rebuilds the caller's screen from 2000 saved cells (rows 1-23).
void RestoreScreen(const uint16_t* buffer);

// ---------------------------------------------------------------------------
// Attachable console: every session's local screen and sysop keys are offered
// on a socket in the door's directory (see platform.h).

// What the application is doing, for `quillory --nodes` ("menu", "entry",
// "browsing").
void SetActivity(const std::string& what);
// Runs `quillory --attach NODE [DIR]` or `quillory --nodes [DIR]` (args
// without the program name); -1 when args are neither.
int NodeConsoleCommand(const std::vector<std::string>& args);
// The node's console socket goes in dir, a directory of this host's own,
// instead of the door directory (--socket-dir; it overrides
// QUILLORY_SOCKET_DIR).
void SetNodeSocketDir(const std::string& dir);

// ---------------------------------------------------------------------------
// Exit.

// Closing lines, drop-file write-back, pending-fault log line, end of program.
[[noreturn]] void DoorExit(const std::string& mode);
// How the session is ending, for the system log's end-of-session line
// ("quit", "carrier lost", ...); set just before DoorExit.
void SetSessionEnd(const std::string& how);
// The system log's line for the session's end, once per session (DoorExit
// writes it; the application writes it after a fatal report).
void LogSessionEnd(const std::string& how);

// ---------------------------------------------------------------------------
// ANSI file display: sends a file byte for byte to the caller and the local
// console. The name is trimmed in the caller's variable.
void ShowFile(std::string& fileName);
void ShowFile(const std::string& fileName);

// ---------------------------------------------------------------------------
// Commands on the caller's line (the sysop's file-transfer commands): runs
// the named command file, found as the command interpreter finds it, with
// these arguments and the caller's line as its standard input and output,
// and waits. Returns its exit status, -1 when there is no such command.
int RunOnCallerLine(const std::string& command, const std::vector<std::string>& args);
// After a transfer the door cut short: tells the caller's protocol program
// to give up, and throws away what it still sends until the line has been
// quiet for a second, so that none of it is taken for keys.
void StopCallerTransfer();

// ---------------------------------------------------------------------------
// Puts the session record, the door-core state, the line and the console
// back to their start state (tests).
void ResetDoor();
