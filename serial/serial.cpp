#include "serial/serial.h"

#include "platform/platform.h"

int FakeLine::Read() {
  if (incoming.empty()) return -1;
  unsigned char c = static_cast<unsigned char>(incoming.front());
  incoming.pop_front();
  return c;
}
bool FakeLine::Write(std::string_view bytes) {
  if (!carrier) return false;
  sent.append(bytes);
  if (onWrite) onWrite(*this, bytes);
  return true;
}
void SetLineOpener(LineOpener) {}
std::shared_ptr<Line> OpenDefaultLine(int, bool, int16_t&) { throw platform::Fault{5}; }
void SerialOpen(int, int16_t&, int, int, long, int, int) { throw platform::Fault{5}; }
void SerialClose() {}
void SerialPurgeInput() {}
int SerialInputWaiting() { return 0; }
int SerialReadChar() { return 0; }
void SerialSendText(std::string_view) {}
int SerialCarrierLost() { return 0; }
int SerialFd() { return -1; }
void SerialSetCarrierHandler(std::function<void()>) {}
void SerialEnableCarrierEvent(bool) {}
void SerialDeliverEvents() {}
void SerialInstallSignals() {}
void SerialReset() {}
