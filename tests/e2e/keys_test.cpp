// The keys of a caller's terminal as the real binary meets them: the
// Backspace key that sends DEL.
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

// The alias typed as "AB", Backspace, "C", DEL (another terminal's
// Backspace), "D" is stored as "AD".
TEST_P(Keys, DelErasesInAnAnswer) {
  StartDoor(GetParam());
  std::vector<std::string> basics(18, "x");
  basics[0] =
      "AB\bC\x7f"
      "D";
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
