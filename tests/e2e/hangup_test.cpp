// A caller who hangs up at any prompt of a whole session: entry with its
// questionnaires, tests and picture menu, Save, the record card with the
// questionnaire viewer, the quick scan, a chat with the sysop, a delete and
// the quit. One run per prompt: the session is played up to that prompt and
// the caller's line is closed there. Each time the door is gone within a
// second with exit code 0, the drop file is written back, "qly.dat" and
// "qly.idx" hold whole records (the old ones, plus the saved profile once it
// was saved), and nothing of the session is left running.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

struct Prompt {
  std::string text;  // what the caller's screen shows when the prompt waits
  std::string keys;  // what the caller (or the sysop) answers
  bool sysop = false;
  // Looked for on the caller's screen rather than in what came after the
  // last prompt (a chat echoes each key on its own).
  bool onScreen = false;
};

std::vector<Prompt> WholeSession() {
  std::vector<Prompt> p;
  for (const auto& [text, keys] :
       ShortEntry(std::vector<std::string>(18, "x"), std::vector<std::string>(10, "a"), 2, "Y"))
    p.push_back({text, keys});
  p.push_back({" File Transfer Protocol :", "A\r"});
  p.push_back({"bort Profile :", "s"});
  // The card of the profile just saved, and its questionnaire answers.
  p.push_back({"Node Number :", "5"});
  p.push_back({"Enter Record Number to Start: ", "1\r"});
  p.push_back({"ownload Graphic Picture [", "v"});
  for (int k = 0; k < 10; ++k) p.push_back({"to Continue", "\r"});
  p.push_back({"ownload Graphic Picture [", "q"});
  p.push_back({"Node Number :", "4"});
  p.push_back({"to Continue", "\r"});
  // The sysop chats; the caller answers.
  p.push_back({"Node Number :", "\x1b[21~", true});
  p.push_back({"Sysop CHAT active at", "hi sysop\r"});
  p.push_back({"hi sysop", "\x1b", true, true});
  p.push_back({"to Continue", "\r"});
  // The menu's screen comes back cell by cell after the chat.
  p.push_back({"Node Number :", "2", false, true});
  p.push_back({"Delete this Profile ", "y"});
  p.push_back({"Your Profile has been Deleted.", "\r"});
  p.push_back({"Node Number :", "6"});
  return p;
}

class HangUpAtEveryPrompt : public DoorTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    for (const char* f :
         {"nfile.dat", "aux1.asc", "template.ans", "adult.lst", "xup.bat", "yup.bat", "zup.bat"})
      WriteBytes(Path(f), ShippedFile(f));
    WriteBytes(Path("pertest.dat"), OneStatementTest());
    WriteSession(DoorSysLines("John Caller", 60));
    WriteBytes(Path("qly.dat"), ProfileBytes("MARY", "MARY OTHER", 1));
    WriteBytes(Path("qly.idx"), LastSeenBytes("Mary Other", 2460000));
  }

  // Waits for the prompt's text after what the last prompt saw.
  bool Reach(const Prompt& p) {
    if (!p.onScreen) return door.WaitForNext(p.text);
    if (!door.WaitForCaller(p.text, 10)) return false;
    door.SkipSeen();
    return true;
  }
};

TEST_P(HangUpAtEveryPrompt, DoorEndsCleanlyWithFilesWhole) {
  const std::vector<Prompt> session = WholeSession();
  const int stop = GetParam();
  ASSERT_LT(stop, static_cast<int>(session.size()));
  const std::string datBefore = ReadBytes(Path("qly.dat"));
  LocalDate started = Today();
  StartDoor(LineKind::Pty);
  for (int i = 0; i < stop; ++i) {
    const Prompt& p = session[i];
    ASSERT_TRUE(Reach(p)) << "prompt " << i << " (\"" << p.text << "\") never came; the door "
                          << door.State();
    if (p.sysop) {
      door.SysopType(p.keys);
    } else {
      door.Type(p.keys);
    }
  }
  ASSERT_TRUE(Reach(session[stop])) << "prompt " << stop << " never came; the caller's line ended with:\n"
                                    << door.Caller().Transcript().substr(
                                           door.Caller().Transcript().size() > 600
                                               ? door.Caller().Transcript().size() - 600
                                               : 0);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(1.0), 0) << "hung up at prompt " << stop << " (\"" << session[stop].text << "\")";

  ExpectDoorSysWrittenBack(60, started);
  std::string dat = ReadBytes(Path("qly.dat"));
  ASSERT_EQ(dat.size() % 766, 0u) << "qly.dat torn";
  EXPECT_EQ(dat.substr(0, 766), datBefore) << "the other member's profile changed";
  // Up to the answer at Save or Abort nothing is written; from then on the
  // caller's profile is there.
  size_t save = 0;
  while (session[save].text != "bort Profile :") ++save;
  EXPECT_EQ(dat.size(), (static_cast<size_t>(stop) <= save ? 1u : 2u) * 766u);
  std::string idx = ReadBytes(Path("qly.idx"));
  EXPECT_EQ(idx.size() % 48, 0u) << "qly.idx torn";
  EXPECT_GE(idx.size(), 48u);
  EXPECT_TRUE(door.NothingLeft());
  // Nothing of a transfer or a pack is left in the door's directory.
  EXPECT_EQ(ReadBytes(Path("qly.$$$")), "");
}

INSTANTIATE_TEST_SUITE_P(Prompts, HangUpAtEveryPrompt,
                         ::testing::Range(0, static_cast<int>(WholeSession().size())));

}  // namespace
}  // namespace e2e
