// SFDOORS.DAT and TRIBBS.SYS: what each line gives the session, and the
// bytes written back at exit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "dropfile/tests/by_table.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/session_dump.h"

namespace {

// Puts the line end after the last line too, so the text built here always closes with one, as the
// files written back are expected to.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// "n=text" sets line n (1-based), growing the file when needed.
std::vector<std::string> Changed(std::vector<std::string> lines, const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    size_t eq = change.find('=');
    size_t n = std::stoul(change.substr(0, eq));
    if (lines.size() < n) lines.resize(n);
    lines[n - 1] = change.substr(eq + 1);
  }
  return lines;
}

const std::vector<std::string> kSfdoors = {
    "17",   "JOHN Q PUBLIC", "SECRET", "JOHN",     "14400",       "2",      "60", "8",   "L9",
    "TRUE", "110",           "5",      "9",        "90",          "51300",  "16", "L17", "L18",
    "L19",  "L20",           "TRUE",   "L22",      "L23",         "3",      "25", "4",   "2048",
    "300",  "1000",          "2000",   "555-0100", "Springfield", "FOSSIL",
};

// All 18 lines of the format, in file order; "L15" is a filler named after its line.
const std::vector<std::string> kTribbs = {
    "1",     "JOHN Q PUBLIC", "SECRET",      "110",      "N",       "Y",
    "60",    "555-0100",      "Springfield", "07/04/76", "3",       "2",
    "14400", "38400",         "L15",         "Y",        "The BBS", "Sam Q Sysop",
};

class SfTribbsTest : public DoorFixture {
 protected:
  // Leaves DropFilePath set, which the writer run later by WrittenBack depends on; call this
  // first.
  void Read(const std::vector<std::string>& lines, const std::string& name, void (*reader)(),
            const std::string& end = "\r\n") {
    WriteFile(name, Joined(lines, end));
    Session.DropFilePath = name;
    RunNoEnd(reader);
  }
  std::string WrittenBack(const std::string& name, void (*writer)()) {
    Session.MinutesLeft = 42;
    RunNoEnd(writer);
    return ReadFile(name);
  }
};

TEST_F(SfTribbsTest, SfdoorsEveryLine) {
  // Set before the read, so that whatever the reader takes from the clock agrees with the golden
  // session on any day.
  clock.Set({2026, 12, 22, 16, 5, 0, 0});
  Read(kSfdoors, "SFDOORS.DAT", ReadFormat<DropSfdoorsDat>);
  ExpectGoldenSession("dropfile/tests/golden/sfdoors-every-line.session");
  EXPECT_EQ(Escaped(WrittenBack("SFDOORS.DAT", WriteFormat<DropSfdoorsDat>)),
            Escaped(Joined(Changed(kSfdoors, {"7=42"}))));
}

TEST_F(SfTribbsTest, SfdoorsEdgeCases) {
  struct {
    std::vector<std::string> changes;  // to kSfdoors
    std::function<void()> check;
    std::vector<std::string> written;  // further changes in the file written back
    // Used for the file fed in and for the one expected back, so the "\n" case also checks that LF
    // line ends survive.
    const char* end;
  } cases[] = {
      {{"15=32700"}, [] { EXPECT_EQ(Session.LogonTime, "9:5"); }, {}, "\r\n"},
      {{"5=0"}, [] { EXPECT_EQ(Session.BaudRate, "LOCAL"); }, {}, "\n"},
      {{"5="}, [] { EXPECT_EQ(Session.BaudRate, "LOCAL"); }, {"5=0"}, "\r\n"},
      {{"10=true"},
       [] {
         EXPECT_EQ(Session.AnsiOn, -1);
         EXPECT_EQ(Session.SfAnsiText, "true");
       },
       {},
       "\r\n"},
      {{"10=FALSE", "21=false"},
       [] {
         EXPECT_EQ(Session.AnsiOn, 0);
         EXPECT_EQ(Session.ColourOn, 0);
         EXPECT_EQ(Session.ErrorCorrecting, 0);
       },
       {"21=FALSE"},
       "\r\n"},
      {{"21=yes"}, [] { EXPECT_EQ(Session.ErrorCorrecting, 0); }, {"21=FALSE"}, "\r\n"},
      {{"1=  17 ", "2=  JOHN  "}, [] { EXPECT_EQ(Session.UserName, "JOHN"); }, {"1=17", "2=JOHN"}, "\r\n"},
  };
  for (auto& c : cases) {
    // The cases share one fixture, so without this a value left by the previous case could satisfy
    // the check.
    ResetSession();
    std::vector<std::string> lines = Changed(kSfdoors, c.changes);
    Read(lines, "SFDOORS.DAT", ReadFormat<DropSfdoorsDat>, c.end);
    c.check();
    // The case's own rewrites go on last, over the changed input and the new minutes: "5=" goes in
    // empty and is expected back as "5=0".
    std::vector<std::string> written = Changed(Changed(lines, {"7=42"}), c.written);
    EXPECT_EQ(Escaped(WrittenBack("SFDOORS.DAT", WriteFormat<DropSfdoorsDat>)),
              Escaped(Joined(written, c.end)))
        << c.changes[0];
  }
}

TEST_F(SfTribbsTest, SfdoorsWithoutAFossilLineIsWrittenBackWithout) {
  std::vector<std::string> lines(kSfdoors.begin(), kSfdoors.begin() + 32);
  Read(lines, "SFDOORS.DAT", ReadFormat<DropSfdoorsDat>);
  EXPECT_EQ(Session.FossilText, "");
  EXPECT_EQ(WrittenBack("SFDOORS.DAT", WriteFormat<DropSfdoorsDat>), Joined(Changed(lines, {"7=42"})));
}

TEST_F(SfTribbsTest, TribbsEveryLine) {
  Read(kTribbs, "TRIBBS.SYS", ReadFormat<DropTribbsSys>);
  ExpectGoldenSession("dropfile/tests/golden/tribbs-every-line.session");
  EXPECT_EQ(Escaped(WrittenBack("TRIBBS.SYS", WriteFormat<DropTribbsSys>)),
            Escaped(Joined(Changed(kTribbs, {"7=42"}))));
}

TEST_F(SfTribbsTest, TribbsEdgeCases) {
  struct {
    std::vector<std::string> changes;  // to kTribbs
    std::function<void()> check;
    std::vector<std::string> written;  // further changes in the file written back
  } cases[] = {
      {{"13=0", "14=0"},
       [] {
         // Both speeds read "0" as LOCAL, and the writer must turn LOCAL back into "0", as no
         // further change is listed.
         EXPECT_EQ(Session.BaudRate, "LOCAL");
         EXPECT_EQ(Session.PortSpeed, "LOCAL");
       },
       {}},
      // Trimmed lines and lines taken as they stand.
      {{"6=Y ", "13=0 ", "16=N", "5= Y "},
       [] {
         EXPECT_EQ(Session.AnsiOn, -1);
         EXPECT_EQ(Session.BaudRate, "0 ");
         EXPECT_EQ(Session.ErrorCorrecting, 0);
         EXPECT_EQ(Session.ExpertMode, "Y");
       },
       {"6=Y", "5=Y"}},
      {{"2= JOHN ", "9=  Springfield  "},
       [] {
         EXPECT_EQ(Session.UserName, " JOHN ");
         // The name keeps its leading blank, so nothing stands before the first space to serve as
         // a first name.
         EXPECT_EQ(Session.FirstName, "");
         EXPECT_EQ(Session.Location, "  Springfield  ");
       },
       {}},
      {{"18=  Sysop  ", "1=5"},
       [] {
         EXPECT_EQ(Session.SysopName, "Sysop");
         // A sysop name of one word leaves the first and last names as they were before the read.
         EXPECT_EQ(Session.SysopFirstName, "Jane");
         EXPECT_EQ(Session.SysopLastName, "Doe");
         EXPECT_EQ(Session.IsSysop, 0);
       },
       {"18=Sysop"}},
  };
  for (auto& c : cases) {
    ResetSession();
    // Set after the reset, which would otherwise clear them, and before the read, so that the
    // one-word sysop case can tell names left alone from names emptied.
    Session.SysopFirstName = "Jane";
    Session.SysopLastName = "Doe";
    std::vector<std::string> lines = Changed(kTribbs, c.changes);
    Read(lines, "TRIBBS.SYS", ReadFormat<DropTribbsSys>);
    c.check();
    std::vector<std::string> written = Changed(Changed(lines, {"7=42"}), c.written);
    EXPECT_EQ(Escaped(WrittenBack("TRIBBS.SYS", WriteFormat<DropTribbsSys>)), Escaped(Joined(written)))
        << c.changes[0];
  }
}

TEST_F(SfTribbsTest, ShortFilesAndMissingFiles) {
  // A two-line file with LF ends, stored under a lower-case name.
  Read({"5", "ANN"}, "tribbs.sys", ReadFormat<DropTribbsSys>, "\n");
  EXPECT_EQ(Session.BaudRate, "");
  EXPECT_EQ(Session.UserName, "ANN");
  // Only the case of the name changes: the writer must find the existing lower-case file, which is
  // the one read back below.
  Session.DropFilePath = "TRIBBS.SYS";
  EXPECT_EQ(WrittenBack("tribbs.sys", WriteFormat<DropTribbsSys>),
            "5\nANN\n\n0\n\nN\n42\n\n\n\n0\n0\n\n\n\nN\n\n\n");

  struct {
    void (*reader)();
    const char* path;
    int code;
  } missing[] = {{ReadFormat<DropSfdoorsDat>, "SFDOORS.DAT", 120},
                 {ReadFormat<DropTribbsSys>, "NONE\\TRIBBS.SYS", 73}};
  // The TRIBBS.SYS case points into a folder that does not exist, because tribbs.sys from the
  // first half is still in the working directory and a bare name would find it.
  for (auto& c : missing) {
    // The report is appended to this file, so an old one would leave the previous case's text at
    // the start, where the check looks.
    std::remove("LINTEL.ERR");
    Session.DropFilePath = c.path;
    EXPECT_EQ(RunToEnd(c.reader), 0);
    // rfind from position 0 can match only at the start, so this tests the prefix and ignores the
    // rest of the report.
    EXPECT_EQ(ReadFile("LINTEL.ERR").rfind("Lintel: ERROR #  53  in Line" + NumberText(c.code), 0), 0u)
        << c.path;
  }
}

}  // namespace
