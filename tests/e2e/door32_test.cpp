// Today's hosts: DOOR32.SYS, the caller's TCP socket with telnet on it, and
// callers whose terminals speak UTF-8. Every session here is started the
// way such a host starts a door.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

std::string Door32(const std::string& type, const std::string& handle, const std::string& user, int minutes,
                   int node = 1, int emulation = 1) {
  return type + "\r\n" + handle + "\r\n38400\r\nHost BBS 1.0\r\n7\r\n" + user + "\r\n" + user.substr(0, 3) +
         "\r\n30\r\n" + std::to_string(minutes) + "\r\n" + std::to_string(emulation) + "\r\n" +
         std::to_string(node) + "\r\n";
}

class Door32Test : public DoorTest {
 protected:
  void Start(LineKind kind, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"door.cfg"};
    args.insert(args.end(), options.begin(), options.end());
    door.Start(dir, args, {}, kind);
  }
  int MenuCount() { return static_cast<int>(door.Caller().Count("MAIN MENU")); }
  // Quits from the menu; the door ends and leaves DOOR32.SYS as it was.
  void QuitAndCheck(const std::string& door32Sys) {
    door.Type("6");
    EXPECT_EQ(door.WaitExit(10), 0);
    EXPECT_EQ(ReadBytes(Path("DOOR32.SYS")), door32Sys);
    EXPECT_TRUE(door.NothingLeft());
  }
  // The caller as the door registered them in the last-visit file.
  std::string Registered() {
    std::vector<LastSeen> seen = ReadLastSeen(Path("qly.idx"));
    return seen.empty() ? std::string() : seen[0].name;
  }
  // The minutes-left field of the sysop's status line.
  int StatusMinutes() { return std::atoi(door.Sysop().Text(25, 69, 5).c_str()); }
  // The node's line of `quillory --nodes`, as the sysop of a host without
  // a console of its own reads the caller and the minutes left.
  std::string NodesLine(int node) {
    std::string out;
    if (FILE* p = popen((std::string(QUILLORY_BINARY) + " --nodes " + dir).c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p) != nullptr) {
        if (std::atoi(buf) == node && std::string(buf).rfind("Node", 0) != 0) out = buf;
      }
      pclose(p);
    }
    return out;
  }
};

// The files real hosts wrote. Two name a socket handle: the caller is there,
// on a TCP connection with telnet. The third names handle 0 with type 0,
// which is standard input and output here (a pseudo-terminal).
struct FieldCase {
  const char* file;
  LineKind kind;
  int handle;
  const char* user;
  int minutes;
  int node;
};

class Door32Field : public Door32Test, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(Door32Field, StartsOnTheLineTheFileNames) {
  const FieldCase& c = GetParam();
  const std::string file = ReadBytes(std::string(QUILLORY_FIXTURES) + "/dropfiles/DOOR32.SYS/" + c.file);
  WriteDoor32Session(file);
  door.inheritAt = c.handle;
  door.telnet = c.kind == LineKind::Tcp;
  Start(c.kind);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(door.Caller().Shows("Node Number :  " + std::to_string(c.node) + " ")) << door.Caller().Dump();
  if (c.kind == LineKind::Tcp) {
    ASSERT_TRUE(door.WaitForSysop(c.user, 5)) << door.Sysop().Dump();
    EXPECT_LE(StatusMinutes(), c.minutes) << door.Sysop().Dump();
    EXPECT_GE(StatusMinutes(), c.minutes - 1);
  }
  // Every node, with a console or without, names its caller and minutes.
  const std::string listed = NodesLine(c.node);
  EXPECT_NE(listed.find(c.user), std::string::npos) << listed;
  const int listedMinutes = std::atoi(listed.substr(std::min(listed.size(), size_t{37})).c_str());
  EXPECT_TRUE(listedMinutes == c.minutes || listedMinutes == c.minutes - 1) << listed;
  QuitAndCheck(file);
  EXPECT_EQ(Registered(), Padded(c.user, 40));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Door32Field,
    ::testing::Values(FieldCase{"ec2game-door32.sys", LineKind::Tcp, 8, "Mason Green", 90, 0},
                      FieldCase{"esterian-DOOR32.SYS", LineKind::Tcp, 664, "Mason Green", 44, 1},
                      FieldCase{"ghostnet-door32.sys", LineKind::StdioPty, 0, "James Coyle", 58, 1}),
    [](const ::testing::TestParamInfo<FieldCase>& param) {
      std::string name;
      for (const char* p = param.param.file; *p != '-'; ++p) name += *p;
      return name;
    });

// The ways hosts write lines 1 and 2 for a caller on standard input and
// output, on a terminal or a socket pair (a local socket: the host has done
// the network's part, so no telnet).
struct HostCase {
  const char* type;
  const char* handle;
  LineKind kind;
};

class Door32Host : public Door32Test, public ::testing::WithParamInterface<HostCase> {};

TEST_P(Door32Host, CallerOnStandardInputAndOutput) {
  const HostCase& c = GetParam();
  const std::string file = Door32(c.type, c.handle, "Ann Other", 30, 3);
  WriteDoor32Session(file);
  Start(c.kind);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  EXPECT_TRUE(door.Caller().Shows("Node Number :  3 "));
  EXPECT_EQ(door.Caller().Transcript().find('\xFF'), std::string::npos) << "telnet on a local connection";
  // The door learns from the file that the terminal is the caller's; the
  // sysop's console must not have been painted on it before that.
  EXPECT_EQ(door.Caller().Transcript().rfind("\x1b[6n", 0), 0u)
      << "before the door's first query: "
      << ::testing::PrintToString(door.Caller().Transcript().substr(0, 80));
  QuitAndCheck(file);
  EXPECT_EQ(Registered(), Padded("Ann Other", 40));
}

INSTANTIATE_TEST_SUITE_P(Hosts, Door32Host,
                         ::testing::Values(HostCase{"0", "-1", LineKind::StdioPty},
                                           HostCase{"2", "0", LineKind::StdioPty},
                                           HostCase{"0", "-1", LineKind::Socket},
                                           HostCase{"2", "0", LineKind::Socket}),
                         [](const ::testing::TestParamInfo<HostCase>& param) {
                           std::string handle = param.param.handle[0] == '-' ? "None" : param.param.handle;
                           return std::string("Type") + param.param.type + "Handle" + handle +
                                  (param.param.kind == LineKind::Socket ? "SocketPair" : "Pty");
                         });

// Line 2 names a descriptor the host did not pass: the door's own files
// and sockets get such numbers, and none of them is the caller's line; the
// caller is on standard input and output.
TEST_F(Door32Test, HandleTheHostDidNotPassIsNoLine) {
  for (const char* handle : {"3", "5", "7"}) {
    DoorProcess p;
    const std::string file = Door32("2", handle, "Ann Other", 30);
    WriteDoor32Session(file);
    p.Start(dir, {"door.cfg"}, {}, LineKind::StdioPty);
    ASSERT_TRUE(p.WaitForCaller("MAIN MENU", 10)) << "handle " << handle << "\n" << p.Caller().Dump();
    p.Type("6");
    EXPECT_EQ(p.WaitExit(10), 0) << "handle " << handle;
    EXPECT_EQ(ReadBytes(Path("DOOR32.SYS")), file);
  }
}

// A handed-over socket that no caller can be on ends the start through the
// fatal report, before the door has shown or opened anything on it.
struct NoCallerSocketCase {
  const char* name;
  int type;
  bool listen;
};

class Door32NoCallerSocket : public Door32Test, public ::testing::WithParamInterface<NoCallerSocketCase> {};

TEST_P(Door32NoCallerSocket, EndsInTheFatalReport) {
  int s = socket(AF_INET, GetParam().type, 0);
  ASSERT_GE(s, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  if (GetParam().listen) {
    ASSERT_EQ(listen(s, 1), 0);
  }
  door.handOver = s;
  WriteDoor32Session(Door32("2", std::to_string(door.inheritAt), "Ann Other", 30));
  Start(LineKind::StdioPty);
  EXPECT_EQ(door.WaitExit(15), 0);
  close(s);
  EXPECT_NE(ReadBytes(Path("LINTEL.ERR")).find("ERROR #  52  in Line 32 "), std::string::npos)
      << ReadBytes(Path("LINTEL.ERR"));
  EXPECT_FALSE(door.Caller().Shows("MAIN MENU"));
  // Standard output is the local console here: the sysop's notice shows.
  EXPECT_NE(door.Caller().Transcript().find("DOOR32.SYS names no caller's connection!"), std::string::npos);
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Door32NoCallerSocket,
                         ::testing::Values(NoCallerSocketCase{"Listening", SOCK_STREAM, true},
                                           NoCallerSocketCase{"Unconnected", SOCK_STREAM, false},
                                           NoCallerSocketCase{"Udp", SOCK_DGRAM, false}),
                         [](const ::testing::TestParamInfo<NoCallerSocketCase>& param) {
                           return std::string(param.param.name);
                         });

// Minutes left come from line 9; and on a caller's terminal that is the
// door's standard input, the caller's keys are never sysop keys (a Down
// arrow from the sysop would take five of the six minutes).
TEST_F(Door32Test, MinutesFromTheFileAndNoSysopKeysFromTheCaller) {
  WriteDoor32Session(Door32("0", "-1", "Ann Other", 6));
  Start(LineKind::StdioPty);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  for (int i = 0; i < 3; ++i) door.Type("\x1b[B");
  door.WaitUntil([] { return false; }, 1.5);
  EXPECT_FALSE(door.Caller().Shows("Sorry, but your time has expired!")) << door.Caller().Dump();
  QuitAndCheck(Door32("0", "-1", "Ann Other", 6));

  DoorProcess once;
  WriteDoor32Session(Door32("0", "-1", "Ann Other", 1));
  once.Start(dir, {"door.cfg"}, {}, LineKind::StdioPty);
  EXPECT_TRUE(once.WaitForCaller("Sorry, but your time has expired!", 10)) << once.Caller().Dump();
  EXPECT_EQ(once.WaitExit(10), 0);
}

// A telnet caller: the door's options settle at once, Enter works in both
// network forms, commands never reach an answer, and 0xFF from the door's
// screen arrives as one byte.
TEST_F(Door32Test, TelnetCaller) {
  const std::string file = Door32("2", "8", "Tel Net", 30);
  WriteDoor32Session(file, "Quillory\xFFTest BBS");
  door.telnet = true;
  Start(LineKind::Tcp);
  // The caller's program has its own wishes, a subnegotiation cut in two.
  door.SendRaw("\xFF\xFB\x1F\xFF\xFD\x18\xFF\xFA\x1F\x00");
  door.SendRaw(std::string("\x50\x00\x19\xFF\xF0", 5));
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const std::string settled =
      "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFE\x1F\xFF\xFC\x18";  // WILL ECHO, WILL SGA, DONT, WONT
  EXPECT_EQ(door.TelnetCommands(), settled);
  // A CP437 caller keeps CP437: the box comes as its own bytes.
  EXPECT_NE(door.Caller().Transcript().find("\xC9\xCD\xCD"), std::string::npos);
  ExpectGoldenScreen(door.Caller().ScreenDump(MainMenuLayout), MainMenuLayout);

  for (const std::string& enter : {std::string("\r\0", 2), std::string("\r\n")}) {
    int before = MenuCount();
    door.Type(enter);
    EXPECT_TRUE(door.WaitUntil([&] { return MenuCount() == before + 1; }, 5));
    door.WaitUntil([] { return false; }, 0.3);
    EXPECT_EQ(MenuCount(), before + 1) << "one Enter, one new menu";
  }
  // A "6" inside commands is no answer: the door stays.
  door.SendRaw("\xFF\xFD\x36");
  door.SendRaw(std::string("\xFF\xFA\x18\x00\x36\xFF\xF0\xFF\xF1", 9));
  door.WaitUntil([] { return false; }, 0.5);
  EXPECT_FALSE(door.Exited());
  EXPECT_EQ(door.TelnetCommands(), settled + "\xFF\xFC\x36");  // WONT 6, and nothing more

  QuitAndCheck(file);
  EXPECT_NE(door.Caller().Transcript().find("Quillory\xFFTest"), std::string::npos);
  EXPECT_NE(door.RawFromDoor().find("Quillory\xFF\xFFTest"), std::string::npos);
}

TEST_F(Door32Test, RawSocketWhenTheHostDoesTelnet) {
  const std::string file = Door32("2", "8", "Raw Caller", 30);
  WriteDoor32Session(file, "Quillory\xFFTest BBS");
  Start(LineKind::Tcp, {"/RAW"});
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  QuitAndCheck(file);
  EXPECT_EQ(door.Caller().Transcript().find("\xFF\xFB"), std::string::npos);
  EXPECT_NE(door.Caller().Transcript().find("Quillory\xFFTest"), std::string::npos);
}

class Door32HangUp : public Door32Test, public ::testing::WithParamInterface<bool> {};

TEST_P(Door32HangUp, ClosedOrResetSocketEndsTheDoorWithinASecond) {
  WriteDoor32Session(Door32("2", "8", "Tel Net", 30));
  door.telnet = true;
  Start(LineKind::Tcp);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.HangUp(GetParam());
  EXPECT_EQ(door.WaitExit(1.0), 0) << "the door did not end within a second of the hang-up";
  EXPECT_TRUE(door.Sysop().Shows("Carrier lost ...")) << door.Sysop().Dump();
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Ways, Door32HangUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Reset" : "Closed";
                         });

// A UTF-8 caller sees the same screens; what they type comes back as CP437,
// and a character CP437 has no glyph for is not turned into something else.
TEST_F(Door32Test, Utf8Caller) {
  const std::string file = Door32("2", "8", "Uni Code", 30);
  WriteDoor32Session(file, "Quillory\xFFTest BBS");
  door.telnet = true;
  door.Caller().SetUtf8();
  Start(LineKind::Tcp);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  Terminal& t = door.Caller();
  ExpectGoldenScreen(t.ScreenDump(MainMenuLayout), MainMenuLayout);
  EXPECT_EQ(t.Transcript().find('\xC9'), std::string::npos) << "a CP437 byte went to a UTF-8 terminal";

  int before = MenuCount();
  door.Type("\xC3\xA9\xF0\x9F\x98\x80");  // é (not an answer character), an emoji (no CP437 form)
  door.WaitUntil([] { return false; }, 0.5);
  EXPECT_EQ(MenuCount(), before);
  QuitAndCheck(file);
  EXPECT_TRUE(t.Shows("Please wait while Quillory\u00A0Test BBS reloads.")) << t.Dump();
}

// An accented letter in an answer: the door's input takes characters 32 to
// 127 only, so a CP437 caller's é is left out of the answer, and a UTF-8
// caller's é must come to exactly the same, with nothing put in its place;
// nor may a character CP437 lacks turn into anything.
class Door32Accent : public Door32Test, public ::testing::WithParamInterface<bool> {};

TEST_P(Door32Accent, AccentedAnswerIsTakenAsFromACp437Caller) {
  const bool utf8 = GetParam();
  for (const char* f : {"nfile.dat", "aux1.asc", "template.ans", "adult.lst", "pertest.dat"})
    WriteBytes(Path(f), ShippedFile(f));
  WriteDoor32Session(Door32("2", "8", "Zoe Accent", 30));
  door.telnet = true;
  if (utf8) door.Caller().SetUtf8();
  Start(LineKind::Tcp);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("1");
  const std::string alias = Shown(SplitCrLf(ShippedFile("nfile.dat"))[0]);
  ASSERT_TRUE(door.Answer(alias, utf8 ? "Zo\xC3\xA9\xF0\x9F\x98\x80n!" : "Zo\x82n!")) << door.Caller().Dump();
  // What follows the question on its row, up to the end of what was typed.
  auto typed = [&] {
    const auto [row, col] = door.Caller().Find(alias);
    if (row == 0) return std::string();
    std::string rest =
        door.Caller().Row(row).substr(door.Caller().Text(row, 1, col - 1).size() + alias.size());
    return rest.substr(std::min(rest.size(), rest.find_first_not_of(' ')));
  };
  EXPECT_TRUE(door.WaitUntil([&] { return typed().find('!') != std::string::npos; }, 5))
      << door.Caller().Dump();
  EXPECT_EQ(typed(), "Zon!") << door.Caller().Dump();
  door.HangUp();
  EXPECT_EQ(door.WaitExit(5), 0);
}

INSTANTIATE_TEST_SUITE_P(Callers, Door32Accent, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Utf8" : "Cp437";
                         });

// The sysop knows the callers' terminals take UTF-8 even when they answer
// no query.
TEST_F(Door32Test, Utf8ForcedFromTheCommandLine) {
  const std::string file = Door32("2", "8", "Uni Code", 30);
  WriteDoor32Session(file);
  door.telnet = true;
  door.silentCaller = true;
  door.Caller().SetUtf8();
  Start(LineKind::Tcp, {"/UTF8"});
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ExpectGoldenScreen(door.Caller().ScreenDump(MainMenuLayout), MainMenuLayout);
  EXPECT_EQ(door.Caller().Transcript().find("\xC3\xA4"), std::string::npos) << "probed although forced";
  QuitAndCheck(file);
}

// A terminal that answers no query costs the two tries of the ANSI query
// and nothing more.
TEST_F(Door32Test, SilentTerminalCostsNoExtraWait) {
  WriteDoor32Session(Door32("2", "8", "Dumb Term", 30));
  door.telnet = true;
  door.silentCaller = true;
  auto started = std::chrono::steady_clock::now();
  Start(LineKind::Tcp);
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(took, 4.8);
  EXPECT_EQ(door.Caller().Transcript().find("\xC3\xA4"), std::string::npos) << "probed a silent terminal";
  QuitAndCheck(Door32("2", "8", "Dumb Term", 30));
}

}  // namespace
}  // namespace e2e
