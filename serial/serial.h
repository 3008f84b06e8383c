// The line to the caller: the operations the door core uses to reach the
// modem or the connection the BBS handed over. Two backends: a serial device
// driven through termios ("direct" mode) and the BBS's connection on standard
// input and output ("/FD" mode). Tests open a FakeLine instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// One open connection to the caller.
class Line {
 public:
  virtual ~Line() = default;
  // Next received byte (0-255), or -1 when nothing is waiting. Never blocks.
  virtual int Read() = 0;
  virtual bool Waiting() = 0;
  // Sends all bytes in order; returns false when the connection is gone.
  virtual bool Write(std::string_view bytes) = 0;
  // True once carrier detect is off or the connection hung up.
  virtual bool CarrierLost() = 0;
  virtual void Purge() = 0;
  // Descriptor to wait on for input, -1 when none.
  virtual int Fd() = 0;
  // Descriptor the line sends on (the input one unless they differ).
  virtual int OutFd() { return Fd(); }
  // Releases the line without hanging up the caller.
  virtual void Close() = 0;
};

// An in-memory line for tests: what the door sends collects in `sent`,
// what the caller types is queued with Type.
class FakeLine : public Line {
 public:
  int Read() override;
  bool Waiting() override { return !incoming.empty(); }
  bool Write(std::string_view bytes) override;
  bool CarrierLost() override { return !carrier; }
  void Purge() override { incoming.clear(); }
  int Fd() override { return -1; }
  void Close() override { closed = true; }

  void Type(std::string_view text) { incoming.insert(incoming.end(), text.begin(), text.end()); }
  std::string TakeSent() {
    std::string s;
    s.swap(sent);
    return s;
  }

  std::string sent;
  std::deque<char> incoming;
  bool carrier = true;
  bool closed = false;
  int opens = 0;  // how many times the door opened it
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

// The operations the door core relies on.
void SerialOpen(int port, int16_t& irqOrStatus, int dataBits, int parity, long speed, int flowControl,
                int useFossil);
void SerialClose();
void SerialPurgeInput();
int SerialInputWaiting();
int SerialReadChar();  // 1-255, 0 when nothing is waiting
void SerialSendText(std::string_view text);
int SerialCarrierLost();
// Descriptor to wait on, -1 when the port is closed or has none.
int SerialFd();
// The open line's input and output descriptors (-1 when none), for a
// program that is to talk to the caller itself.
void SerialDescriptors(int& in, int& out);

// The carrier-loss event: raised by the layer when it finds the carrier off
// while reading or sending (or on SIGHUP), delivered only at a safe point of
// the door's own code through SerialDeliverEvents, once.
void SerialSetCarrierHandler(std::function<void()> handler);
void SerialEnableCarrierEvent(bool enabled);
void SerialDeliverEvents();
// Installs SIGHUP and SIGPIPE handling (SIGPIPE must never kill the door).
void SerialInstallSignals();
// Puts the layer back to its start state (tests).
void SerialReset();
