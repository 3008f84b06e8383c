// The two real kinds of line: a serial device the door drives itself, and
// the connection a BBS hands over on standard input and output ("/FD").
// Neither may block the door: reads only take what is there, and a write
// that cannot make progress for long counts as a lost caller.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "serial/serial.h"

// ---------------------------------------------------------------------------
// The test line.

int FakeLine::Read() {
  if (incoming.empty()) return -1;
  unsigned char c = static_cast<unsigned char>(incoming.front());
  incoming.pop_front();
  return c;
}

bool FakeLine::Write(std::string_view bytes) {
  if (!carrier) return false;
  ++writes;
  sent.append(bytes);
  if (onWrite) onWrite(*this, bytes);
  return true;
}

namespace {

// How long output may stand still (the caller's XOFF, a full socket) while
// the line is up before the caller is taken to be gone. A caller who pauses
// the screen gets the keyboard limit (the door sets it); a line that really
// is dead must not freeze the door and the sysop's keys for ever.
double sendPatience = 300.0;

// How often a stalled send looks whether the line is still up.
constexpr double kStallCheckSeconds = 0.25;

bool IsHangupErrno(int err) { return err == EPIPE || err == EIO || err == ECONNRESET || err == ENXIO; }

// A line that could not be opened: the caller is not there.
class DeadLine : public Line {
 public:
  int Read() override { return -1; }
  bool Waiting() override { return false; }
  bool Write(std::string_view) override { return false; }
  bool CarrierLost() override { return true; }
  void Purge() override {}
  int Fd() override { return -1; }
  void Close() override {}
  int RunProgram(const std::vector<std::string>&, const platform::StopCheck&) override { return 127; }
};

// What both descriptor-based lines share: a small receive buffer over a
// descriptor that is read only when poll says so, and bounded writes.
class DescriptorLine : public Line {
 public:
  int Read() override {
    if (head_ == tail_) Fill();
    if (head_ == tail_) return -1;
    return buffer_[head_++];
  }

  bool Waiting() override {
    if (head_ == tail_) Fill();
    return head_ != tail_;
  }

  bool Write(std::string_view bytes) override {
    if (lost_ || out_ < 0) return false;
    size_t done = 0;
    double stalledSince = platform::MonotonicSeconds();
    while (done < bytes.size()) {
      ssize_t n = WriteSome(bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        stalledSince = platform::MonotonicSeconds();
        continue;
      }
      int err = errno;
      if (n < 0 && err == EINTR) continue;
      if (n < 0 && err != EAGAIN && err != EWOULDBLOCK) {
        lost_ = true;  // EPIPE, EIO, ECONNRESET: the other end is gone
        return false;
      }
      double left = sendPatience - (platform::MonotonicSeconds() - stalledSince);
      if (left <= 0 || CarrierLost() || SerialEndSignalled()) {
        lost_ = true;
        return false;
      }
      pollfd p{out_, POLLOUT, 0};
      int r = poll(&p, 1, static_cast<int>(std::min(left, kStallCheckSeconds) * 1000) + 1);
      if (r < 0 && errno != EINTR) {
        lost_ = true;
        return false;
      }
      if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        lost_ = true;
        return false;
      }
    }
    return true;
  }

  int Fd() override { return in_; }

  // The program gets the descriptors themselves, blocking as a program
  // expects them (on a pseudo-terminal a relay of them: see RunOnLine); the
  // line's settings and the door's own use of it go back as they were after.
  int RunProgram(const std::vector<std::string>& argv, const platform::StopCheck& stop) override {
    if (lost_ || in_ < 0 || out_ < 0) return 127;
    head_ = tail_ = 0;  // what was read before the program is stale now
    return platform::RunOnLine(argv, in_, out_, stop);
  }

 protected:
  // Writes without blocking for long: -1 with errno EAGAIN when the line
  // takes nothing now.
  virtual ssize_t WriteSome(const char* data, size_t size) = 0;

  void Fill() {
    head_ = tail_ = 0;
    if (lost_ || in_ < 0 || platform::KnownQuiet(in_)) return;
    for (;;) {
      pollfd p{in_, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) platform::NoteQuiet(in_);
      if (r <= 0) return;
      if ((p.revents & POLLIN) == 0) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
        return;
      }
      ssize_t n = read(in_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        tail_ = static_cast<size_t>(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        lost_ = true;  // end of file or a hang-up
      }
      return;
    }
  }

  // Throws away what is waiting on a descriptor that is no terminal.
  void Drain() {
    head_ = tail_ = 0;
    for (int i = 0; i < 64 && !lost_; ++i) {
      Fill();
      if (head_ == tail_) return;
      head_ = tail_ = 0;
    }
  }

  // A pass of the door's waits asks for the carrier several times (its own
  // check, and each read that finds nothing); the line is looked at once
  // for all of them. A look this recent stands.
  bool LookedJustNow() {
    const double now = platform::MonotonicSeconds();
    if (now - lookedAt_ < kLookSeconds) return true;
    lookedAt_ = now;
    return false;
  }

  bool HungUp() {
    if (lost_) return true;
    if (in_ < 0 || LookedJustNow()) return false;
    pollfd p{in_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lost_ = true;
    return lost_;
  }

  int in_ = -1;
  int out_ = -1;
  bool lost_ = false;
  static constexpr double kLookSeconds = 0.001;
  double lookedAt_ = -1;

 private:
  unsigned char buffer_[512];
  size_t head_ = 0, tail_ = 0;
};

// ---------------------------------------------------------------------------
// A serial device (direct mode).

// A device let go of for a reopen: its name and the settings the BBS had
// left on it, which the reopen must keep for the final close (the device
// itself is in the door's settings by then).
struct ReleasedDevice {
  bool held = false;
  std::string device;
  termios settings{};
};
ReleasedDevice released;

class SerialDevice : public DescriptorLine {
 public:
  SerialDevice(int fd, const std::string& device, bool isTerminal, const termios& original)
      : device_(device), isTerminal_(isTerminal), original_(original) {
    in_ = out_ = fd;
    int bits = 0;
    hasModemLines_ = isTerminal_ && ioctl(fd, TIOCMGET, &bits) == 0;
  }
  ~SerialDevice() override { Close(); }

  bool CarrierLost() override {
    if (in_ < 0) return false;
    if (hasModemLines_) {
      if (lost_ || LookedJustNow()) return lost_;
      int bits = 0;
      if (ioctl(in_, TIOCMGET, &bits) == 0) {
        if ((bits & TIOCM_CD) == 0) lost_ = true;
      } else if (IsHangupErrno(errno)) {
        lost_ = true;
      }
      return lost_;
    }
    return HungUp();
  }

  // Carrier detect is read from the modem lines; a drop of it need not
  // wake anyone (a line set to ignore it never hangs up).
  bool HangUpWakes() override { return in_ >= 0 && !hasModemLines_; }

  void Purge() override {
    if (in_ < 0) return;
    if (isTerminal_) tcflush(in_, TCIFLUSH);
    Drain();  // and the bytes already in our own buffer
  }

  void Close() override {
    if (in_ < 0) return;
    if (isTerminal_) {
      // The line goes back as the BBS set it, except that it must not hang
      // up the caller when the last descriptor closes: the door reopens the
      // port while the caller is idle, and the BBS still has the caller.
      termios back = original_;
      back.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
      tcsetattr(in_, TCSADRAIN, &back);
    }
    close(in_);
    in_ = out_ = -1;
  }

  void Release() override {
    if (in_ < 0) return;
    if (isTerminal_) released = ReleasedDevice{true, device_, original_};
    close(in_);
    in_ = out_ = -1;
  }

 protected:
  ssize_t WriteSome(const char* data, size_t size) override { return write(out_, data, size); }

 private:
  std::string device_;
  bool isTerminal_;
  termios original_;
  bool hasModemLines_ = false;
};

speed_t SpeedFor(long speed) {
  switch (speed) {
    case 300:
      return B300;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return B0;  // not a speed a port runs at: keep what it has
  }
}

// The device for port n: the environment's COMn when set (COM1=/dev/ttyUSB0),
// else the n-th standard serial port.
std::string DeviceForPort(int port) {
  std::string name = "COM" + std::to_string(port);
  if (const char* set = std::getenv(name.c_str()); set != nullptr && *set != '\0') return set;
  return "/dev/ttyS" + std::to_string(port > 0 ? port - 1 : 0);
}

// ---------------------------------------------------------------------------
// The BBS's connection on two descriptors ("/FD").

class DescriptorPair : public DescriptorLine {
 public:
  DescriptorPair(int inFd, int outFd) {
    in_ = inFd;
    out_ = outFd;
    struct stat st {};
    isSocket_ = fstat(outFd, &st) == 0 && S_ISSOCK(st.st_mode);
    inTerminal_ = isatty(inFd) != 0;
    outTerminal_ = outFd != inFd && isatty(outFd) != 0;
  }
  ~DescriptorPair() override { Close(); }

  void MakeRaw(bool softwareFlow) {
    if (inTerminal_) platform::TerminalMakeRaw(in_, softwareFlow);
    if (outTerminal_) platform::TerminalMakeRaw(out_, softwareFlow);
  }

  bool CarrierLost() override {
    if (in_ < 0) return false;
    if (lost_) return true;
    if (LookedJustNow()) return false;
    pollfd p{in_, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP))) lost_ = true;
    return lost_;
  }

  void Purge() override {
    if (in_ < 0) return;
    if (inTerminal_) tcflush(in_, TCIFLUSH);
    Drain();
  }

  // The descriptors belong to the BBS: they stay open, only their terminal
  // settings go back.
  void Close() override {
    if (in_ < 0) return;
    if (inTerminal_) platform::TerminalRestore(in_);
    if (outTerminal_) platform::TerminalRestore(out_);
    in_ = out_ = -1;
  }

  // The terminal stays raw; its saved settings stay with the terminal layer
  // and the reopen finds them there.
  void Release() override { in_ = out_ = -1; }

 protected:
  ssize_t WriteSome(const char* data, size_t size) override {
    if (isSocket_) return send(out_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A terminal or pipe shared with the BBS is left blocking; a small piece
    // after poll says there is room never waits long.
    pollfd p{out_, POLLOUT, 0};
    int r = poll(&p, 1, 0);
    if (r < 0) return -1;
    if (r == 0) {
      errno = EAGAIN;
      return -1;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = EPIPE;
      return -1;
    }
    return write(out_, data, size < 256 ? size : 256);
  }

 private:
  bool isSocket_ = false;
  bool inTerminal_ = false;
  bool outTerminal_ = false;
};

}  // namespace

std::shared_ptr<Line> OpenSerialDevice(const std::string& device, int dataBits, int parity, long speed,
                                       int flowControl) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::make_shared<DeadLine>();
  termios original{};
  bool isTerminal = tcgetattr(fd, &original) == 0;
  if (isTerminal && released.held && released.device == device) original = released.settings;
  released.held = false;
  if (isTerminal) {
    termios t = original;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_iflag &=
        ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag |= CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
    if (dataBits >= 5 && dataBits <= 8) {
      t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
      t.c_cflag |= dataBits == 5 ? CS5 : dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
    }
    if (parity == 'N' || parity == 'n') t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    if (parity == 'E' || parity == 'e') t.c_cflag = (t.c_cflag | PARENB) & ~static_cast<tcflag_t>(PARODD);
    if (parity == 'O' || parity == 'o') t.c_cflag |= PARENB | PARODD;
    if (speed_t s = SpeedFor(speed); s != B0) cfsetspeed(&t, s);
    if (flowControl & 1) t.c_iflag |= IXON | IXOFF;
    if (flowControl & 2) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
  }
  return std::make_shared<SerialDevice>(fd, device, isTerminal, original);
}

std::shared_ptr<Line> OpenDescriptorLine(int inFd, int outFd, int flowControl, int16_t& status) {
  status = 0;
  if (fcntl(inFd, F_GETFD) < 0 || fcntl(outFd, F_GETFD) < 0) return std::make_shared<DeadLine>();
  auto line = std::make_shared<DescriptorPair>(inFd, outFd);
  line->MakeRaw((flowControl & 1) != 0);
  status = 6484;
  return line;
}

std::string SerialDeviceName(int port) { return DeviceForPort(port); }

void SerialSetSendPatience(double seconds) { sendPatience = seconds; }

void ForgetReleasedDevice() { released = ReleasedDevice{}; }

double SerialSendPatience() { return sendPatience; }

std::shared_ptr<Line> OpenSocketLine(int fd) {
  if (!IsSocket(fd)) return std::make_shared<DeadLine>();
  // Programs the door starts (the sysop's shell) must not hold the caller's
  // connection open; a transfer program gets it on purpose, as its input
  // and output.
  if (fd > STDERR_FILENO) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  if (IsNetworkSocket(fd)) {
    // A caller whose network vanished sends no close: the system's
    // keepalive probes find the connection failed after about a minute and
    // a half of silence, and that is a lost carrier like any other.
    int on = 1, idle = 60, interval = 10, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  }
  return std::make_shared<DescriptorPair>(fd, fd);
}
