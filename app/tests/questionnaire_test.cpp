// The questionnaires and the adult list: who answers questions 11-15 in the
// entry, what the viewer shows to whom, and how the list is matched.
#include <sys/stat.h>

#include <string>

#include "app/entry.h"
#include "app/tests/entry_fixture.h"

namespace {

// Runs the entry, the viewer and the list check in process and compares the bytes sent, the screen
// rows and the files or globals left behind. Tests set the shared globals (Profile, Session,
// FoundFlag) and write files such as "adult.lst" before the run, since the code under test reads
// them from there. Keys come queued up front, from a clock callback that first reads the screen,
// or from a write hook that answers each pause as it is sent.
class Questionnaires : public EntryTest {};

TEST_F(Questionnaires, OnlyACallerOnTheAdultListAnswersQuestionsElevenToFifteen) {
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "not listed");
    // The first pass saves a profile; removing it and emptying the sent bytes makes the counts and
    // Saved() speak for the current pass alone.
    unlink("qly.dat");
    line->sent.clear();
    // Case and trailing blanks are forgiven but a leading blank is not, so " JOHN CALLER" leaves
    // the caller unlisted.
    WriteFile("adult.lst", listed ? "Mary Other\r\njohn caller  \r\n" : "Mary Other\r\n JOHN CALLER\r\n");
    Keys keys;
    keys.questionnaireAsked = listed ? 15 : 10;
    // All fifteen letters are set in both passes, typed in lower case and expected back in upper
    // case: slot 11 holds "K" for a listed caller and ten blanks otherwise.
    for (size_t k = 0; k < 15; ++k) keys.questionnaire[k] = std::string(1, static_cast<char>('a' + k));
    RunEntry(keys);
    EXPECT_EQ(Count(line->sent, "Enter the letter in Brackets"), keys.questionnaireAsked);
    EXPECT_EQ(Count(line->sent, "Adult Questionaire   Question "), listed ? 5 : 0);
    ProfileRecord p = Saved();
    for (size_t k = 0; k < 15; ++k) {
      std::string want = k < 10 || listed ? std::string(1, static_cast<char>('A' + k)) : "";
      EXPECT_EQ(p.Answers[k], Padded(want, 10)) << "slot " << k + 1;
    }
  }
}

TEST_F(Questionnaires, EntryScreenShowsHeaderQuestionChoicesAndPrompt) {
  Keys keys;
  // With only the basics typed, the entry stands waiting at question 1 when the clock callback
  // reads the screen. The callback then sends the rest, without which the run would get no
  // further.
  line->Type(keys.Basics());
  std::vector<std::string> rows;
  std::vector<int> colours;
  clock.At(1, [&] {
    for (int r = 1; r <= 14; ++r) rows.push_back(Row(r));
    for (int r : {1, 2, 3, 14}) colours.push_back(Attr(r, 1));
    line->Type(keys.All().substr(keys.Basics().size()));
  });
  RunNoEnd([] { EnterProfile(); });
  // Stops here if the callback never ran, as the indexing below would go past the end of an empty
  // vector.
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[0], "Cultural Questionaire   Question  1 of 15");
  EXPECT_EQ(rows[1], "Questionnaire 1?");
  EXPECT_EQ(rows[2], " (A) choice 1");
  EXPECT_EQ(rows[11], " (J) choice 1");
  EXPECT_EQ(rows[12], "");
  EXPECT_EQ(rows[13], "Enter the letter in Brackets to All that Apply:");
  EXPECT_EQ(colours, (std::vector<int>{15, 10, 2, 13}));
}

// The viewer over a profile whose slots say which question they belong to
// (11-15 blank: a member who was not on the list).
class Viewer : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    Profile = ProfileRecord{};
    for (size_t k = 0; k < 10; ++k) Profile.Answers[k] = "ANS" + std::to_string(k + 1);
    // A reader presses Enter at every pause; count how many it took.
    line->onWrite = [this](FakeLine& l, std::string_view bytes) {
      // The hook sees one write at a time, so a pause counts only when this text arrives whole
      // within a single write.
      if (bytes.find("to Continue") != std::string_view::npos) {
        ++pauses;
        l.Type("\r");
      }
    };
  }
  int pauses = 0;
};

TEST_F(Viewer, StopsAfterQuestionTenForAReaderNotOnTheList) {
  RunNoEnd([] { ViewQuestionnaires(); });
  EXPECT_EQ(pauses, 10);
  EXPECT_EQ(Count(line->sent, "Answered: "), 10);
  EXPECT_EQ(Count(line->sent, "Adult Questionaire"), 0);
  // Matches the full ten-column field: "ANS10" and five blanks.
  EXPECT_NE(line->sent.find("Answered: " + Padded("ANS10", 10)), std::string::npos);
}

TEST_F(Viewer, ShowsAListedReaderBlankAnswersAndWaitsTwiceAtTheEnd) {
  WriteFile("adult.lst", "JOHN CALLER\r\n");
  std::vector<std::string> rows;
  std::vector<int> colours;
  // Replaces the hook from SetUp, so this one has to count the pauses and press Enter itself.
  line->onWrite = [&](FakeLine& l, std::string_view bytes) {
    if (bytes.find("to Continue") == std::string_view::npos) return;
    ++pauses;
    if (pauses == 6 || pauses == 15) {
      rows.push_back(platform::ConsoleRowText(1));
      rows.push_back(platform::ConsoleRowText(13));
      colours.push_back(Attr(1, 1));
    }
    l.Type("\r");
  };
  RunNoEnd([] { ViewQuestionnaires(); });
  // One pause for each of the fifteen questions and one more at the end; an unlisted reader gets
  // ten and no extra one.
  EXPECT_EQ(pauses, 16);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].substr(0, 21), "General Questionaire ");
  EXPECT_EQ(rows[1].substr(0, 20), "Answered: ANS6      ");
  EXPECT_EQ(rows[2].substr(0, 20), "Adult Questionaire  ");
  EXPECT_EQ(rows[3].substr(0, 20), "Answered:           ");
  EXPECT_EQ(colours, (std::vector<int>{9, 9}));
  // Each answer under its own question.
  for (int k = 1; k <= 10; ++k) {
    // The question mark ends the number, so the search for question 1 cannot stop at question 10.
    std::string q = "Questionnaire " + std::to_string(k) + "?";
    size_t at = line->sent.find(q);
    ASSERT_NE(at, std::string::npos) << q;
    // Searching from the question onwards finds the answer that follows it; the label is ten
    // characters long, hence the + 10 below.
    size_t answered = line->sent.find("Answered: ", at);
    EXPECT_EQ(line->sent.substr(answered + 10, 10), Padded("ANS" + std::to_string(k), 10)) << q;
  }
}

TEST_F(Viewer, ShowsTheMembersAnswersAsTyped) {
  Profile.Answers[0] = "~A~B%^C^";
  std::string first;
  line->onWrite = [&](FakeLine& l, std::string_view bytes) {
    if (bytes.find("to Continue") == std::string_view::npos) return;
    if (++pauses == 1) first = Row(13);
    l.Type("\r");
  };
  RunNoEnd([] { ViewQuestionnaires(); });
  EXPECT_EQ(first, "Answered: ~A~B%^C^");
  EXPECT_EQ(Profile.Answers[0], "~A~B%^C^");
}

TEST_F(Viewer, ShortQuestionFileEndsInTheFatalReport) {
  auto lines = NfileLines();
  // The questions run out while a listed reader is still paging, and the trap turns that fault
  // into a report in LINTEL.ERR.
  lines.resize(180);
  WriteFile("nfile.dat", Lines(lines));
  WriteFile("adult.lst", "JOHN CALLER\r\n");
  EXPECT_EQ(RunToEnd([] { WithApplicationTrap([] { ViewQuestionnaires(); }); }), 0);
  EXPECT_EQ(ReadFile("LINTEL.ERR").substr(0, 22), "Lintel: ERROR #  62  i");
}

TEST_F(Questionnaires, AdultListMatchesWholeNamesWithoutCaseOrTrailingBlanks) {
  // "john smit" and "john smithe" are one letter short and one letter long, so a prefix match in
  // either direction would show up as "T".
  const struct {
    const char* list;  // nullptr = no adult.lst
    const char* caller;
    const char* flag;
  } cases[] = {
      {nullptr, "JOHN SMITH", "F"},
      {"mary\r\njohn smith  \r\n", "JOHN SMITH", "T"},
      {" john smith\r\n", "JOHN SMITH", "F"},
      {"john smit\r\njohn smithe\r\n", "John Smith", "F"},
      {"JOHN SMITH", "john smith", "T"},  // the last line needs no line end
      {"mary\n\njohn\n", "", "T"},        // an empty line matches an empty name
      {"mary\r\n", "", "F"},
      {"", "", "F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list ? c.list : "(no list)") + " / " + c.caller);
    // Without this the case with no list would read the file of an earlier case.
    unlink("adult.lst");
    if (c.list) WriteFile("adult.lst", c.list);
    Session.UserName = c.caller;
    // Cleared so that a "T" or "F" found afterwards was set by this call.
    FoundFlag = "";
    RunNoEnd([] { CheckAdultList(); });
    EXPECT_EQ(FoundFlag, c.flag);
  }
}

TEST_F(Questionnaires, AdultListThatIsADirectoryEndsInTheFatalReport) {
  // A list that exists but cannot be read must fault; it must not pass for a missing list, which
  // just gives "F".
  ASSERT_EQ(mkdir("adult.lst", 0755), 0);
  EXPECT_EQ(RunToEnd([] { WithApplicationTrap([] { CheckAdultList(); }); }), 0);
  EXPECT_EQ(ReadFile("LINTEL.ERR").substr(0, 22), "Lintel: ERROR #  75  i");
}

}  // namespace
