// Door start-up: the command line, the configuration file, the drop-file
// dispatch and every way the start can end early; the ANSI query.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/internal.h"
#include "serial/serial.h"
#include "tests/support/harness.h"

namespace {

// A DOOR.SYS as a BBS writes it for a remote caller on COM1.
std::string DoorSys(const std::string& com = "COM1:", const std::string& baud = "38400",
                    const std::string& user = "MARY ANNE SMITH") {
  std::vector<std::string> lines = {com,        baud,
                                    "8",        "3",
                                    "38400",    "Y",
                                    "N",        "Y",
                                    "Y",        user,
                                    "Hamburg",  "555-1234",
                                    "555-5678", "SECRET",
                                    "110",      "42",
                                    "12/20/26", "3600",
                                    "60",       "GR",
                                    "24",       "N",
                                    "1,2",      "1",
                                    "12/31/27", "17",
                                    "Z",        "3",
                                    "9",        "0",
                                    "1000",     "01/01/80",
                                    "C:\\BBS",  "C:\\BBS\\GEN",
                                    "Sysop",    "MARY",
                                    "00:00",    "Y",
                                    "Y",        "N",
                                    "7",        "0",
                                    "12/20/26", "09:30",
                                    "09:00",    "10",
                                    "0",        "0",
                                    "0",        "Comment",
                                    "0",        "0"};
  std::string out;
  for (auto& l : lines) out += l + "\r\n";
  return out;
}

class DoorStartTest : public DoorFixture {
 protected:
  void Config(const std::string& dropPath, const std::string& extra = "") {
    WriteFile("DOOR.CFG", dropPath + "\r\nTest BBS  \r\n  Jane\r\nSysop \r\n" + extra);
  }
  // The rows are joined with line ends, so one search can match a message that spans several rows
  // and also prove where its lines break.
  std::string Screen() {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += Row(r) + "\n";
    return all;
  }
};

TEST_F(DoorStartTest, NoConfigurationFileName) {
  Session.CommandLine = "";
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  EXPECT_EQ(Row(20), std::string(19, ' ') + "No Configuration file has been specified!");
  EXPECT_NE(Row(8).find('#'), std::string::npos);
  // The start gave up before it touched the caller's line.
  EXPECT_EQ(line->opens, 0);
  EXPECT_FALSE(Exists("LINTEL.ERR"));
  // The message stays for 54 ticks of the PC timer at 18.2065 a second, about 2.97 seconds.
  EXPECT_NEAR(clock.Elapsed(), 54 / 18.2065, 0.06);
}

TEST_F(DoorStartTest, MissingOrShortConfigurationFileIsAFatalReport) {
  // A file that is not there gives code 53; one that ends after three of its four lines gives 62.
  struct {
    const char* content;  // nullptr: no file
    const char* log;
  } cases[] = {
      {nullptr, "Lintel: ERROR #  53  in Line 11  ON 12-22-2026 AT 10:00:00\r\n"},
      {"DOOR.SYS\r\nTest BBS\r\nJane\r\n", "Lintel: ERROR #  62  in Line 11  ON 12-22-2026 AT 10:00:00\r\n"},
  };
  for (auto& c : cases) {
    // A report left by the previous case must not be there when the whole file is compared.
    std::remove("LINTEL.ERR");
    std::remove("DOOR.CFG");
    // The report holds the time to the second and the clock has run on during the case before, so
    // it is set back for each case.
    clock.Set({2026, 12, 22, 10, 0, 0, 0});
    if (c.content != nullptr) WriteFile("DOOR.CFG", c.content);
    Session.CommandLine = "DOOR.CFG";
    EXPECT_EQ(RunToEnd(DoorStart), 0);
    EXPECT_EQ(ReadFile("LINTEL.ERR"), c.log);
    EXPECT_EQ(line->opens, 0);
  }
}

TEST_F(DoorStartTest, ConfigurationNameThatIsNoFileIsAFatalReportNotAHang) {
  // A FIFO would block the open until someone writes to it; a device such as
  // /dev/zero would never end.
  ASSERT_EQ(mkfifo("DOOR.CFG", 0600), 0);
  // Code 75 rather than 53 shows that the upper-case name did reach the device and was refused for
  // its kind, not reported as missing.
  for (const char* command : {"DOOR.CFG", "/DEV/ZERO"}) {
    std::remove("LINTEL.ERR");
    clock.Set({2026, 12, 22, 10, 0, 0, 0});
    Session.CommandLine = command;
    EXPECT_EQ(RunToEnd(DoorStart), 0) << command;
    EXPECT_EQ(ReadFile("LINTEL.ERR"), "Lintel: ERROR #  75  in Line 11  ON 12-22-2026 AT 10:00:00\r\n")
        << command;
  }
  EXPECT_EQ(line->opens, 0);
}

TEST_F(DoorStartTest, UnknownDropFileName) {
  Config("C:\\BBS\\CALLER.TXT");
  Session.CommandLine = "DOOR.CFG";
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  std::string screen = Screen();
  // The line ends in the text are part of the check: the message has to break into rows at these
  // places.
  EXPECT_NE(screen.find("Configuration error!  You must specify the path to one of the following:\n"
                        "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,\n"
                        "DORINFOx.DEF, SFDOORS.DAT, GTUSER.BBS or TRIBBS.SYS\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(line->opens, 0);
  // A wrong name is explained on the screen only; it is not written up as a fatal error.
  EXPECT_FALSE(Exists("LINTEL.ERR"));
}

TEST_F(DoorStartTest, EveryDropFileNameHasItsReader) {
  // A missing drop file ends in the open test of the reader the name chose:
  // its code is the stage of the report.
  struct {
    const char* path;
    // The number printed after "in Line" in the report. Readers have different stages, so it tells
    // which one was chosen.
    int stage;
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", 50},  {"C:\\WC\\CALLINFO.BBS", 20},   {"C:\\BBS\\DORINFO1.DEF", 40},
      {"C:\\BBS\\DORINFO.DEF", 40},  {"dorinfo3.def", 40},           {"C:\\BBS\\SFDOORS.DAT", 120},
      {"C:\\GT\\GTUSER.BBS", 45},    {"c:\\tribbs\\tribbs.sys", 73}, {"C:\\BBS\\DOOR.SYS", 30},
      {"C:\\BBS\\USERINFO.DAT", 30},  // its DOOR.SYS is read first
  };
  for (auto& c : cases) {
    platform::ConsoleReset();
    std::remove("LINTEL.ERR");
    clock.Set({2026, 12, 22, 10, 0, 0, 0});
    // Only the configuration is written. No drop file exists, so the chosen reader fails at its
    // open.
    Config(c.path);
    Session.CommandLine = "DOOR.CFG";
    EXPECT_EQ(RunToEnd(DoorStart), 0) << c.path;
    // The text stops before the last digit of the seconds, so a report made at any second from 0
    // to 9 matches. NumberText puts a blank before the number, which is why "Line" has none after
    // it.
    std::string report = "Lintel: ERROR #  53  in Line" + NumberText(c.stage) + "  ON 12-22-2026 AT 10:00:0";
    EXPECT_EQ(ReadFile("LINTEL.ERR").substr(0, report.size()), report) << c.path;
    EXPECT_EQ(line->opens, 0);
    EXPECT_EQ(line->sent, "");
  }
}

TEST_F(DoorStartTest, EnvironmentTokensInTheDropFilePath) {
  setenv("PCBDRIVE", "C:", 1);
  setenv("PCBDIR", "\\pcb", 1);
  // A token whose variable is not set has to vanish rather than stay in the path.
  unsetenv("PCBNODE");
  // The first token is in lower case, so names are matched without regard to case. The pieces
  // become "C:", "\pcb", "\", nothing, and "PCBOARD.SYS".
  Config("%pcbdrive%%PCBDIR%\\%PCBNODE%PCBOARD.SYS");
  Session.CommandLine = "DOOR.CFG";
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  EXPECT_EQ(Session.DropFilePath, "C:\\pcb\\PCBOARD.SYS");
  // Stage 50 belongs to the PCBOARD.SYS reader, so the reader was chosen from the name after the
  // tokens were replaced.
  EXPECT_NE(ReadFile("LINTEL.ERR").find("ERROR #  53  in Line 50 "), std::string::npos);
  EXPECT_EQ(Session.BbsName, "Test BBS");
  EXPECT_EQ(Session.SysopName, "Jane Sysop");
  // The environment belongs to the whole test program, so it is cleared again for the tests that
  // follow.
  unsetenv("PCBDRIVE");
  unsetenv("PCBDIR");
}

TEST_F(DoorStartTest, LocalCommandLines) {
  setenv("IRQ", "7", 1);
  struct {
    const char* command;
    // A number or a token counts as the IRQ after "/" or "* ". "%IRQ%" with neither before it is
    // ignored, and "* LOCAL" gives 0 because no number follows.
    int irq, fossil;
  } cases[] = {
      {"CFG.TXT LOCAL", 0, 0},         {"LOCAL", 0, 0},
      {"DOOR.CFG /5 /FD LOCAL", 5, 1}, {"DOOR.CFG /FD LOCAL", 0, 1},
      {"DOOR.CFG /%IRQ% LOCAL", 7, 0}, {"DOOR.CFG * %IRQ% LOCAL", 7, 0},
      {"DOOR.CFG %IRQ% LOCAL", 0, 0},  {"DOOR.CFG * LOCAL", 0, 0},
  };
  for (auto& c : cases) {
    // Without this an IRQ or FOSSIL flag from the previous row could make the next one pass or
    // fail wrongly.
    ResetSession();
    Session.CommandLine = c.command;
    RunNoEnd(DoorStart);
    EXPECT_EQ(Session.PortIrq, c.irq) << c.command;
    EXPECT_EQ(Session.UseFossil, c.fossil) << c.command;
    EXPECT_EQ(Session.LocalMode, 1);
    EXPECT_EQ(Session.UserName, "SysOp");
    EXPECT_EQ(Session.FirstName, "SysOp");
    EXPECT_EQ(Session.MinutesAllowed, 999);
    EXPECT_EQ(Session.BbsName, "Local");
    EXPECT_EQ(Session.IsSysop, 1);
    EXPECT_EQ(Session.LogonTime, "10:00");
    // Minutes since midnight: 10:00 is 10 * 60 = 600.
    EXPECT_EQ(Session.LogonMinute, 600);
    // Month, day and two-digit year without separators, from the fixture's 12-22-2026.
    EXPECT_EQ(Session.LastCallDate, "122226");
    EXPECT_EQ(Session.AnsiOn, -1);
    EXPECT_EQ(Session.DropFileType, 0);
    EXPECT_EQ(Session.CrLf, "\r\n");
    EXPECT_EQ(Session.DoorStartMinute, 600);
  }
  EXPECT_EQ(line->opens, 0);
  EXPECT_FALSE(Exists("LINTEL.ERR"));
  EXPECT_NE(Row(24).find("(LOCAL) SysOp"), std::string::npos);
  unsetenv("IRQ");
}

TEST_F(DoorStartTest, RemoteDoorSysSessionOpensTheLine) {
  WriteFile("DOOR.SYS", DoorSys());
  Config("door.sys");
  Session.CommandLine = "DOOR.CFG /3";
  // A value far from the one expected at the end, so the 300 can only have been set by the start.
  SerialSetSendPatience(1);
  RunNoEnd(DoorStart);
  EXPECT_EQ(Session.DropFileType, 3);
  EXPECT_EQ(Session.LocalMode, 0);
  EXPECT_EQ(Session.PortIrq, 3);
  EXPECT_EQ(Session.FirstName, "MARY");
  EXPECT_EQ(line->opens, 1);
  EXPECT_NE(Row(24).find("3 (38400E) MARY ANNE SMITH"), std::string::npos) << Row(24);
  EXPECT_EQ(line->sent, "");  // the status line is the sysop's alone
  EXPECT_EQ(SerialSendPatience(), 300) << "a caller's paused output is waited for as long as silence";
}

// Linux paths hold "/", and often "LOCAL" or "/FD" once upper-cased; only the
// words after the configuration file name are options.
TEST_F(DoorStartTest, OptionWordsInsideTheConfigurationPathAreNotOptions) {
  // The directories exist in lower case while the command line is in upper case, so the door must
  // also find the file without regard to case.
  std::filesystem::create_directories("usr/local/fdoors");
  WriteFile("DOOR.SYS", DoorSys());
  WriteFile("usr/local/fdoors/door.cfg", "DOOR.SYS\r\nTest BBS\r\nJane\r\nSysop\r\n");
  // In upper case the path contains both "/LOCAL" and "/FD", the second from "/FDOORS". A search
  // of the whole command line would take them for options.
  const std::string path = UpperCase(dir + "/usr/local/fdoors/door.cfg");
  struct {
    std::string command;
    int irq, fossil;
  } cases[] = {{path, 0, 0}, {path + " /5", 5, 0}, {path + " /FD", 0, 1}};
  for (auto& c : cases) {
    ResetSession();
    Session.CommandLine = c.command;
    RunNoEnd(DoorStart);
    // A remote session with the caller's name proves that the "/LOCAL" in the path was not obeyed
    // and that the drop file was really read.
    EXPECT_EQ(Session.LocalMode, 0) << c.command;
    EXPECT_EQ(Session.DropFileType, DropDoorSys) << c.command;
    EXPECT_EQ(Session.UserName, "MARY ANNE SMITH") << c.command;
    EXPECT_EQ(Session.PortIrq, c.irq) << c.command;
    EXPECT_EQ(Session.UseFossil, c.fossil) << c.command;
    // The line is closed so that the next case opens its own.
    SerialClose();
  }
}

TEST_F(DoorStartTest, DoorSysWithLocalSpeedOpensNoLine) {
  // The port makes this session local, not the speed: the same 38400 with COM1: gives a remote
  // one.
  WriteFile("DOOR.SYS", DoorSys("COM0:", "38400", "SYSOP"));
  Config("DOOR.SYS");
  Session.CommandLine = "DOOR.CFG";
  RunNoEnd(DoorStart);
  EXPECT_EQ(Session.LocalMode, 1);
  EXPECT_EQ(line->opens, 0);
  EXPECT_EQ(Session.FirstName, "");  // one word: no first name to split off
}

// With "/FD" the connection on standard input and output is the caller's,
// even when the drop file names no port or a local one, as hosts write them
// for telnet and SSH callers: the session is remote and the line is opened.
TEST_F(DoorStartTest, HandedOverConnectionIsTheCallersLineWhateverTheDropFileSays) {
  // Two port names without a serial port behind them, an empty one, a high port number, and a real
  // port with "LOCAL" as its speed. With "/FD" they all have to end in a remote session.
  struct {
    const char* com;
    const char* baud;
  } cases[] = {
      {"COM0:", "38400"}, {"LOCAL", "38400"}, {"", "38400"}, {"COM16:", "38400"}, {"COM1:", "LOCAL"}};
  for (auto& c : cases) {
    ResetSession();
    // The count is kept by the fixture's line, not by the session, so ResetSession does not clear
    // it.
    line->opens = 0;
    WriteFile("DOOR.SYS", DoorSys(c.com, c.baud));
    Config("DOOR.SYS");
    Session.CommandLine = "DOOR.CFG /FD";
    RunNoEnd(DoorStart);
    EXPECT_EQ(Session.LocalMode, 0) << c.com << " " << c.baud;
    EXPECT_EQ(line->opens, 1) << c.com << " " << c.baud;
    // A byte typed on the fake line must come back through the serial code, which shows that the
    // opened line is really the one in use.
    line->Type("x");
    EXPECT_EQ(SerialReadChar(), 'x') << c.com << " " << c.baud;
    SerialClose();
  }
}

TEST_F(DoorStartTest, UserinfoDatReadsTheDoorSysBesideItFirst) {
  Config("USERINFO.DAT");
  Session.CommandLine = "DOOR.CFG";
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  // 33 characters reach just past the two blanks after the stage, so a longer number that begins
  // with 30 would not match.
  EXPECT_EQ(ReadFile("LINTEL.ERR").substr(0, 33), "Lintel: ERROR #  53  in Line 30  ");
  std::remove("LINTEL.ERR");
  // With DOOR.SYS in place the first reader succeeds, and the report moves on to stage 75, the
  // open of USERINFO.DAT itself.
  WriteFile("DOOR.SYS", DoorSys());
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  EXPECT_EQ(ReadFile("LINTEL.ERR").substr(0, 33), "Lintel: ERROR #  53  in Line 75  ");
  // Reading the neighbour first must not leave its name in the session, though the caller's data
  // from it stays.
  EXPECT_EQ(Session.DropFilePath, "USERINFO.DAT");
  EXPECT_EQ(Session.UserName, "MARY ANNE SMITH");
}

TEST_F(DoorStartTest, FossilThatDoesNotAnswerEndsTheDoor) {
  // The opener hands over a working line but reports status 0. The door has to go by the status,
  // yet it can still use the line to tell the caller why it ends.
  SetLineOpener([this](int, bool, int16_t& status) -> std::shared_ptr<Line> {
    status = 0;
    line->opens++;
    return line;
  });
  WriteFile("DOOR.SYS", DoorSys());
  Config("DOOR.SYS");
  Session.CommandLine = "DOOR.CFG /FD";
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  EXPECT_EQ(Row(10), std::string(24, ' ') + "Fossil driver not initialized!");
  // One form feed and the 30 characters of the message make 31.
  EXPECT_EQ(line->sent.substr(0, 31), "\fFossil driver not initialized!");
  EXPECT_GT(clock.Elapsed(), 4.85);  // the five-second pause before the exit
}

TEST_F(DoorStartTest, OldDosIsRefused) {
  // Version 2.11 is below the 3.x that is needed. Even a local start, which needs no files, is
  // refused.
  SetReportedDosVersion(2, 11);
  Session.CommandLine = "LOCAL";
  EXPECT_EQ(RunToEnd(DoorStart), 0);
  EXPECT_NE(Screen().find("This program requires the use of DOS 3.x and above!!"), std::string::npos);
  EXPECT_NE(Screen().find("Returning you to DOS"), std::string::npos);
}

// DOOR32.SYS: the handle decides which line the caller is on, whatever the
// type on line 1 says.
class Door32StartTest : public DoorStartTest {
 protected:
  void Start(const std::string& type, int handle, const std::string& options = "") {
    WriteFile("DOOR32.SYS", type + "\r\n" + std::to_string(handle) +
                                "\r\n38400\r\nHost 1.0\r\n9\r\nAnn Other\r\nAnnie\r\n20\r\n33\r\n1\r\n2\r\n");
    Config("door32.sys");
    Session.CommandLine = "DOOR.CFG" + options;
    // Start is called repeatedly within one test, so opens are counted afresh for each call.
    line->opens = 0;
    RunNoEnd(DoorStart);
  }
  static std::string Arrived(int fd) {
    char buf[64];
    // A real wait of 20 ms, not one on the fake clock: the bytes pass through the kernel. The
    // receive does not block, so a caller who was sent nothing gives an empty string.
    usleep(20000);
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(Door32StartTest, SocketHandleIsTheCallersLine) {
  auto [door, caller] = LoopbackTcpPair();
  ASSERT_GE(door, 0);
  // A local stream pair is a socket too, but not a TCP one, and that alone must keep the telnet
  // greeting away.
  int unixPair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, unixPair), 0);
  struct {
    const char* type;
    int fd, peer;
    const char* options;
    std::string greeting;  // what the caller's end receives at the start
  } cases[] = {
      {"2", door, caller, "", "\xFF\xFB\x01\xFF\xFB\x03"},  // telnet: WILL ECHO, WILL SGA
      {"0", door, caller, " /RAW", ""},                     // the host does telnet itself
      {"2", unixPair[0], unixPair[1], "", ""},              // a local socket: no telnet
  };
  for (auto& c : cases) {
    SerialReset();
    // Marks the descriptor as one the host passed on, since here the test opened it itself.
    platform::TreatAsHandedOver(c.fd);
    Start(c.type, c.fd, c.options);
    EXPECT_EQ(SerialFd(), c.fd) << c.fd << c.options;
    // The socket is used directly, so the opener for standard input and output must not be asked.
    EXPECT_EQ(line->opens, 0);
    EXPECT_EQ(Session.LocalMode, 0);
    EXPECT_EQ(Session.UserName, "Ann Other");
    // Both sides are escaped so that a failure prints the telnet bytes readably.
    EXPECT_EQ(Escaped(Arrived(c.peer)), Escaped(c.greeting)) << c.fd << c.options;
    SerialReset();
  }
  // The TCP socket serves two cases and so has to outlive SerialReset; the test closes the four
  // ends itself.
  close(door);
  close(caller);
  close(unixPair[0]);
  close(unixPair[1]);
}

TEST_F(Door32StartTest, AnyOtherHandleMeansStandardInputAndOutput) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The pipe counts as handed over, so being no socket is the only reason left to turn it down.
  platform::TreatAsHandedOver(p[0]);
  // No handle, standard input, an open descriptor that is no socket, and a number that is not
  // open.
  for (int handle : {-1, 0, p[0], 9999}) {
    for (const char* type : {"0", "2"}) {
      bool fossil = false;
      // Installed anew on each pass because it refers to that pass's own flag, which shows whether
      // the door asked for a FOSSIL line.
      SetLineOpener([&](int, bool useFossil, int16_t& status) -> std::shared_ptr<Line> {
        fossil = useFossil;
        status = 6484;
        line->opens++;
        return line;
      });
      Start(type, handle);
      EXPECT_EQ(line->opens, 1) << handle << " " << type;
      EXPECT_TRUE(fossil) << handle << " " << type;
      // Served as with "/FD", but a caller's "*" is no FOSSIL artefact here.
      EXPECT_EQ(Session.UseFossil, 0);
      EXPECT_EQ(Session.LocalMode, 0);
    }
  }
  close(p[0]);
  close(p[1]);
}

// Nothing is written back at the end: the file stays as the host wrote it.
TEST_F(Door32StartTest, ExitLeavesTheFileAlone) {
  // Handle -1 puts the caller on the fixture's line, so the exit can run without a socket.
  Start("2", -1);
  std::string before = ReadFile("DOOR32.SYS");
  EXPECT_EQ(RunToEnd([] { DoorExit("Y"); }), 0);
  EXPECT_EQ(ReadFile("DOOR32.SYS"), before);
  EXPECT_EQ(Row(20).find("Error writing"), std::string::npos);
}

using DetectGraphicsTest = DoorFixture;

// A caller's terminal that answers every cursor query from where its
// cursor is: it starts on row 12 at `col`, follows cursor positioning, and
// moves one column per byte (CP437) or per character (UTF-8).
void AnswerQueries(FakeLine& line, bool utf8, int col = 40) {
  // The lambda is mutable and keeps its own col, so the cursor carries on from one write to the
  // next.
  line.onWrite = [utf8, col](FakeLine& l, std::string_view bytes) mutable {
    for (size_t i = 0; i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
        // The sequence runs from the escape up to and including its closing letter. This works
        // because the door sends a sequence whole in one write.
        std::string_view seq = bytes.substr(i, end - i + 1);
        if (seq == "\x1b[6n") l.Type("\x1b[12;" + std::to_string(col) + "R");
        // Only the column is followed: "\x1b[12;78H" sets col to 78. Answers always name row 12,
        // the row the probe is kept on.
        if (seq.back() == 'H') col = std::atoi(std::string(seq.substr(seq.find(';') + 1)).c_str());
        i = end;
      } else if (c >= 0x20 && !(utf8 && (c & 0xC0) == 0x80)) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and do not move the cursor. The
        // probe C3 A4 therefore moves a UTF-8 terminal by one column and a CP437 one by two.
        ++col;
      }
    }
  };
}

TEST_F(DetectGraphicsTest, AnswerSetsAnsiOnAtTheFirstTry) {
  StartFakeRemote();
  // Off at the start, so the -1 checked below can only come from the answer.
  Session.AnsiOn = 0;
  AnswerQueries(*line, false);
  RunNoEnd(DetectGraphics);
  EXPECT_EQ(Session.AnsiOn, -1);
  EXPECT_EQ(line->sent.substr(0, 4), "\x1b[6n");
  EXPECT_LT(clock.Elapsed(), 0.5);
  // The answer has to be read to its end, or the rest would turn up later as the caller's typing.
  EXPECT_TRUE(line->incoming.empty());
}

// The same exchange tells a UTF-8 terminal from a CP437 one: the probe
// character is blanked again and the cursor put back where it was.
TEST_F(DetectGraphicsTest, UnicodeTerminalIsFoundWithoutTrace) {
  struct {
    bool utf8;
    int col;
    // From column 40 the second answer is 41 in UTF-8, so one blank wipes the probe, or 42 in
    // CP437, which needs two. From 79 or 80 the probe is written at 78 and the cursor then returns
    // to the column it came from.
    std::string probe;
  } cases[] = {
      {true, 40, "\x1b[6n\xC3\xA4\x1b[6n\x1b[12;40H \x1b[12;40H"},
      {false, 40, "\x1b[6n\xC3\xA4\x1b[6n\x1b[12;40H  \x1b[12;40H"},
      // At the end of a row the probe goes where two cells are left.
      {false, 80, "\x1b[6n\x1b[12;78H\xC3\xA4\x1b[6n\x1b[12;78H  \x1b[12;80H"},
      {true, 79, "\x1b[6n\x1b[12;78H\xC3\xA4\x1b[6n\x1b[12;78H \x1b[12;79H"},
  };
  for (auto& c : cases) {
    StartFakeRemote();
    SerialSetUtf8(false);
    line->TakeSent();
    AnswerQueries(*line, c.utf8, c.col);
    // The clock runs on through the cases, so only the difference says how long this exchange
    // took.
    double before = clock.Elapsed();
    RunNoEnd(DetectGraphics);
    EXPECT_EQ(SerialUtf8(), c.utf8) << c.col;
    EXPECT_EQ(Escaped(line->sent), Escaped(c.probe)) << c.col;
    EXPECT_LT(clock.Elapsed() - before, 0.5);
    EXPECT_TRUE(line->incoming.empty());
  }
}

TEST_F(DetectGraphicsTest, CommandLineForcesTheCharacterSet) {
  for (bool utf8 : {true, false}) {
    StartFakeRemote();
    // The setting and the terminal's answers are both the opposite of the option, so only the
    // option can bring the expected result.
    SerialSetUtf8(!utf8);
    Session.CommandLine = utf8 ? "DOOR.CFG /UTF8" : "DOOR.CFG /CP437";
    line->TakeSent();
    AnswerQueries(*line, !utf8);  // a terminal that would answer otherwise
    RunNoEnd(DetectGraphics);
    EXPECT_EQ(SerialUtf8(), utf8);
    EXPECT_EQ(line->sent, "\x1b[6n");  // asked for ANSI only
    EXPECT_EQ(Session.AnsiOn, -1);
  }
}

TEST_F(DetectGraphicsTest, SilentTerminalCostsTwoTries) {
  StartFakeRemote();
  Session.AnsiOn = 0;
  line->Type("junk");  // purged before the query
  // The purge matters because bytes typed ahead could otherwise be taken for the start of an
  // answer.
  RunNoEnd(DetectGraphics);
  EXPECT_EQ(Session.AnsiOn, 0);
  EXPECT_EQ(line->sent, "\x1b[6n\x1b[6n");  // no probe of the character set either
  EXPECT_FALSE(SerialUtf8());
  // Both tries together last 72 timer ticks, about 3.95 seconds, and the door then goes on without
  // ANSI.
  EXPECT_NEAR(clock.Elapsed(), 72 / 18.2065, 0.1);
}

TEST_F(DetectGraphicsTest, LocalSessionNeedsNoQuery) {
  StartFakeLocal();
  Session.AnsiOn = 0;
  line->TakeSent();
  RunNoEnd(DetectGraphics);
  // The local console is taken to know ANSI, so nothing is asked and nothing reaches the line.
  EXPECT_EQ(Session.AnsiOn, -1);
  EXPECT_EQ(line->sent, "");
}

TEST_F(DetectGraphicsTest, FlushInputChoosesWhatToDiscard) {
  StartFakeRemote();
  struct {
    // 1 empties what came over the line, 2 the sysop's keys, and 0 both.
    int which;
    bool lineEmpty, keysEmpty;
  } cases[] = {{1, true, false}, {2, false, true}, {0, true, true}};
  for (auto& c : cases) {
    line->Type("abc");
    keyboard.Push("x");
    FlushInput(c.which);
    EXPECT_EQ(line->incoming.empty(), c.lineEmpty) << c.which;
    EXPECT_EQ(keyboard.Pending() == 0, c.keysEmpty) << c.which;
    // What the call rightly left behind is removed, or the next case would start with more input
    // than its own.
    line->incoming.clear();
    FlushKeyboard();
  }
}

}  // namespace
