// The operations the door core uses on the caller's line, and the one
// asynchronous event: the carrier-loss event, raised here and delivered only
// when the door's own code asks for it.
#include "serial/serial.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include "platform/platform.h"

namespace {

// SIGHUP that is the caller's hang-up; SIGHUP of the sysop's console; a
// request to end (SIGTERM, SIGINT, SIGQUIT).
volatile sig_atomic_t hangupSignal = 0;
volatile sig_atomic_t consoleHangupSignal = 0;
volatile sig_atomic_t endSignal = 0;
// Whether SIGHUP is the caller's: the connection handed over on standard
// input and output is the door's controlling terminal; otherwise that
// terminal is the sysop's console. -1 until the start has learnt which: a
// hang-up before then waits in earlyHangup to be given to the one it was.
volatile sig_atomic_t hangupIsCaller = -1;
volatile sig_atomic_t earlyHangup = 0;

// Each of these signals also puts a byte into this pipe, whose read end a
// waiting door waits on: a signal that comes just before the wait begins
// still ends it at once, instead of being seen at the next deadline.
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t wakeWritten = 0;

void Wake() {
  const int saved = errno;
  if (wakePipe[1] >= 0 && write(wakePipe[1], "!", 1) < 0) {
    // Full: the waiting door is woken already.
  }
  wakeWritten = 1;
  errno = saved;
}

void OnHangup(int) {
  if (hangupIsCaller < 0) {
    earlyHangup = 1;
  } else if (hangupIsCaller) {
    hangupSignal = 1;
  } else {
    consoleHangupSignal = 1;
  }
  Wake();
}

void OnEndRequest(int) {
  endSignal = 1;
  Wake();
}

struct Settings {
  int dataBits = 0;
  int parity = 0;
  long speed = 0;
  int flowControl = 3;
};

struct LineLayer {
  std::shared_ptr<Line> line;
  LineOpener opener;
  Settings settings;
  std::function<void()> handler;
  bool enabled = false;
  bool raised = false;
  bool lostSeen = false;  // the open line has been found without carrier
  bool delivering = false;
  bool utf8 = false;
  Utf8ToCp437Reader decoder;
  // The telnet state of the socket last opened, kept across reopening.
  std::shared_ptr<TelnetProtocol> telnet;
  int telnetFd = -1;
  // Output sent and not yet given to the line (see SerialFlush).
  std::string held;
};

// A screen is drawn by many sends, and a write to the line costs far more
// than the bytes it carries: the sends are gathered and written in one
// piece once this much is waiting, else when the door next waits.
constexpr size_t kGatherBytes = 8192;

LineLayer layer;

// One raise per lost line: every later look at the same dead line finds
// what the event already said.
void Raise() {
  if (layer.lostSeen) return;
  layer.lostSeen = true;
  layer.raised = true;
}

// Carrier state of the open line, raising the event when it is gone.
bool Lost() {
  if (!layer.line) return false;
  if (hangupSignal || layer.line->CarrierLost()) {
    Raise();
    return true;
  }
  return false;
}

}  // namespace

void SetLineOpener(LineOpener opener) { layer.opener = std::move(opener); }

std::shared_ptr<Line> OpenDefaultLine(int port, bool useFossil, int16_t& status) {
  const Settings& s = layer.settings;
  if (useFossil) return OpenDescriptorLine(0, 1, s.flowControl, status);
  return OpenSerialDevice(SerialDeviceName(port), s.dataBits, s.parity, s.speed, s.flowControl);
}

void SerialOpen(int port, int16_t& irqOrStatus, int dataBits, int parity, long speed, int flowControl,
                int useFossil) {
  SerialInstallSignals();
  SerialClose();
  layer.raised = false;
  layer.lostSeen = false;
  // No port: sends are dropped, the carrier is never lost. The connection
  // handed over on standard input and output has no port number to go by.
  if (port == 0 && useFossil == 0) return;
  layer.settings = Settings{dataBits, parity, speed, flowControl};
  layer.line = layer.opener ? layer.opener(port, useFossil != 0, irqOrStatus)
                            : OpenDefaultLine(port, useFossil != 0, irqOrStatus);
}

void SerialOpenSocket(int fd, bool telnet) {
  SerialInstallSignals();
  SerialClose();
  layer.raised = false;
  layer.lostSeen = false;
  std::shared_ptr<Line> raw = OpenSocketLine(fd);
  if (!telnet) {
    layer.line = std::move(raw);
    return;
  }
  if (!layer.telnet || layer.telnetFd != fd) {
    layer.telnet = std::make_shared<TelnetProtocol>();
    layer.telnet->Offer();
    layer.telnetFd = fd;
  }
  layer.line = std::make_shared<TelnetLine>(std::move(raw), layer.telnet);
}

void SerialSetUtf8(bool on) {
  layer.utf8 = on;
  layer.decoder.Reset();
}

bool SerialUtf8() { return layer.utf8; }

void SerialClose() {
  if (!layer.line) return;
  SerialFlush();
  std::shared_ptr<Line> line = std::move(layer.line);
  line->Close();
}

void SerialRelease() {
  if (!layer.line) return;
  SerialFlush();
  std::shared_ptr<Line> line = std::move(layer.line);
  line->Release();
}

void SerialPurgeInput() {
  layer.decoder.Reset();
  if (layer.line) layer.line->Purge();
}

int SerialInputWaiting() {
  if (!layer.line) return 0;
  if (layer.line->Waiting()) return 1;
  Lost();
  return 0;
}

int SerialReadChar() {
  if (!layer.line) return 0;
  for (;;) {
    int c = layer.line->Read();
    if (c < 0) {
      Lost();
      return 0;
    }
    if (!layer.utf8) return c;  // a received NUL reads as nothing, as the door expects
    // A UTF-8 character may come in pieces: what has come is kept until
    // the rest arrives.
    int ch = layer.decoder.Feed(static_cast<unsigned char>(c));
    if (ch >= 0) return ch;
  }
}

// The carrier is not looked at here: a lost caller shows when the
// gathered output is written, and the door looks at the carrier once in
// each pass of its waits.
void SerialSendRaw(std::string_view bytes) {
  if (!layer.line || bytes.empty() || layer.lostSeen) return;
  layer.held.append(bytes);
  if (layer.held.size() >= kGatherBytes || !layer.line->Gathers()) SerialFlush();
}

void SerialFlush() {
  if (layer.held.empty()) return;
  std::string bytes;
  bytes.swap(layer.held);
  if (!layer.line || layer.lostSeen) return;
  if (!layer.line->Write(bytes)) {
    Raise();
    // Found as a wait begins (the waits flush first): the wait ends at once
    // and the door hears of it then, not at the wait's deadline.
    Wake();
  }
}

void SerialSendText(std::string_view text) {
  if (layer.utf8) {
    SerialSendRaw(Cp437ToUtf8Line(text));
  } else {
    SerialSendRaw(text);
  }
}

int SerialRunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) {
  if (!layer.line) return platform::TheShell().Run(argv);
  SerialFlush();  // the caller sees the door's last words before the program's
  int status = layer.line->RunProgram(argv, stop);
  Lost();  // a caller who left during the transfer is reported now
  return status;
}

int SerialCarrierLost() { return Lost() ? 1 : 0; }

int SerialFd() { return layer.line ? layer.line->Fd() : -1; }

int SerialSignalFd() { return wakePipe[0]; }

int SerialHangUpWakes() { return layer.line && layer.line->HangUpWakes() ? 1 : 0; }

void SerialSetCarrierHandler(std::function<void()> handler) { layer.handler = std::move(handler); }

void SerialEnableCarrierEvent(bool enabled) { layer.enabled = enabled; }

void SerialDeliverEvents() {
  // Emptied before the flags are looked at: a signal after this shows in
  // the flags or leaves a byte that ends the next wait.
  if (wakeWritten) {
    wakeWritten = 0;
    char drained[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], drained, sizeof drained) > 0) {
    }
  }
  if (hangupSignal && layer.line) Raise();
  // A request to end is a carrier loss with or without a line: the door
  // ends the same orderly way.
  if (endSignal && !layer.lostSeen) Raise();
  if (!layer.enabled || !layer.raised || layer.delivering || !layer.handler) return;
  layer.raised = false;
  layer.delivering = true;
  struct Done {
    ~Done() { layer.delivering = false; }
  } done;
  std::function<void()> handler = layer.handler;
  handler();
}

void SerialSetHangupIsCaller(bool callerLine) {
  hangupIsCaller = callerLine ? 1 : 0;
  if (earlyHangup) {
    earlyHangup = 0;
    OnHangup(SIGHUP);
  }
}

bool SerialEndSignalled() { return endSignal != 0 || hangupSignal != 0; }

bool SerialEndRequested() { return endSignal != 0; }

bool SerialTakeConsoleHangup() {
  if (!consoleHangupSignal) return false;
  consoleHangupSignal = 0;
  return true;
}

namespace {

void Install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == SIG_IGN ? 0 : SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void OpenWakePipe() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
}

// Before main, before any static object of the program is made: a door on a
// pseudo-terminal whose caller hangs up in the first moments is not ended
// by the signal's default action with nothing written back. A SIGHUP the
// host left blocked is let through, since it would hide the hang-up for the
// whole session; one already waiting comes in right here and is kept.
__attribute__((constructor(101))) void HandleHangupFromTheStart() {
  OpenWakePipe();
  Install(SIGHUP, OnHangup);
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &hangup, nullptr);
}

}  // namespace

void SerialInstallSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::SetBeforeWait(SerialFlush);
  OpenWakePipe();
  auto install = Install;
  install(SIGHUP, OnHangup);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) install(sig, OnEndRequest);
  // A write error instead of death: a broken pipe is a lost caller, a file
  // over the size limit a full disk.
  install(SIGPIPE, SIG_IGN);
  install(SIGXFSZ, SIG_IGN);
}

void SerialReset() {
  SerialClose();
  layer.held.clear();
  ForgetReleasedDevice();
  layer.settings = Settings{};
  layer.handler = nullptr;
  layer.enabled = false;
  layer.raised = false;
  layer.lostSeen = false;
  layer.delivering = false;
  layer.utf8 = false;
  layer.decoder.Reset();
  layer.telnet.reset();
  layer.telnetFd = -1;
  hangupSignal = 0;
  consoleHangupSignal = 0;
  endSignal = 0;
  hangupIsCaller = 1;
}
