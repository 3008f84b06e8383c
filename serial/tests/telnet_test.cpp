// Telnet on the caller's socket and the UTF-8 caller's character set.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "serial/serial.h"
#include "tests/support/harness.h"

namespace {

using namespace std::string_literals;

const std::string IAC = "\xFF";
std::string Cmd(int verb, int option) { return IAC + static_cast<char>(verb) + static_cast<char>(option); }
constexpr int WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::shared_ptr<TelnetLine> Over(const std::shared_ptr<FakeLine>& raw) {
  auto protocol = std::make_shared<TelnetProtocol>();
  protocol->Offer();
  return std::make_shared<TelnetLine>(raw, protocol);
}

std::string ReadAll(Line& line) {
  std::string out;
  for (int c = line.Read(); c >= 0; c = line.Read()) out += static_cast<char>(c);
  return out;
}

TEST(TelnetTest, OffersEchoAndSgaAndAnswersEachRequestOnce) {
  auto raw = std::make_shared<FakeLine>();
  auto line = Over(raw);
  EXPECT_EQ(raw->TakeSent(), Cmd(WILL, ECHO) + Cmd(WILL, SGA));

  // Each request the caller may send, and what the door answers. Requests
  // that do not change a state get no answer at all.
  struct Case {
    std::string in, reply;
  } cases[] = {
      {Cmd(DO, ECHO) + Cmd(DO, SGA), ""},  // the offer accepted: done
      {Cmd(DO, ECHO), ""},                 // said again: no answer
      {Cmd(WILL, SGA), Cmd(DO, SGA)},      // the caller's side may too
      {Cmd(WILL, SGA), ""},                // its repeat is not answered
      {Cmd(WILL, ECHO), Cmd(DONT, ECHO)},  // the terminal must not echo as well
      {Cmd(WILL, NAWS), Cmd(DONT, NAWS)},  // options the door does not use
      {Cmd(DO, TTYPE), Cmd(WONT, TTYPE)},
      {Cmd(WONT, NAWS), ""},               // already off
      {Cmd(DONT, ECHO), Cmd(WONT, ECHO)},  // the caller turns echo off
      {Cmd(DONT, ECHO), ""},
      {Cmd(DO, ECHO), Cmd(WILL, ECHO)},  // and on again
  };
  for (const Case& c : cases) {
    raw->Type(c.in + "k");
    EXPECT_EQ(ReadAll(*line), "k") << Escaped(c.in);
    EXPECT_EQ(raw->TakeSent(), c.reply) << Escaped(c.in);
  }
}

// Two ends that both follow the rules, and one that agrees to everything
// it hears (acknowledgements included): either way the talk comes to an end.
TEST(TelnetTest, NegotiationEndsWithAnyPeer) {
  TelnetProtocol door, peer;
  door.Offer();
  door.SetBinary(true);
  peer.Offer();  // the peer offers to echo too: the door must refuse
  std::string toPeer = door.TakeReplies(), toDoor = peer.TakeReplies();
  int rounds = 0;
  while ((!toPeer.empty() || !toDoor.empty()) && rounds++ < 10) {
    for (char c : toPeer) peer.Receive(static_cast<unsigned char>(c));
    for (char c : toDoor) door.Receive(static_cast<unsigned char>(c));
    toPeer = door.TakeReplies();
    toDoor = peer.TakeReplies();
  }
  EXPECT_LT(rounds, 10);
  // Both ends agree on every option; neither lets the other echo.
  for (int option : {BINARY, ECHO, SGA, NAWS}) {
    EXPECT_EQ(door.On(true, static_cast<unsigned char>(option)),
              peer.On(false, static_cast<unsigned char>(option)))
        << option;
    EXPECT_EQ(door.On(false, static_cast<unsigned char>(option)),
              peer.On(true, static_cast<unsigned char>(option)))
        << option;
  }
  EXPECT_FALSE(door.On(false, ECHO));
  EXPECT_TRUE(door.On(true, SGA));
  EXPECT_TRUE(door.On(true, BINARY));
  EXPECT_TRUE(door.On(false, BINARY));

  TelnetProtocol fresh;
  fresh.Offer();
  fresh.SetBinary(true);
  std::string out = fresh.TakeReplies();
  int exchanges = 0;
  while (!out.empty() && exchanges++ < 10) {
    std::string agree;
    for (size_t i = 0; i + 2 < out.size(); i += 3) {
      int verb = static_cast<unsigned char>(out[i + 1]);
      int answer = verb == WILL ? DO : verb == DO ? WILL : verb == WONT ? DONT : WONT;
      agree += Cmd(answer, static_cast<unsigned char>(out[i + 2]));
    }
    for (char c : agree) fresh.Receive(static_cast<unsigned char>(c));
    out = fresh.TakeReplies();
  }
  EXPECT_LT(exchanges, 10);
  EXPECT_TRUE(fresh.On(true, ECHO));
  EXPECT_TRUE(fresh.On(false, BINARY));
}

// What the caller sends, cut into two reads at every place: the data that
// comes out is the same.
TEST(TelnetTest, CommandsAndLineEndsComeOutWhateverTheReads) {
  struct Case {
    std::string in, data;
  } cases[] = {
      {"a\xFF\xFF"
       "b",
       "a\xFF"
       "b"},                               // doubled 0xFF
      {std::string("x\r\0y", 4), "x\ry"},  // CR NUL
      {"x\r\ny", "x\ry"},                  // CR LF
      {"\r\r\n\n", "\r\r\n"},              // only the LF after a CR
      {"a\xFF\xFA\x18\x00xterm\xFF\xF0"
       "b"s,
       "ab"},                                               // a subnegotiation
      {"\xFF\xFA\x1F\x00\xFF\xFF\x00\x18\xFF\xF0z"s, "z"},  // 0xFF inside one
      {"\xFF\xF1\xFF\xF9q\xFF\xFD\x01r", "qr"},             // NOP, GA, DO ECHO
      {std::string("\xFF\xFF\r\0", 4), "\xFF\r"},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      auto raw = std::make_shared<FakeLine>();
      auto line = Over(raw);
      raw->Type(c.in.substr(0, cut));
      std::string got = ReadAll(*line);
      raw->Type(c.in.substr(cut));
      got += ReadAll(*line);
      EXPECT_EQ(got, c.data) << Escaped(c.in) << " cut at " << cut;
    }
  }
}

TEST(TelnetTest, SendsFFDoubledAndPurgeStillAnswers) {
  auto raw = std::make_shared<FakeLine>();
  auto line = Over(raw);
  raw->TakeSent();
  EXPECT_TRUE(line->Write("\xFF\xFE\xFF"));
  EXPECT_EQ(raw->TakeSent(), "\xFF\xFF\xFE\xFF\xFF");

  raw->Type(Cmd(DO, ECHO));
  ReadAll(*line);
  raw->Type("junk" + Cmd(DONT, ECHO) + "more");
  EXPECT_TRUE(line->Waiting());
  line->Purge();
  EXPECT_FALSE(line->Waiting());
  EXPECT_EQ(raw->TakeSent(), Cmd(WONT, ECHO));
}

TEST(TelnetTest, EightBitCallerSendsCrNulAsItIs) {
  TelnetProtocol p;
  p.SetBinary(true);
  p.TakeReplies();
  for (char c : Cmd(DO, BINARY) + Cmd(WILL, BINARY)) p.Receive(static_cast<unsigned char>(c));
  EXPECT_EQ(p.TakeReplies(), "");
  EXPECT_EQ(p.Receive('\r'), '\r');
  EXPECT_EQ(p.Receive(0), 0);
  EXPECT_EQ(p.Receive('\n'), '\n');
}

TEST(Utf8ReaderTest, CharactersBecomeCp437OrAreDropped) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Jos\xC3\xA9", "Jos\x82"},                // é
      {"\xE2\x95\x94\xE2\x96\x91", "\xC9\xB0"},  // box corner, light shade
      {"a\xE2\x82\xAC"
       "b",
       "ab"},                      // the euro sign has no CP437 form
      {"\xF0\x9F\x98\x80!", "!"},  // nor has an emoji
      {"\x80\xBF"
       "c",
       "c"},  // stray continuation bytes
      {"\xC0\x80\xC1\xBF"
       "d",
       "d"},  // overlong forms
      {"\xED\xA0\x80"
       "e",
       "e"},  // a surrogate
      {"\xC3"
       "f",
       "f"},  // a character cut short
      {"\xE2\x95"
       "\xC3\xB1",
       "\xA4"},  // cut short by the next one: ñ
      {"?", "?"},
  };
  for (const Case& c : cases) {
    Utf8ToCp437Reader r;
    std::string got;
    for (char ch : c.in) {
      int b = r.Feed(static_cast<unsigned char>(ch));
      if (b >= 0) got += static_cast<char>(b);
    }
    EXPECT_EQ(got, c.out) << Escaped(c.in);
  }
}

class Utf8LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerialReset();
    SetLineOpener([this](int, bool, int16_t&) -> std::shared_ptr<Line> { return fake; });
    int16_t irq = 0;
    SerialOpen(1, irq, 0, 0, 0, 3, 0);
  }
  void TearDown() override {
    SetLineOpener({});
    SerialReset();
  }
  std::shared_ptr<FakeLine> fake = std::make_shared<FakeLine>();
};

TEST_F(Utf8LineTest, ScreensGoOutAsUtf8AndKeysComeBackAsCp437) {
  SerialSendText("\xC9\xCD\xBB \x82\xFF");
  EXPECT_EQ(fake->TakeSent(), "\xC9\xCD\xBB \x82\xFF");  // a CP437 caller gets the bytes
  SerialSetUtf8(true);
  SerialSendText("\x1b[1;33m\xC9\xCD\xBB\r\n\x82\xFF");
  EXPECT_EQ(fake->TakeSent(), "\x1b[1;33m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\r\n\xC3\xA9\xC2\xA0");

  // A character split between two reads arrives whole, once.
  fake->Type("Jos\xC3");
  std::string got;
  for (int c = SerialReadChar(); c != 0; c = SerialReadChar()) got += static_cast<char>(c);
  fake->Type("\xA9!");
  for (int c = SerialReadChar(); c != 0; c = SerialReadChar()) got += static_cast<char>(c);
  EXPECT_EQ(got, "Jos\x82!");

  // A probe of the terminal goes out as it is.
  SerialSendRaw("\xC3\xA4");
  EXPECT_EQ(fake->TakeSent(), "\xC3\xA4");
}

// ---------------------------------------------------------------------------
// The socket itself.

std::string ReadFor(int fd, double seconds) {
  std::string got;
  char buf[4096];
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerialReset();
    std::tie(door, caller) = LoopbackTcpPair();
    ASSERT_GE(door, 0);
  }
  void TearDown() override {
    SerialReset();
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  int door = -1, caller = -1;
};

TEST_F(SocketLineTest, TelnetOnTheSocketAndRawWithoutIt) {
  SerialOpenSocket(door, true);
  EXPECT_EQ(ReadFor(caller, 0.2), Cmd(WILL, ECHO) + Cmd(WILL, SGA));
  int keepalive = 0;
  socklen_t size = sizeof keepalive;
  getsockopt(door, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &size);
  EXPECT_EQ(keepalive, 1) << "a vanished caller would never be noticed";
  SerialSendText("\xFF");
  SerialFlush();
  EXPECT_EQ(ReadFor(caller, 0.2), "\xFF\xFF");
  // Reopened (the idle refresh) the connection negotiates nothing again.
  SerialClose();
  SerialOpenSocket(door, true);
  EXPECT_EQ(ReadFor(caller, 0.2), "");

  SerialOpenSocket(door, false);
  SerialSendText("\xFF");
  SerialFlush();
  EXPECT_EQ(ReadFor(caller, 0.2), "\xFF");
  ASSERT_EQ(write(caller, "\xFF\xFB\x01", 3), 3);
  usleep(50000);
  std::string got;
  for (int c = SerialReadChar(); c != 0; c = SerialReadChar()) got += static_cast<char>(c);
  EXPECT_EQ(got, "\xFF\xFB\x01");
}

// The caller closing or resetting the connection is a lost carrier.
TEST_F(SocketLineTest, ClosedOrResetSocketIsCarrierLoss) {
  for (bool reset : {false, true}) {
    SerialOpenSocket(door, true);
    EXPECT_EQ(SerialCarrierLost(), 0);
    if (reset) {
      linger l{1, 0};  // closing with lingering off sends a reset
      setsockopt(caller, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(caller);
    caller = -1;
    usleep(50000);
    SerialReadChar();
    EXPECT_EQ(SerialCarrierLost(), 1) << (reset ? "reset" : "closed");
    SerialReset();
    close(door);
    std::tie(door, caller) = LoopbackTcpPair();
  }
}

TEST_F(SocketLineTest, WhatIsNoSocketIsNoCaller) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(IsSocket(p[0]));
  EXPECT_FALSE(IsSocket(-1));
  EXPECT_TRUE(IsSocket(door));
  SerialOpenSocket(p[0], true);
  EXPECT_EQ(SerialCarrierLost(), 1);
  close(p[0]);
  close(p[1]);
}

// The caller leaves during a transfer: what they sent last still reaches the
// program, which then sees the end of its input, and the door goes on.
TEST_F(SocketLineTest, CallerLeavingEndsTheProgramsInput) {
  namespace fs = std::filesystem;
  fs::path file = fs::temp_directory_path() / ("quillory-relay-" + std::to_string(getpid()) + ".txt");
  SerialOpenSocket(door, true);
  std::thread t([&] {
    usleep(100000);
    std::string bytes = "last\xFF\xFF" + Cmd(DO, BINARY) + "words";
    send(caller, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    close(caller);
    caller = -1;
  });
  auto started = std::chrono::steady_clock::now();
  int status = SerialRunProgram({"sh", "-c", "cat > '" + file.string() + "'"});
  t.join();
  EXPECT_EQ(status, 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5);
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(Escaped(got.str()), Escaped("last\xFFwords"));
  EXPECT_EQ(SerialCarrierLost(), 1);
  fs::remove(file);
}

// Without telnet the program gets the socket itself, blocking as programs
// expect, and the door's line works as before afterwards.
TEST_F(SocketLineTest, RawSocketIsTheProgramsInputAndOutput) {
  SerialOpenSocket(door, false);
  ASSERT_EQ(send(caller, "abc\xFF", 4, MSG_NOSIGNAL), 4);
  shutdown(caller, SHUT_WR);
  EXPECT_EQ(SerialRunProgram({"sh", "-c", "cat; echo done"}), 0);
  EXPECT_EQ(ReadFor(caller, 0.3),
            "abc\xFF"
            "done\n");
  EXPECT_EQ(SerialRunProgram({"quillory-no-such-program"}), 127);
}

// A host may start the door with the connection as its standard error too
// (a socket unit's default): what a transfer program says on its standard
// error must not reach the caller in the middle of the protocol, unescaped.
TEST_F(SocketLineTest, AProgramsStandardErrorNeverReachesTheCaller) {
  SerialOpenSocket(door, true);
  ReadFor(caller, 0.1);
  const int savedErr = dup(STDERR_FILENO);
  ASSERT_GE(savedErr, 0);
  dup2(door, STDERR_FILENO);
  const int status = SerialRunProgram({"sh", "-c", "echo noise >&2; printf data"});
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  EXPECT_EQ(status, 0);
  const std::string got = ReadFor(caller, 0.3);
  EXPECT_EQ(got.find("noise"), std::string::npos) << Escaped(got);
  EXPECT_NE(got.find("data"), std::string::npos) << Escaped(got);
}

// The caller's time runs out during a telnet transfer: the program is
// stopped then, and the line is the door's again.
TEST_F(SocketLineTest, ATransferIsStoppedWhenTheCallersTimeRunsOut) {
  SerialOpenSocket(door, true);
  ReadFor(caller, 0.1);
  const auto started = std::chrono::steady_clock::now();
  auto since = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  EXPECT_EQ(SerialRunProgram({"sh", "-c", "exec sleep 30"}, [&] { return since() >= 0.3; }), 128 + SIGTERM);
  EXPECT_LT(since(), 10.0) << "the program ran on after the caller's time";
  EXPECT_EQ(SerialCarrierLost(), 0);
  SerialSendText("back");
  SerialFlush();
  std::string got = ReadFor(caller, 0.3);
  EXPECT_NE(got.find("back"), std::string::npos) << Escaped(got);
}

// A caller's telnet program with a transfer program behind it: the bytes
// the program writes go out with 0xFF doubled, what comes in has its
// commands answered and taken out. It agrees to 8-bit data both ways and
// notes that it was asked.
struct TelnetCaller {
  int sock;
  std::vector<std::string> argv;
  std::string asked = {};  // the door's negotiation as received
  int status = -1;

  void Run() {
    int toProgram[2], fromProgram[2];
    if (pipe2(toProgram, O_CLOEXEC) != 0 || pipe2(fromProgram, O_CLOEXEC) != 0) return;
    int pid = platform::StartProgram(argv, toProgram[0], fromProgram[1]);
    close(toProgram[0]);
    close(fromProgram[1]);
    int in = toProgram[1], out = fromProgram[0];
    int state = 0, verb = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    while (out >= 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd fds[2] = {{out, POLLIN, 0}, {sock, POLLIN, 0}};
      poll(fds, 2, 100);
      if (fds[0].revents) {
        ssize_t n = read(out, buf, sizeof buf);
        if (n <= 0) {
          close(out);
          out = -1;
        } else {
          std::string escaped = TelnetEscape(std::string_view(buf, static_cast<size_t>(n)));
          Send(escaped);
        }
      }
      if (fds[1].revents) {
        ssize_t n = read(sock, buf, sizeof buf);
        if (n <= 0) break;
        std::string data, reply;
        for (ssize_t i = 0; i < n; ++i) {
          unsigned char c = static_cast<unsigned char>(buf[i]);
          if (state == 0) {
            if (c == 255) {
              state = 1;
            } else {
              data += static_cast<char>(c);
            }
          } else if (state == 1) {
            if (c == 255) {
              data += static_cast<char>(c);
              state = 0;
            } else {
              verb = c;
              state = c >= WILL ? 2 : 0;
            }
          } else {
            asked += Cmd(verb, c);
            if (c == BINARY && (verb == WILL || verb == DO)) reply += Cmd(verb == WILL ? DO : WILL, c);
            state = 0;
          }
        }
        Send(reply);
        for (size_t done = 0; done < data.size();) {
          ssize_t w = write(in, data.data() + done, data.size() - done);
          if (w <= 0) break;
          done += static_cast<size_t>(w);
        }
      }
    }
    close(in);
    if (out >= 0) close(out);
    status = platform::WaitProgram(pid);
  }
  void Send(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t w = send(sock, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }
};

// A Zmodem upload from the caller's side over the telnet socket, with a
// file full of the bytes telnet treats specially.
TEST_F(SocketLineTest, ZmodemUploadOverTelnetArrivesWhole) {
  if (system("command -v rz >/dev/null && command -v sz >/dev/null") != 0) GTEST_SKIP() << "lrzsz missing";
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / ("quillory-relay-" + std::to_string(getpid()));
  fs::create_directories(base / "caller");
  fs::create_directories(base / "door");
  std::string content;
  std::mt19937 rng(7);
  for (int i = 0; i < 60000; ++i) {
    static const std::string pieces[] = {"\xFF", "\xFF\xFF", "\r", "\r\0"s, "\r\n", "\xFF\xFA"};
    if (i % 5 == 0) {
      content += pieces[rng() % 6];
      if (i % 35 == 0) content += std::string(1, '\0');
    } else {
      content += static_cast<char>(rng() & 0xFF);
    }
  }
  std::ofstream(base / "caller" / "pic.grp", std::ios::binary) << content;

  SerialOpenSocket(door, true);
  ReadFor(caller, 0.1);  // the offer; the caller's program takes no notice
  TelnetCaller client{caller, {"sz", "-q", (base / "caller" / "pic.grp").string()}, {}, -1};
  std::thread t([&] { client.Run(); });
  fs::path old = fs::current_path();
  fs::current_path(base / "door");
  int status = SerialRunProgram({"rz", "-q", "-y"});
  fs::current_path(old);
  t.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(client.status, 0);
  std::ifstream got(base / "door" / "pic.grp", std::ios::binary);
  std::stringstream ss;
  ss << got.rdbuf();
  EXPECT_TRUE(ss.str() == content) << "received " << ss.str().size() << " of " << content.size() << " bytes";
  EXPECT_NE(client.asked.find(Cmd(WILL, BINARY)), std::string::npos);
  EXPECT_NE(client.asked.find(Cmd(DO, BINARY)), std::string::npos);
  // Back to text afterwards (the caller's program may have read it already).
  std::string after = client.asked + ReadFor(caller, 0.3);
  EXPECT_NE(after.find(Cmd(WONT, BINARY)), std::string::npos) << Escaped(after);
  EXPECT_NE(after.find(Cmd(DONT, BINARY)), std::string::npos) << Escaped(after);
  fs::remove_all(base);
}

}  // namespace
