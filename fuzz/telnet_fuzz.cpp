// What arrives on a telnet caller's socket: any bytes, commands and
// subnegotiations cut anywhere, through the protocol and then the UTF-8
// decoder. Negotiation must settle (no reply storm: every reply answers a
// byte that came in), and IAC IAC must come out as one 0xFF data byte.
#include <string>

#include "fuzz/fuzz.h"
#include "serial/serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TelnetProtocol telnet;
  telnet.Offer();
  size_t replies = telnet.TakeReplies().size();
  Utf8ToCp437Reader utf8;
  for (size_t i = 0; i < size; ++i) {
    int byte = telnet.Receive(data[i]);
    if (byte >= 0) (void)utf8.Feed(static_cast<unsigned char>(byte));
    replies += telnet.TakeReplies().size();
  }
  // An answer is three bytes for one three-byte command received at most;
  // anything beyond that is a loop feeding itself.
  if (replies > 12 + size * 2) __builtin_trap();

  TelnetProtocol plain;
  (void)plain.TakeReplies();
  int got = -1;
  for (unsigned char b : {static_cast<unsigned char>(0xFF), static_cast<unsigned char>(0xFF)}) {
    int r = plain.Receive(b);
    if (r >= 0) got = r;
  }
  if (got != 0xFF) __builtin_trap();

  std::string escaped = TelnetEscape(fuzz::Bytes(data, size));
  size_t ffs = 0;
  for (size_t i = 0; i < size; ++i) ffs += data[i] == 0xFF;
  if (escaped.size() != size + ffs) __builtin_trap();
  return 0;
}
