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

// A letter typed right after the one before goes out as one byte, and the
// answer still shows in its colours, a backspace's blank in plain ones.
TEST_P(Keys, TypedLettersShowInTheirColours) {
  std::string dat;
  for (int i = 1; i <= 20; ++i) dat += ProfileBytes("M" + std::to_string(i), "MEMBER", i);
  WriteBytes(Path("qly.dat"), dat);
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("5");
  ASSERT_NO_FATAL_FAILURE(Step("Enter Record Number to Start: ", "12\b3"));
  Terminal& t = door.Caller();
  ASSERT_TRUE(door.WaitUntil([&] { return t.Shows("Start: 13"); }, 10)) << t.Dump();
  const auto [row, col] = t.Find("Start: 13");
  for (int c : {col + 7, col + 8}) {
    EXPECT_EQ(t.Fg(row, c), 14) << "column " << c;
    EXPECT_EQ(t.Bg(row, c), 1) << "column " << c;
  }
  EXPECT_EQ(t.Bg(row, col + 9), 0) << "the erased cell";
  EXPECT_NE(t.Transcript().find("\x1b[1;33;44m12\x1b[0m\b \b"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(Step("", "\r"));
  ASSERT_NO_FATAL_FAILURE(Step("ownload Graphic Picture [", "q"));
  EXPECT_TRUE(t.Shows("M13")) << t.Dump();
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  EXPECT_EQ(door.WaitExit(10), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, Keys, ::testing::Values(LineKind::Pty, LineKind::Socket), LineKindName);

}  // namespace
}  // namespace e2e
