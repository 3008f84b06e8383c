// The gallery as two callers meet it: one enters a profile and leaves; the
// next finds it with New Profiles Search and in the quick scan, and reads
// its questionnaire answers from the card.
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

class Gallery : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* f : {"nfile.dat", "aux1.asc", "template.ans", "adult.lst"})
      WriteBytes(Path(f), ShippedFile(f));
    WriteBytes(Path("pertest.dat"), OneStatementTest());
  }

  // The caller of the running call answers the next prompt.
  void Step(std::string_view text, std::string_view keys) { DoorTest::Step(*call_, text, keys); }

  // A session of `name` on the pty line, run by `p`.
  void Call(DoorProcess& p, const std::string& name) {
    WriteSession(DoorSysLines(name, 60));
    call_ = &p;
    p.Start(dir, {"door.cfg"}, {}, LineKind::Pty);
  }

  DoorProcess* call_ = nullptr;
};

TEST_F(Gallery, AProfileEnteredByOneCallerIsFoundAndReadByTheNext) {
  const std::vector<std::string> basics = SplitCrLf(ShippedFile("nfile.dat"));
  const std::vector<std::string> answers = {
      "Stardust",         "31", "red", "green", "140", "66", "500", "leo", "sin", "ne", "usa", "16", "pilot",
      "flies old planes", "",   "",    "",      ""};
  Call(door, "John Caller");
  const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (const auto& [text, keys] : ShortEntry(answers, letters, 4, "N"))
    ASSERT_NO_FATAL_FAILURE(Step(text, keys));
  ASSERT_NO_FATAL_FAILURE(Step("bort Profile :", "s"));
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  ASSERT_EQ(door.WaitExit(10), 0);
  ASSERT_EQ(ReadBytes(Path("qly.dat")).size(), 766u);

  // The next caller has never quit the door: every profile is new to them.
  DoorProcess reader;
  Call(reader, "Jane Reader");
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "3"));
  ASSERT_NO_FATAL_FAILURE(Step("ownload Graphic Picture [", ""));
  EXPECT_TRUE(reader.Caller().Shows("STARDUST")) << reader.Caller().Dump();
  EXPECT_TRUE(reader.Caller().Shows("PILOT")) << reader.Caller().Dump();
  EXPECT_TRUE(reader.Caller().Shows("FLIES OLD PLANES")) << reader.Caller().Dump();

  // V: the questionnaire answers, one question a page, then the same card.
  reader.Type("v");
  for (size_t k = 0; k < letters.size(); ++k) {
    std::string upper(1, static_cast<char>(letters[k][0] - 'a' + 'A'));
    ASSERT_NO_FATAL_FAILURE(Step(Shown(basics[18 + 11 * k]), ""));
    ASSERT_NO_FATAL_FAILURE(Step("Answered: " + Padded(upper, 10), ""));
    ASSERT_NO_FATAL_FAILURE(Step("to Continue", "\r"));
  }
  ASSERT_NO_FATAL_FAILURE(Step("ownload Graphic Picture [", "q"));

  // The quick scan lists it on one line.
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "4"));
  ASSERT_NO_FATAL_FAILURE(Step("to Continue", ""));
  EXPECT_TRUE(reader.Caller().Shows("STARDUST")) << reader.Caller().Dump();
  reader.Type("\r");
  ASSERT_NO_FATAL_FAILURE(Step("Node Number :", "6"));
  EXPECT_EQ(reader.WaitExit(10), 0);
}

}  // namespace
}  // namespace e2e
