// Telnet on the caller's socket. Many BBS hosts hand a door the caller's TCP
// connection as it is, so the door speaks the protocol itself: commands are
// taken out of what the caller sends, options are negotiated so that
// neither side ever answers an answer, the caller's Enter (CR NUL or CR LF)
// reads as one CR, and every 0xFF byte the door sends goes out doubled.
//
// Option state follows the usual four-state scheme for each option and each
// side (off, on, asked for on, asked for off): a request that would not
// change the state is never acknowledged, which is what keeps two programs
// from negotiating for ever.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr unsigned char kSb = 250, kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3;

std::string Command(unsigned char verb, unsigned char option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

std::string TelnetEscape(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  return out;
}

// What this side does itself (WILL): echo, no go-aheads, and 8-bit data
// while a transfer runs. What it lets the caller's side do (DO): suppress
// go-aheads and send 8-bit data. Everything else is refused: above all the
// caller's terminal must not echo as well.
bool TelnetProtocol::WeSupport(unsigned char option) {
  return option == kEcho || option == kSga || option == kBinary;
}

bool TelnetProtocol::TheyMay(unsigned char option) { return option == kSga || option == kBinary; }

void TelnetProtocol::Offer() {
  Ask(true, kEcho, true);
  Ask(true, kSga, true);
}

// Asks for an option of this side (WILL / WONT) or of the caller's (DO /
// DONT), unless it already is, or is being asked to be, that way.
void TelnetProtocol::Ask(bool ours, unsigned char option, bool on) {
  Q& q = (ours ? us_ : them_)[option];
  if (on && q == Q::No) {
    q = Q::WantYes;
    replies_ += Command(ours ? kWill : kDo, option);
  } else if (!on && q == Q::Yes) {
    q = Q::WantNo;
    replies_ += Command(ours ? kWont : kDont, option);
  }
}

void TelnetProtocol::SetBinary(bool on) {
  Ask(true, kBinary, on);
  Ask(false, kBinary, on);
}

bool TelnetProtocol::On(bool ours, unsigned char option) const {
  return (ours ? us_ : them_)[option] == Q::Yes;
}

void TelnetProtocol::Negotiate(unsigned char verb, unsigned char option) {
  bool ours = verb == kDo || verb == kDont;
  bool wantOn = verb == kDo || verb == kWill;
  Q& q = ours ? us_[option] : them_[option];
  bool allowed = ours ? WeSupport(option) : TheyMay(option);
  unsigned char yes = ours ? kWill : kDo, no = ours ? kWont : kDont;
  switch (q) {
    case Q::No:
      if (!wantOn) break;  // already off: nothing to say
      if (allowed) {
        q = Q::Yes;
        replies_ += Command(yes, option);
      } else {
        replies_ += Command(no, option);
      }
      break;
    case Q::Yes:
      if (wantOn) break;  // already on: an acknowledgement is not answered
      q = Q::No;
      replies_ += Command(no, option);
      break;
    case Q::WantYes:
      // The answer to our request, whichever way it went.
      q = wantOn ? Q::Yes : Q::No;
      break;
    case Q::WantNo:
      // Turning off is never refused; a late "on" is taken as settled off.
      q = Q::No;
      break;
  }
}

int TelnetProtocol::Receive(unsigned char byte) {
  switch (state_) {
    case State::Data:
      if (byte == kIac) {
        state_ = State::Iac;
        return -1;
      }
      if (afterCr_) {
        afterCr_ = false;
        // CR NUL and CR LF are the network's two ways of sending one CR;
        // a caller sending 8-bit data means what it sends.
        if ((byte == 0 || byte == '\n') && !On(false, kBinary)) return -1;
      }
      if (byte == '\r') afterCr_ = true;
      return byte;
    case State::Iac:
      state_ = State::Data;
      if (byte == kIac) {
        afterCr_ = false;
        return kIac;  // a doubled 0xFF is one data byte
      }
      if (byte >= kWill) {
        verb_ = byte;
        state_ = State::Option;
      } else if (byte == kSb) {
        state_ = State::Sub;
      }
      return -1;  // NOP, go-ahead, break, data mark and the rest: nothing
    case State::Option:
      state_ = State::Data;
      Negotiate(verb_, byte);
      return -1;
    case State::Sub:
      // A subnegotiation (terminal type, window size ...) is skipped whole,
      // however it is cut into reads; only IAC SE ends it.
      if (byte == kIac) state_ = State::SubIac;
      return -1;
    case State::SubIac:
      state_ = byte == kSe ? State::Data : State::Sub;
      return -1;
  }
  return -1;
}

std::string TelnetProtocol::TakeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

// ---------------------------------------------------------------------------

TelnetLine::TelnetLine(std::shared_ptr<Line> raw, std::shared_ptr<TelnetProtocol> protocol)
    : raw_(std::move(raw)), protocol_(std::move(protocol)) {
  SendReplies();
}

bool TelnetLine::SendReplies() {
  std::string r = protocol_->TakeReplies();
  return r.empty() || raw_->Write(r);
}

// Runs raw bytes through the protocol until a data byte comes out or
// nothing more is waiting; the data byte is kept for Read.
bool TelnetLine::Pull() {
  while (!ready_) {
    int c = raw_->Read();
    if (c < 0) break;
    int d = protocol_->Receive(static_cast<unsigned char>(c));
    if (d >= 0) {
      ready_ = true;
      next_ = d;
    }
  }
  SendReplies();
  return ready_;
}

int TelnetLine::Read() {
  if (!Pull()) return -1;
  ready_ = false;
  return next_;
}

bool TelnetLine::Waiting() { return Pull(); }

bool TelnetLine::Write(std::string_view bytes) { return raw_->Write(TelnetEscape(bytes)); }

bool TelnetLine::CarrierLost() { return raw_->CarrierLost(); }

// What the caller sent is thrown away, but its commands still count: a
// negotiation answer in the purged bytes must not be lost.
void TelnetLine::Purge() {
  ready_ = false;
  for (int i = 0; i < 65536; ++i) {
    int c = raw_->Read();
    if (c < 0) break;
    protocol_->Receive(static_cast<unsigned char>(c));
  }
  SendReplies();
}

int TelnetLine::Fd() { return raw_->Fd(); }

void TelnetLine::Close() { raw_->Close(); }

namespace {}  // namespace

// The program's standard input and output are pipes; the door sits between
// them and the socket. Bytes from the caller go through the protocol (its
// commands answered, not passed on), bytes from the program go out escaped.
// 8-bit data is asked for both ways before the program starts and given
// back afterwards; the program does not wait for the answers, since the
// escaping is the same either way.
int TelnetLine::RunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) {
  const bool hadBinary = protocol_->On(true, kBinary) && protocol_->On(false, kBinary);
  protocol_->SetBinary(true);
  SendReplies();

  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return 127;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return 127;
  }
  // Its standard error goes nowhere, as on every other line: a host may
  // have made the door's own the caller's connection, and what the program
  // says there would reach the caller in the middle of the transfer.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t child = platform::StartProgram(argv, toChild[0], fromChild[1], null);
  if (null >= 0) close(null);
  close(toChild[0]);
  close(fromChild[1]);
  int in = toChild[1], out = fromChild[0];
  if (child < 0) {
    close(in);
    close(out);
    return 127;
  }
  // What the caller sent before the program started and the door has not
  // read yet is the program's.
  std::string toProgram;
  if (ready_) {
    toProgram += static_cast<char>(next_);
    ready_ = false;
  }
  for (int c = raw_->Read(); c >= 0; c = raw_->Read()) {
    int d = protocol_->Receive(static_cast<unsigned char>(c));
    if (d >= 0) toProgram += static_cast<char>(d);
  }
  SendReplies();
  // From the caller, commands are answered and taken out; to the caller,
  // every 0xFF goes out doubled.
  platform::RelayHooks hooks;
  hooks.fromLine = [this](std::string_view bytes, std::string& forProgram, std::string& forLine) {
    for (char c : bytes) {
      int d = protocol_->Receive(static_cast<unsigned char>(c));
      if (d >= 0) forProgram += static_cast<char>(d);
    }
    forLine += protocol_->TakeReplies();
  };
  hooks.fromProgram = [](std::string_view bytes, std::string& forLine) { forLine += TelnetEscape(bytes); };
  const int sock = raw_->Fd();
  platform::RelayResult result = platform::RelayProgram(child, platform::RelayEnds{sock, sock, in, out},
                                                        hooks, stop, std::move(toProgram));
  if (result.lineGone) {
    // The raw line learns of the hang-up by looking once more.
    raw_->Waiting();
  } else if (!hadBinary) {
    protocol_->SetBinary(false);
    SendReplies();
  }
  return result.status;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsNetworkSocket(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (!IsSocket(fd) || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  return addr.ss_family == AF_INET || addr.ss_family == AF_INET6;
}
