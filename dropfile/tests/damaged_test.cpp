// Damaged drop files: whatever bytes a file holds, a reader either fills the
// session or ends in the fatal report, never in a crash or a hang; and a
// file the door has written back reads and writes back to the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dropfile/dropfile.h"
#include "dropfile/tests/by_table.h"
#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

struct Format {
  const char* name;
  void (*read)();
  void (*write)();  // nullptr: never written back
};

const Format kFormats[] = {
    {"DORINFO1.DEF", ReadFormat<DropDorinfoDef>, WriteFormat<DropDorinfoDef>},
    {"CALLINFO.BBS", ReadFormat<DropCallinfoBbs>, WriteFormat<DropCallinfoBbs>},
    {"SFDOORS.DAT", ReadFormat<DropSfdoorsDat>, WriteFormat<DropSfdoorsDat>},
    {"TRIBBS.SYS", ReadFormat<DropTribbsSys>, WriteFormat<DropTribbsSys>},
    {"GTUSER.BBS", ReadFormat<DropGtuserBbs>, nullptr},
    {"PCBOARD.SYS", ReadFormat<DropPcboardSys>, WriteFormat<DropPcboardSys>},
    {"USERS.SYS", ReadFormat<DropUsersSys>, WriteFormat<DropUsersSys>},
};

// Text-like junk: line ends of every kind, blanks, digits, signs, letters,
// NULs and high bytes, in runs that make short and long lines.
std::string Junk(std::mt19937& random) {
  static const std::string alphabet =
      std::string("\r\n\r\n    0123456789-+.eEAbYyNnLOCALTRUE,;:/\xff\x80", 44) + std::string(1, '\0');
  size_t length = random() % 600;
  std::string junk;
  for (size_t i = 0; i < length; ++i) junk += alphabet[random() % alphabet.size()];
  return junk;
}

class DamagedDropFile : public DoorFixture {
 protected:
  // Runs a reader or writer; true when it returned, false when it ended the
  // program (the fatal report, or a quiet end before any session).
  static bool Returns(void (*body)()) {
    try {
      body();
      return true;
    } catch (const platform::ProgramEnd&) {
      return false;
    }
  }
};

TEST_F(DamagedDropFile, AnyBytesReadOrEndAndWrittenBackFilesAreStable) {
  std::mt19937 random(20261223);
  int written = 0;
  for (int round = 0; round < 60; ++round) {
    for (const Format& f : kFormats) {
      ResetSession();
      platform::ConsoleReset();
      std::string junk = Junk(random);
      WriteFile(f.name, junk);
      // The PCBoard files beside it: a PCBOARD.DAT naming a user file of
      // junk too, so the readers get past them now and then.
      std::string dat;
      for (int n = 1; n <= 78; ++n) dat += (n == 29 ? "USERFILE" : "0") + std::string("\r\n");
      WriteFile("PCBOARD.DAT", dat);
      WriteFile("USERFILE", junk + junk + std::string(800, ' '));
      if (std::string(f.name) == "USERS.SYS") WriteFile("PCBOARD.SYS", std::string(128, '1'));
      Session.DropFilePath = f.name;
      if (!Returns(f.read) || f.write == nullptr) continue;

      Session.MinutesLeft = 42;
      if (!Returns(f.write)) continue;  // a number that does not fit its field
      ++written;
      std::string first = ReadFile(f.name);
      ResetSession();
      Session.DropFilePath = f.name;
      ASSERT_TRUE(Returns(f.read)) << f.name << " written back as " << Escaped(first);
      Session.MinutesLeft = 42;
      ASSERT_TRUE(Returns(f.write)) << f.name;
      EXPECT_EQ(Escaped(ReadFile(f.name)), Escaped(first)) << f.name << " from " << Escaped(junk);
    }
  }
  EXPECT_GT(written, 100) << "too few files got as far as the write-back to show anything";
}

}  // namespace
