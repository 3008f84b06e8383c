// The gallery's screens reach the caller in one write each: a QuickScan page
// and a record card, their fields gathered and written when the door waits
// for the caller's key.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/browse.h"
#include "door/door.h"
#include "tests/support/app_harness.h"

namespace {

std::string Members(int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    ProfileRecord p;
    p.Alias = "MEMBER" + std::to_string(n);
    p.UserName = "USER " + std::to_string(n);
    p.Location = "SPRINGFIELD, IL";
    p.Hair = "BROWN";
    p.PictureFile = "NONE";
    out += RecordBytes(p);
  }
  return out;
}

class Screens : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    StartFakeRemote();
    line->gather = true;
    line->TakeSent();
  }
  // The caller answers each prompt once it has been sent, and only then: a
  // screen held back past the wait would never be answered.
  void Answer(const std::vector<std::pair<std::string, std::string>>& prompts) {
    line->onWrite = [this, prompts](FakeLine& l, std::string_view bytes) {
      writes.emplace_back(bytes);
      for (const auto& [prompt, keys] : prompts) {
        if (bytes.find(prompt) != std::string_view::npos) {
          l.Type(keys);
          return;
        }
      }
    };
  }
  std::vector<std::string> writes;
};

TEST_F(Screens, EachQuickScanPageGoesOutInOneWrite) {
  WriteFile("qly.dat", Members(30));  // pages of 12, 12 and 6
  Answer({{"ore or", "m"}, {"to Continue", "\r"}});
  RunNoEnd([] { WithApplicationTrap(QuickScan); });
  ASSERT_EQ(writes.size(), 3u);
  for (size_t page = 0; page < writes.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const size_t first = page * 12 + 1, last = std::min<size_t>(first + 11, 30);
    EXPECT_NE(writes[page].find("MEMBER" + std::to_string(first)), std::string::npos);
    EXPECT_NE(writes[page].find("MEMBER" + std::to_string(last)), std::string::npos);
  }
}

TEST_F(Screens, EachRecordCardGoesOutInOneWrite) {
  WriteFile("qly.dat", Members(5));
  WriteFile("template.ans", "\x1b[2J\x1b[1;30H\x1b[1;37mMember Profile\x1b[0m");
  line->Type("2\r");
  int cards = 0;
  line->onWrite = [this, &cards](FakeLine& l, std::string_view bytes) {
    writes.emplace_back(bytes);
    if (bytes.find("uit:") != std::string_view::npos) l.Type(++cards < 3 ? "n" : "q");
  };
  RunNoEnd([] { WithApplicationTrap(ScanProfiles); });
  ASSERT_EQ(cards, 3);
  std::vector<std::string> shown;
  for (const std::string& w : writes) {
    if (w.find("Member Profile") == std::string::npos) continue;
    EXPECT_EQ(w.find("Member Profile"), w.rfind("Member Profile")) << "two cards in one write";
    EXPECT_NE(w.find("uit:"), std::string::npos) << "a card without its prompt";
    shown.push_back(w);
  }
  ASSERT_EQ(shown.size(), 3u) << "a card in more than one write";
  for (size_t card = 0; card < 3; ++card) {
    EXPECT_NE(shown[card].find("MEMBER" + std::to_string(card + 2)), std::string::npos) << "card " << card;
  }
}

}  // namespace
