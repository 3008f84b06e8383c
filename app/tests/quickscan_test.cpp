// QuickScan: the page head, one line a profile twelve to a page, the More or
// Quit prompt and the end of the list, run in process on the local screen
// model and the fake line.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/browse.h"
#include "door/door.h"
#include "tests/support/app_harness.h"
#include "tests/support/golden.h"

namespace {

// Runs QuickScan over generated qly.dat files and checks what the caller sees. Member and Members
// build the records, with values derived from the record's number so that a row shows which record
// it came from. At schedules a look at the screen followed by the caller's keys, and must be
// called before Run, which starts the scan and moves the clock through those moments.
ProfileRecord Member(int n) {
  static const char* const hair[] = {"BROWN", "BLACK", "STRAWBERRY", "RED"};
  ProfileRecord p;
  p.Alias = "MEMBER" + std::to_string(n);
  p.UserName = "USER " + std::to_string(n);
  p.Status = n % 2 ? "S" : "LTR";
  p.Location = "A TOWN WITH A NAME LONGER THAN THE COLUMN";
  p.Age = static_cast<int16_t>(20 + n);
  p.Height = static_cast<int16_t>(60 + n);
  p.Hair = hair[n % 4];
  p.Weight = static_cast<int16_t>(100 + n);
  p.PictureFile = "NONE";
  return p;
}

// Numbering starts at 1, so the default `deleted` of 0 marks nothing. A marked record loses only
// its alias and user name; its other fields stay.
std::string Members(int count, int deleted = 0) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    ProfileRecord p = Member(n);
    if (n == deleted) p.Alias = p.UserName = "DELETE";
    out += RecordBytes(p);
  }
  return out;
}

class Scan : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    StartFakeRemote();
  }

  struct Page {
    std::vector<std::string> rows;  // 1-23
    std::string dump;
    // Stays -1 if the snapshot never ran.
    int promptColour = -1;
  };

  // The screen as it stands `seconds` into the run, then the caller types.
  void At(double seconds, Page& page, const std::string& keys) {
    // The page is held by reference and filled during Run, so it must outlive that call. Rows are
    // appended, so each snapshot needs a fresh Page.
    clock.At(seconds, [this, &page, keys] {
      for (int r = 1; r <= 23; ++r) page.rows.push_back(Row(r));
      page.dump = ConsoleScreenDump(23);
      // Row 16, column 2 is the M of "[M]ore".
      page.promptColour = Attr(16, 2);
      line->Type(keys);
    });
  }

  void Run() {
    RunNoEnd([] { WithApplicationTrap(QuickScan); });
    // Back at the menu with "qly.dat" closed.
    EXPECT_THROW(ReadProfile(1), platform::Fault);
  }
};

const std::string Head = QuickScanHeader;
// Over the grey bar, which shows on past the 77 characters of the heads.
const std::string HeadRow = Head + "\xDB\xDB\xDB";

// Profiles 1 to 12 fill rows 4 to 15 and the prompt takes row 16; number 13 starts again on row 4
// of the next page.
TEST_F(Scan, ThirteenProfilesMakeTwoPages) {
  WriteFile("qly.dat", Members(13, 5));
  Page first, second;
  At(1, first, "m");
  At(2, second, "\r");
  Run();
  ASSERT_EQ(first.rows.size(), 23u);
  ExpectGoldenScreen(first.dump, "app/tests/golden/quickscan_page1.txt");
  EXPECT_EQ(first.rows[1], HeadRow);
  EXPECT_EQ(first.rows[2], std::string(80, '\xDF'));
  // The location ends at column 55, where the age begins; nothing of it
  // shows between the numbers.
  EXPECT_EQ(first.rows[3],
            "MEMBER1                       S   A TOWN WITH A NAME LO 21  61  1   BLACK    101");
  // Record 5 is marked deleted, yet it keeps its line and its number.
  EXPECT_EQ(first.rows[7].substr(0, 34), "DELETE                        S   ");
  EXPECT_EQ(first.rows[14].substr(0, 8), "MEMBER12");
  EXPECT_EQ(first.rows[15], "[M]ore or [Q]uit :");
  EXPECT_EQ(first.promptColour, 10);

  EXPECT_EQ(second.rows[1], HeadRow);
  EXPECT_EQ(second.rows[3].substr(0, 8), "MEMBER13");
  // The record number has a sign place in column 64, hence the blank before 13.
  EXPECT_EQ(second.rows[3].substr(63, 3), " 13");
  EXPECT_EQ(second.rows[4], "");
  EXPECT_NE(second.rows[22].find("Press (ENTER) to Continue"), std::string::npos);
}

// A full page asks for more even when no profile is left, so M leads to a page with only the head.
// Rows 4 to 16 must be blank there, with nothing remaining of the first page or its prompt.
TEST_F(Scan, TwelveProfilesAskForMoreThenShowAnEmptyPage) {
  WriteFile("qly.dat", Members(12));
  Page first, second;
  At(1, first, "M");
  At(2, second, "\r");
  Run();
  EXPECT_EQ(first.rows[14].substr(0, 8), "MEMBER12");
  EXPECT_EQ(first.rows[15], "[M]ore or [Q]uit :");
  EXPECT_EQ(second.rows[1], HeadRow);
  for (int r = 4; r <= 16; ++r) EXPECT_EQ(second.rows[static_cast<size_t>(r - 1)], "") << "row " << r;
  EXPECT_NE(second.rows[22].find("Press (ENTER) to Continue"), std::string::npos);
}

TEST_F(Scan, QuitAtThePromptReturnsAtOnce) {
  WriteFile("qly.dat", Members(30));
  // With 30 profiles there is more to show, so the missing MEMBER13 is due to the q alone; leaving
  // this way skips the wait for Enter too.
  line->Type("q");
  Run();
  EXPECT_EQ(line->sent.find("MEMBER13"), std::string::npos);
  EXPECT_EQ(line->sent.find("Press ("), std::string::npos);
}

TEST_F(Scan, ATimedOutPromptCountsAsMore) {
  WriteFile("qly.dat", Members(13));
  Page second;
  // Nothing is typed before second 200, past the 180-second limit, so only the time-out can have
  // turned the page.
  At(200, second, "\r");
  Run();
  EXPECT_GE(clock.Elapsed(), 180);
  EXPECT_EQ(second.rows[3].substr(0, 8), "MEMBER13");
}

TEST_F(Scan, AnEmptyFileShowsTheHeadAndWaitsForEnter) {
  Page page;
  At(1, page, "\r");
  Run();
  EXPECT_EQ(page.rows[1], HeadRow);
  EXPECT_EQ(page.rows[3], "");
  EXPECT_NE(page.rows[22].find("Press (ENTER) to Continue"), std::string::npos);
  EXPECT_EQ(line->sent.find("No Records"), std::string::npos);
}

TEST_F(Scan, TheRecordNumberShowsWholeAndTheFieldsAfterItGiveWay) {
  const struct {
    int32_t record;
    const char* tail;  // the line from column 64 on
  } cases[] = {
      {999, " 999 STRAWBER 101"},        {1000, " 1000 STRAWBE 101"},  {9997, " 9997 STRAWBE 101"},
      {10000, " 10000 STRAWB 101"},      {10009, " 10009 STRAWB 101"}, {99999, " 99999 STRAWB 101"},
      {2147483647, " 2147483647 S 101"},
  };
  ProfileRecord p = Member(2);
  p.Hair = "STRAWBERRY";
  p.Weight = 101;
  Profile = p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    RecordNumber = c.record;
    RunNoEnd([] {
      ClearScreen(0);
      MessageNewLine = 1;
      ShowFieldsAt(QuickScanLine(4));
    });
    EXPECT_EQ(Row(4).substr(0, 8), "MEMBER2 ");
    EXPECT_EQ(Row(4).substr(63), c.tail);
    EXPECT_LE(Row(4).size(), 80u);
  }
  // A weight too wide for the last columns is cut there, not wrapped.
  Profile.Weight = -32768;
  RunNoEnd([] {
    ClearScreen(0);
    ShowFieldsAt(QuickScanLine(4));
  });
  EXPECT_EQ(Row(4).substr(76), "-327");
  EXPECT_EQ(Row(5), "");
}

TEST_F(Scan, AMembersCodeCharactersAreShownAsText) {
  ProfileRecord p = Member(1);
  p.Alias = "%~BLINK~ ^X^";
  p.Location = "{TOWN} 50%";
  WriteFile("qly.dat", RecordBytes(p));
  Page page;
  At(1, page, "\r");
  Run();
  EXPECT_EQ(page.rows[3].substr(0, 44), "%~BLINK~ ^X^                  S   {TOWN} 50%") << page.rows[3];
  EXPECT_EQ(Attr(4, 2), 12);
  // Nothing blinks before the blinking ENTER of the last pause.
  const std::string list = line->sent.substr(0, line->sent.find(" Press ("));
  EXPECT_FALSE(std::regex_search(list, std::regex("\x1b\\[5;3[0-7];4[0-7]m"))) << "blinks";
}

// One line a profile in the columns the ANSI screen shows, in blanks, twelve
// a page under the column heads; no escape sequence, nothing past column 79.
TEST_F(Scan, ACallerWithoutAnsiGetsOneLineAProfileTwelveAPage) {
  Session.AnsiOn = 0;
  Session.ColourOn = 0;
  WriteFile("qly.dat", Members(13));
  line->Type("m\r");
  Run();
  const std::string sent = line->sent;
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << Escaped(sent);
  std::vector<std::string> pages;
  for (size_t at = sent.find('\f'); at != std::string::npos;) {
    size_t next = sent.find('\f', at + 1);
    pages.push_back(sent.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  ASSERT_EQ(pages.size(), 2u) << Escaped(sent);
  auto lines = [](const std::string& page) {
    std::vector<std::string> out;
    for (size_t at = 0;;) {
      size_t end = page.find("\r\n", at);
      out.push_back(page.substr(at, end - at));
      if (end == std::string::npos) return out;
      at = end + 2;
    }
  };
  std::vector<std::string> first = lines(pages[0]), second = lines(pages[1]);
  // The heads, twelve profiles, the prompt and its answer's line end.
  ASSERT_EQ(first.size(), 15u) << Escaped(pages[0]);
  EXPECT_EQ(first[0], Head);
  EXPECT_EQ(first[1], "MEMBER1                       S   A TOWN WITH A NAME LO 21  61  1   BLACK   101");
  EXPECT_EQ(first[12], "MEMBER12                      LTR A TOWN WITH A NAME LO 32  72  12  BROWN   112");
  EXPECT_EQ(first[13], "[M]ore or [Q]uit : m");
  for (const std::string& l : first) EXPECT_LE(l.size(), 79u) << l;
  EXPECT_EQ(second[0], Head);
  EXPECT_EQ(second[4].substr(0, 8), "MEMBER13");
  EXPECT_LE(second.size(), 24u);
}

}  // namespace
