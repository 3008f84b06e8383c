#include "serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

// Reads what has arrived on fd within a short time.
std::string ReadSome(int fd, int waitMs = 200) {
  std::string got;
  char buf[1024];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, got.empty() ? waitMs : 20) > 0 && (p.revents & POLLIN)) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void Put(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The caller's side of a pseudo-terminal named to the door as COM1.
class SerialPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerialReset();
    SetLineOpener({});
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave, &t);
    t.c_cflag |= HUPCL;  // as a BBS that wants hang-up on close leaves it
    tcsetattr(slave, TCSANOW, &t);
    setenv("COM1", name, 1);
  }
  void TearDown() override {
    SerialReset();
    unsetenv("COM1");
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void Open() {
    int16_t irq = 0;
    SerialOpen(1, irq, 0, 0, 0, 3, 0);
  }
  // Waits a little for the line's input to arrive.
  static void Settle() {
    for (int i = 0; i < 50 && SerialInputWaiting() == 0; ++i) usleep(2000);
  }

  int master = -1;
  int slave = -1;
};

TEST_F(SerialPtyTest, SendsAndReceivesWithoutBlocking) {
  Open();
  ASSERT_GE(SerialFd(), 0);
  EXPECT_EQ(SerialReadChar(), 0);  // nothing waiting: returns at once
  EXPECT_EQ(SerialInputWaiting(), 0);
  // Sends are gathered until the door waits or flushes, then go in one piece.
  SerialSendText("Hello\r\n");
  SerialSendText("\xC9\xCD");
  EXPECT_EQ(ReadSome(master), "");
  SerialFlush();
  EXPECT_EQ(ReadSome(master), "Hello\r\n\xC9\xCD");  // raw: no CR/LF change, 8 bits
  SerialSendText("waited");
  platform::TheClock().WaitReadable({}, 0.001);
  EXPECT_EQ(ReadSome(master), "waited");
  // A long screen does not wait for the wait: past a few KB it goes out.
  const std::string screenful(10000, 'x');
  SerialSendText(screenful);
  EXPECT_FALSE(ReadSome(master).empty());
  SerialFlush();
  ReadSome(master);
  Put(master, "a\r\xB0");
  Settle();
  EXPECT_NE(SerialInputWaiting(), 0);
  EXPECT_EQ(SerialReadChar(), 'a');
  EXPECT_EQ(SerialReadChar(), '\r');  // no CR-to-LF translation
  EXPECT_EQ(SerialReadChar(), 0xB0);
  EXPECT_EQ(SerialReadChar(), 0);
  Put(master, "junk");
  Settle();
  SerialPurgeInput();
  EXPECT_EQ(SerialReadChar(), 0);
  EXPECT_EQ(SerialCarrierLost(), 0);
}

TEST_F(SerialPtyTest, LineIsRawWithFlowControlAndNeverHangsUp) {
  Open();
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  // Releasing the port (the door does it at every port refresh) leaves the
  // line without hang-up on close, and the caller still there.
  SerialClose();
  tcgetattr(slave, &t);
  EXPECT_FALSE(t.c_cflag & HUPCL);
  Open();
  SerialSendText("again");
  SerialFlush();
  EXPECT_EQ(ReadSome(master), "again");
  EXPECT_EQ(SerialCarrierLost(), 0);
}

// The same for a device the door drives itself.
TEST_F(SerialPtyTest, RefreshKeepsTheLineRawAndTheCloseRestoresIt) {
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ECHO);
  Open();
  SerialRelease();
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG)) << "cooked while the line was let go of";
  Open();
  SerialClose();
  tcgetattr(slave, &t);
  EXPECT_EQ(t.c_lflag, before.c_lflag);
  EXPECT_EQ(t.c_iflag, before.c_iflag);
  EXPECT_EQ(t.c_oflag, before.c_oflag);
}

TEST_F(SerialPtyTest, HangUpRaisesTheEventOnceAndStopsSending) {
  Open();
  int delivered = 0;
  SerialSetCarrierHandler([&] {
    ++delivered;
    // The handler's own goodbye finds the carrier gone: no second delivery
    // from inside it.
    SerialSendText("bye");
    SerialDeliverEvents();
  });
  SerialEnableCarrierEvent(true);
  SerialDeliverEvents();
  EXPECT_EQ(delivered, 0);  // nothing raised yet

  close(slave);  // only the door's descriptor keeps the slave open now
  slave = -1;
  close(master);  // the caller hangs up
  master = -1;
  EXPECT_EQ(SerialReadChar(), 0);
  EXPECT_NE(SerialCarrierLost(), 0);
  SerialDeliverEvents();
  EXPECT_EQ(delivered, 1);
  // Later looks at the same dead line are the same loss, not a new one.
  SerialSendText("more");  // sends nothing and does not fail
  EXPECT_NE(SerialCarrierLost(), 0);
  SerialDeliverEvents();
  EXPECT_EQ(delivered, 1);
}

// A caller who pauses the output with XOFF is waited for while the line is
// up, as long as the door's patience lasts; a hang-up or a request to end
// (a host resetting the node) meanwhile ends the wait at once.
TEST_F(SerialPtyTest, PausedOutputWaitsWhileTheLineIsUp) {
  struct Case {
    const char* name;
    double patience;
    double resumeAfter;  // 0: never
    bool hangUp;
    int signal;  // sent to the door instead of resuming; 0: none
    bool lost;
    double atMost;  // seconds the send may take
  };
  const Case cases[] = {
      {"resumed after 16 seconds", 300, 16.0, false, 0, false, 25},
      {"paused past the patience", 1, 0, false, 0, true, 3},
      {"asked to end while paused", 30, 0.5, false, SIGTERM, true, 3},
      {"hung up while paused", 30, 0.5, true, 0, true, 3},
  };
  const std::string text(1 << 20, 'x');  // far more than the terminal buffers
  for (const Case& c : cases) {
    SerialReset();
    SerialSetSendPatience(c.patience);
    Open();
    Put(master, "\x13");  // XOFF
    usleep(50000);
    std::string got;
    std::thread caller([&] {
      usleep(static_cast<useconds_t>(c.resumeAfter * 1e6));
      if (c.signal != 0) {
        kill(getpid(), c.signal);
        return;
      }
      if (c.hangUp) {
        close(master);
        master = -1;
        return;
      }
      if (c.resumeAfter > 0) Put(master, "\x11");  // XON
      while (got.size() < text.size()) {
        std::string more = ReadSome(master, 500);
        if (more.empty()) break;
        got += more;
      }
    });
    const double start = platform::MonotonicSeconds();
    SerialSendText(text);
    const double took = platform::MonotonicSeconds() - start;
    caller.join();
    EXPECT_EQ(SerialCarrierLost() != 0, c.lost) << c.name;
    EXPECT_LT(took, c.atMost) << c.name;
    if (!c.lost) {
      EXPECT_EQ(got.size(), text.size()) << c.name;
    }
    if (c.hangUp) {
      close(slave);
      char name[256];
      ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
      setenv("COM1", name, 1);
    }
  }
  SerialSetSendPatience(300);
}

TEST_F(SerialPtyTest, EventWaitsWhileDisabled) {
  Open();
  int delivered = 0;
  SerialSetCarrierHandler([&] { ++delivered; });
  close(slave);
  slave = -1;
  close(master);
  master = -1;
  EXPECT_NE(SerialCarrierLost(), 0);
  SerialDeliverEvents();
  EXPECT_EQ(delivered, 0);
  SerialEnableCarrierEvent(true);
  SerialDeliverEvents();
  EXPECT_EQ(delivered, 1);
}

TEST(SerialOpenTest, DeviceThatCannotBeOpenedIsACallerWhoIsNotThere) {
  SerialReset();
  SetLineOpener({});
  setenv("COM3", "/nonexistent/device", 1);
  int16_t irq = 0;
  SerialOpen(3, irq, 0, 0, 0, 3, 0);
  EXPECT_NE(SerialCarrierLost(), 0);
  EXPECT_EQ(SerialReadChar(), 0);
  SerialSendText("nobody hears this");
  EXPECT_EQ(SerialFd(), -1);
  unsetenv("COM3");
  SerialReset();
}

TEST(SerialOpenTest, PortZeroDropsSendsAndNeverLosesCarrier) {
  SerialReset();
  int opened = 0;
  SetLineOpener([&](int, bool, int16_t&) -> std::shared_ptr<Line> {
    ++opened;
    return std::make_shared<FakeLine>();
  });
  int16_t irq = 0;
  SerialOpen(0, irq, 0, 0, 0, 3, 0);
  EXPECT_EQ(opened, 0);
  SerialSendText("dropped");
  EXPECT_EQ(SerialCarrierLost(), 0);
  EXPECT_EQ(SerialReadChar(), 0);
  EXPECT_EQ(SerialFd(), -1);
  SetLineOpener({});
  SerialReset();
}

TEST(SerialOpenTest, DeviceNamesFollowTheEnvironment) {
  unsetenv("COM2");
  EXPECT_EQ(SerialDeviceName(2), "/dev/ttyS1");
  setenv("COM2", "/dev/ttyUSB0", 1);
  EXPECT_EQ(SerialDeviceName(2), "/dev/ttyUSB0");
  unsetenv("COM2");
}

TEST(FakeLineTest, WritesCollectUntilTheCarrierGoes) {
  FakeLine line;
  std::string seen;
  line.onWrite = [&](FakeLine&, std::string_view b) { seen += b; };
  EXPECT_TRUE(line.Write("ab"));
  line.Type("x");
  EXPECT_EQ(line.Read(), 'x');
  EXPECT_EQ(line.Read(), -1);
  line.carrier = false;
  EXPECT_FALSE(line.Write("cd"));
  EXPECT_EQ(line.TakeSent(), "ab");
  EXPECT_EQ(seen, "ab");
  EXPECT_TRUE(line.CarrierLost());
}

// ---------------------------------------------------------------------------
// The BBS's connection on descriptors.

TEST(DescriptorLineTest, SocketConnectionReadsWritesAndSeesTheHangUp) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int16_t status = 0;
  std::shared_ptr<Line> line = OpenDescriptorLine(sv[0], sv[0], 3, status);
  EXPECT_EQ(status, 6484);
  EXPECT_EQ(line->Read(), -1);
  EXPECT_TRUE(line->Write("to caller"));
  EXPECT_EQ(ReadSome(sv[1]), "to caller");
  Put(sv[1], "hi");
  usleep(10000);
  EXPECT_EQ(line->Read(), 'h');
  EXPECT_EQ(line->Read(), 'i');
  EXPECT_FALSE(line->CarrierLost());
  close(sv[1]);  // end of file from the caller
  EXPECT_EQ(line->Read(), -1);
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_FALSE(line->Write("gone"));
  line->Close();
  // The descriptors belong to the BBS: still open.
  EXPECT_GE(fcntl(sv[0], F_GETFD), 0);
  close(sv[0]);
}

TEST(DescriptorLineTest, ClosedDescriptorsGiveNoDriverStatus) {
  int16_t status = 6484;  // what an earlier open left
  std::shared_ptr<Line> line = OpenDescriptorLine(1000, 1001, 3, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(line->CarrierLost());
}

TEST(DescriptorLineTest, WritingToAVanishedPipeDoesNotKillTheDoor) {
  SerialReset();
  SerialInstallSignals();
  int toCaller[2], fromCaller[2];
  ASSERT_EQ(pipe(toCaller), 0);
  ASSERT_EQ(pipe(fromCaller), 0);
  int16_t status = 0;
  SetLineOpener(
      [&](int, bool, int16_t& st) { return OpenDescriptorLine(fromCaller[0], toCaller[1], 3, st); });
  SerialOpen(1, status, 0, 0, 0, 3, 1);
  EXPECT_EQ(status, 6484);
  close(toCaller[0]);  // nobody reads what the door sends
  SerialSendText("into the void");
  SerialFlush();  // SIGPIPE would end the test binary here
  EXPECT_NE(SerialCarrierLost(), 0);
  SetLineOpener({});
  SerialReset();
  close(toCaller[1]);
  close(fromCaller[0]);
  close(fromCaller[1]);
}

// A BBS hands over one terminal as standard input and output: one
// descriptor or two.
class DescriptorTerminalTest : public ::testing::TestWithParam<bool> {};

TEST_P(DescriptorTerminalTest, TerminalConnectionIsRawUntilClosed) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int output = GetParam() ? dup(slave) : slave;
  termios before{};
  tcgetattr(slave, &before);
  int16_t status = 0;
  std::shared_ptr<Line> line = OpenDescriptorLine(slave, output, 3, status);
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
  EXPECT_FALSE(t.c_iflag & ICRNL);
  Put(master, "\r");
  usleep(10000);
  EXPECT_EQ(line->Read(), '\r');
  EXPECT_EQ(ReadSome(master, 50), "");  // not echoed
  // The idle refresh lets go of the line and opens it again: the terminal
  // stays raw in between, and the final close still brings back the
  // settings the BBS left.
  line->Release();
  tcgetattr(slave, &t);
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG)) << "cooked while the line was let go of";
  line = OpenDescriptorLine(slave, output, 3, status);
  line->Close();
  tcgetattr(slave, &t);
  EXPECT_EQ(t.c_lflag, before.c_lflag);
  EXPECT_EQ(t.c_iflag, before.c_iflag);
  EXPECT_EQ(t.c_oflag, before.c_oflag);
  if (output != slave) close(output);
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorTerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "InputAndOutputApart" : "OneDescriptor");
                         });

TEST(DescriptorLineTest, FdModeUsesStandardInputAndOutput) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  SerialReset();
  SetLineOpener({});
  // Test output must not go into the socket: results are checked after
  // fds 0 and 1 are back.
  fflush(stdout);
  int savedIn = dup(0), savedOut = dup(1);
  dup2(sv[0], 0);
  dup2(sv[0], 1);
  int16_t status = 0;
  SerialOpen(1, status, 0, 0, 0, 3, 1);
  SerialSendText("menu");
  SerialClose();
  bool stdinOpen = fcntl(0, F_GETFD) >= 0;
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  EXPECT_EQ(status, 6484);
  EXPECT_TRUE(stdinOpen);
  EXPECT_EQ(ReadSome(sv[1]), "menu");
  SerialReset();
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

namespace {

TEST(SerialSignalTest, HangUpSignalIsACarrierLossAtTheNextSafePoint) {
  SerialReset();
  auto fake = std::make_shared<FakeLine>();
  SetLineOpener([&](int, bool, int16_t&) -> std::shared_ptr<Line> { return fake; });
  int16_t irq = 0;
  SerialOpen(1, irq, 0, 0, 0, 3, 0);
  int delivered = 0;
  SerialSetCarrierHandler([&] { ++delivered; });
  SerialEnableCarrierEvent(true);
  raise(SIGHUP);            // would end the process without the handler
  EXPECT_EQ(delivered, 0);  // never inside the signal
  SerialDeliverEvents();
  EXPECT_EQ(delivered, 1);
  EXPECT_NE(SerialCarrierLost(), 0);
  SerialSendText("nothing");
  EXPECT_EQ(fake->sent, "");
  SetLineOpener({});
  SerialReset();
}

}  // namespace
