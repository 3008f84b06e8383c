// What a Linux host and its sysop see of the door: the `--` options of the
// command line, a node and drop file given as arguments, and failures and
// sessions reported to the system log, standard error and the exit code.
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "session/session.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

bool Holds(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += t + "\n";
  return all;
}

class CommandLine : public DoorTest {};

// None of the options that end at once shows the banner or leaves an error
// log; each says what it has to on the stream a script reads.
TEST_F(CommandLine, OptionsThatEndAtOnce) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> out;  // parts of standard output
    std::string err;               // part of standard error ("" = none at all)
  };
  const std::vector<Case> cases = {
      {{"--help"},
       0,
       {"Usage: quillory CONFIG", "MAINT", "/FD", "--node N", "--dropfile PATH", "--exit-status"},
       ""},
      {{"door.cfg", "LOCAL", "--help"}, 0, {"Usage: quillory"}, ""},
      {{"--version"}, 0, {"quillory 1.0.0\n", "Lintel door library 1.0.0\n"}, ""},
      {{"--frobnicate"}, 2, {}, "quillory: unknown option --frobnicate (see --help).\n"},
      {{"door.cfg", "--node"}, 2, {}, "--node needs a node number"},
      {{"door.cfg", "--node=0"}, 2, {}, "--node needs a node number"},
      {{"door.cfg", "--node", "2x"}, 2, {}, "--node needs a node number"},
      {{"door.cfg", "--dropfile="}, 2, {}, "--dropfile needs a drop file's path"},
      {{"door.cfg", "--exit-status=yes"}, 2, {}, "--exit-status takes no value"},
      {{"--help=all"}, 2, {}, "--help takes no value"},
      {{"--check", ".", "--nodes"}, 2, {}, "--check and --nodes are two modes"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    RunResult r = RunQuillory(dir, c.args);
    EXPECT_EQ(r.code, c.code) << shown << r.err;
    for (const std::string& part : c.out) EXPECT_NE(r.out.find(part), std::string::npos) << shown << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << shown << "drew on the screen";
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << shown;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    }
    struct stat st {};
    EXPECT_NE(stat(Path("LINTEL.ERR").c_str(), &st), 0) << shown << "left an error log";
  }
  // The summary is for an 80-column terminal.
  std::string help = RunQuillory(dir, {"--help"}).out;
  for (size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    if (end == std::string::npos) end = help.size();
    EXPECT_LE(end - at, 79u) << help.substr(at, end - at);
  }
}

// One configuration file for every node: the host's own placeholders give
// the node and the drop file's path, whatever line 1 and the environment say.
TEST_F(CommandLine, NodeAndDropFileFromTheHost) {
  struct Case {
    std::string line1;
    std::vector<std::string> args;
    std::string dropDir;  // where the session's DOOR.SYS is
    int node;
  };
  const std::vector<Case> cases = {
      {Path("node%PCBNODE%/DOOR.SYS"), {"--node", "3"}, "node3", 3},
      {Path("node%WCNODEID%/DOOR.SYS"), {"--node=12"}, "node12", 12},
      {Path("missing/DOOR.SYS"), {"--dropfile=" + Path("there/DOOR.SYS")}, "there", 1},
      {Path("missing/DOOR.SYS"), {"--dropfile", Path("node%PCBNODE%/DOOR.SYS"), "--node", "4"}, "node4", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropDir);
    ASSERT_EQ(mkdir(Path(c.dropDir).c_str(), 0755), 0);
    WriteBytes(Path("door.cfg"), JoinCrLf({c.line1, "Quillory Test BBS", "Jane", "Sysop"}));
    WriteBytes(Path(c.dropDir + "/DOOR.SYS"), JoinCrLf(DoorSysLines("John Caller", 60)));
    SyslogCapture log(dir);
    DoorProcess p;
    std::vector<std::string> args = {"door.cfg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    p.Start(dir, args, {{"PCBNODE", "1"}, {"WCNODEID", "1"}}, LineKind::Pty);
    ASSERT_TRUE(p.WaitForCaller("Node Number :", 10)) << p.State() << ReadBytes(Path("LINTEL.ERR"));
    p.Type("6");
    EXPECT_EQ(p.WaitExit(10), 0);
    std::vector<std::string> back = SplitCrLf(ReadBytes(Path(c.dropDir + "/DOOR.SYS")));
    ASSERT_GE(back.size(), 19u);
    EXPECT_EQ(back[3], std::to_string(c.node)) << "the node written back";
    std::vector<std::string> info = log.Texts(LOG_INFO);
    const std::string who = "node " + std::to_string(c.node) + ": John Caller ";
    EXPECT_TRUE(Holds(info, who + "started, ")) << Joined(info);
    EXPECT_TRUE(Holds(info, who + "ended (quit), 0 minutes used")) << Joined(info);
    EXPECT_EQ(info.size(), 2u) << Joined(info);
    EXPECT_TRUE(log.Texts(LOG_ERR).empty());
  }
}

// The caller's terminal hung up before the door ran a single instruction of
// its own (the signal waits for it): the session ends in order as on any
// hang-up, with the drop file written back, not by the signal.
TEST_F(CommandLine, HangUpBeforeTheFirstInstruction) {
  WriteSession(DoorSysLines("John Caller", 60));
  LocalDate started = Today();
  door.hangupBeforeStart = true;
  StartDoor(LineKind::FdTerminal);
  EXPECT_EQ(door.WaitExit(10), 0) << door.State();
  EXPECT_EQ(door.Caller().Count("Node Number :"), 0u);
  ExpectDoorSysWrittenBack(60, started);
  EXPECT_TRUE(door.NothingLeft());
}

// A start that cannot go on (a drop file of no kind the door reads) is a
// failure the host sees as well, not only a message on the local screen.
TEST_F(CommandLine, StartThatCannotGoOnReachesTheHost) {
  WriteBytes(Path("door.cfg"), JoinCrLf({Path("CHAIN.TXT"), "Quillory Test BBS", "Jane", "Sysop"}));
  SyslogCapture log(dir);
  StartDoor(LineKind::Socket, {"--exit-status"});
  EXPECT_EQ(door.WaitExit(10), 1);
  const std::string why = "the drop file " + UpperCase(Path("CHAIN.TXT")) + " is of no kind the door reads";
  EXPECT_EQ(ReadBytes(Path("door-stderr.log")), "quillory: " + why + "\n");
  EXPECT_EQ(log.Texts(LOG_ERR), std::vector<std::string>{why});
  EXPECT_TRUE(door.NothingLeft());
}

struct FailureCase {
  LineKind kind;
  bool exitStatus;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  PrintTo(c.kind, os);
  *os << (c.exitStatus ? " --exit-status" : "");
}

class HostSeesFailure : public DoorTest, public ::testing::WithParamInterface<FailureCase> {};

// A data file that cannot be opened at registration: the fatal report also
// reaches the system log, the host's standard error (not when it is the
// sysop's terminal) and, with --exit-status, the exit code; the caller is
// told before the line goes back.
TEST_P(HostSeesFailure, FatalReportReachesTheHostAndTheCaller) {
  ASSERT_EQ(mkdir(Path("qly.idx").c_str(), 0755), 0);
  WriteSession(DoorSysLines("John Caller", 60));
  SyslogCapture log(dir);
  const mode_t mask = umask(0);
  umask(mask);
  StartDoor(GetParam().kind,
            GetParam().exitStatus ? std::vector<std::string>{"--exit-status"} : std::vector<std::string>{});
  EXPECT_EQ(door.WaitExit(10), GetParam().exitStatus ? 1 : 0);

  const std::string report = "node 1: fatal error 75 (Path/File access error) at stage ";
  std::vector<std::string> errors = log.Texts(LOG_ERR);
  ASSERT_EQ(errors.size(), 1u) << Joined(log.Lines());
  EXPECT_EQ(errors[0].substr(0, report.size()), report);
  std::vector<std::string> info = log.Texts(LOG_INFO);
  EXPECT_TRUE(Holds(info, "node 1: John Caller ended (fatal error), ")) << Joined(info);

  if (GetParam().kind == LineKind::Socket) {
    std::string err = ReadBytes(Path("door-stderr.log"));
    EXPECT_EQ(err.substr(0, 10 + report.size()), "quillory: " + report) << err;
  } else {
    EXPECT_FALSE(door.Sysop().Shows("fatal error 75")) << door.Sysop().Dump();
  }
  EXPECT_NE(door.Caller().Transcript().find(
                "Sorry, the door has a problem. The SysOp has been told. Back to the BBS ..."),
            std::string::npos)
      << door.Caller().Dump();

  // The error log is the nodes' as the data files are: 0660 less the umask.
  struct stat st {};
  ASSERT_EQ(stat(Path("LINTEL.ERR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u & ~mask);
  EXPECT_EQ(ReadBytes(Path("DOOR.SYS")), doorSysWritten);
  EXPECT_TRUE(door.NothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Lines, HostSeesFailure,
                         ::testing::Values(FailureCase{LineKind::Socket, true},
                                           FailureCase{LineKind::Socket, false},
                                           FailureCase{LineKind::Pty, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& p) {
                           return std::string(p.param.kind == LineKind::Socket ? "Handed" : "Serial") +
                                  (p.param.exitStatus ? "WithExitStatus" : "WithoutExitStatus");
                         });

}  // namespace
}  // namespace e2e
