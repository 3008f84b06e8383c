// The operations the door core uses on the caller's line, and the one
// asynchronous event: the carrier-loss event, raised here and delivered only
// when the door's own code asks for it.
#include "serial/serial.h"

#include <signal.h>

#include <csignal>
#include <memory>

#include "platform/platform.h"

namespace {

volatile sig_atomic_t hangupSignal = 0;

void OnHangup(int) { hangupSignal = 1; }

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
};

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
  if (port == 0) return;  // no port: sends are dropped, the carrier is never lost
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
  std::shared_ptr<Line> line = std::move(layer.line);
  line->Close();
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

void SerialSendRaw(std::string_view bytes) {
  if (!layer.line || bytes.empty()) return;
  if (layer.lostSeen || Lost()) return;
  if (!layer.line->Write(bytes)) Raise();
}

void SerialSendText(std::string_view text) {
  if (layer.utf8) {
    SerialSendRaw(Cp437ToUtf8Line(text));
  } else {
    SerialSendRaw(text);
  }
}

int SerialRunProgram(const std::vector<std::string>& argv) {
  if (!layer.line) return platform::TheShell().Run(argv);
  int status = layer.line->RunProgram(argv);
  Lost();  // a caller who left during the transfer is reported now
  return status;
}

int SerialCarrierLost() { return Lost() ? 1 : 0; }

int SerialFd() { return layer.line ? layer.line->Fd() : -1; }

void SerialSetCarrierHandler(std::function<void()> handler) { layer.handler = std::move(handler); }

void SerialEnableCarrierEvent(bool enabled) { layer.enabled = enabled; }

void SerialDeliverEvents() {
  if (hangupSignal && layer.line) Raise();
  if (!layer.enabled || !layer.raised || layer.delivering || !layer.handler) return;
  layer.raised = false;
  layer.delivering = true;
  struct Done {
    ~Done() { layer.delivering = false; }
  } done;
  std::function<void()> handler = layer.handler;
  handler();
}

void SerialInstallSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction hup {};
  hup.sa_handler = OnHangup;
  sigemptyset(&hup.sa_mask);
  hup.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &hup, nullptr);
  struct sigaction pipe {};
  pipe.sa_handler = SIG_IGN;
  sigemptyset(&pipe.sa_mask);
  sigaction(SIGPIPE, &pipe, nullptr);
}

void SerialReset() {
  SerialClose();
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
}
