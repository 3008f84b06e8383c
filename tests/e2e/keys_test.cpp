// The keys of a caller's terminal as the real binary meets them: the
// Backspace key that sends DEL, and the arrow and function keys that come
// as escape sequences, at the main menu and at a typed answer.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const char* const kShipped[] = {"nfile.dat",  "aux1.asc",     "pertest.dat",
                                "purity.dat", "template.ans", "adult.lst"};

class Keys : public DoorTest, public ::testing::WithParamInterface<LineKind> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* f : kShipped) WriteBytes(Path(f), ShippedFile(f));
    WriteBytes(Path("pertest.dat"), OneStatementTest());
    std::remove(Path("purity.dat").c_str());
    WriteSession(DoorSysLines("John Caller", 60));
  }
};

// F5 sends ESC [ 1 5 ~, whose "1" would start a profile entry; F1, the
// arrows and Home choose nothing either, and the menu waits on.
TEST_P(Keys, FunctionAndArrowKeysAtTheMenuChooseNothing) {
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("\x1b[15~");
  door.Type("\x1bOP\x1b[A\x1b[1~\x1b[[B");
  door.Type("\x7f");
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  const std::string& seen = door.Caller().Transcript();
  EXPECT_EQ(seen.find("Basic Questions"), std::string::npos) << "a profile entry was started";
  EXPECT_EQ(door.Caller().Count("Node Number :"), 1u) << "the menu was drawn again";
  EXPECT_TRUE(door.NothingLeft());
}

// The alias typed as "AB", Backspace, "C", DEL (another terminal's
// Backspace), F5, "D", Up is stored as "AD".
TEST_P(Keys, DelErasesAndSequencesTypeNothingInAnAnswer) {
  StartDoor(GetParam());
  std::vector<std::string> basics(18, "x");
  basics[0] = "AB\bC\x7f\x1b[15~D\x1b[A";
  for (const auto& [text, keys] : ShortEntry(basics, std::vector<std::string>(10, "a"), 2, "N"))
    ASSERT_NO_FATAL_FAILURE(Step(text, keys));
  ASSERT_NO_FATAL_FAILURE(Step("bort Profile :", "s"));
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  EXPECT_EQ(door.WaitExit(10), 0);
  const std::string dat = ReadBytes(Path("qly.dat"));
  ASSERT_EQ(dat.size(), 766u);
  EXPECT_EQ(dat.substr(0, 30), Padded("AD", 30));
}

INSTANTIATE_TEST_SUITE_P(Lines, Keys, ::testing::Values(LineKind::Pty, LineKind::Socket), LineKindName);

}  // namespace
}  // namespace e2e
