// The text files shipped in data/demo: each holds the lines its layout
// needs and reads well on a caller's 80 x 25 screen; the demo's transfer
// commands are the ones shipped in data/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string CodeChars = "~`@^|{}";

std::string Shipped(const std::string& name, const std::string& folder = "/data/demo/") {
  std::ifstream in(std::string(QUILLORY_SOURCE_DIR) + folder + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines of a shipped file, each checked for CR LF ends and plain bytes.
std::vector<std::string> ShippedLines(const std::string& name) {
  std::string text = Shipped(name);
  EXPECT_FALSE(text.empty()) << name;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << name << ": the last line has no CR LF";
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    for (unsigned char c : line) {
      EXPECT_TRUE(c >= 32 && c != 127) << name << " line " << lines.size() + 1 << " holds byte " << int(c);
    }
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The columns a line takes on the screen: colour-code characters take none.
// Each must come in pairs, or the rest of the screen would change colour.
size_t Visible(const std::string& name, size_t number, const std::string& line) {
  size_t width = 0;
  for (char c : line) width += CodeChars.find(c) == std::string::npos ? 1 : 0;
  for (char code : CodeChars) {
    size_t n = 0;
    for (char c : line) n += c == code ? 1 : 0;
    EXPECT_EQ(n % 2, 0u) << name << " line " << number << " leaves colour " << code << " open: " << line;
  }
  return width;
}

void ExpectFits(const std::string& name, const std::vector<std::string>& lines, size_t first, size_t last,
                size_t width) {
  for (size_t i = first; i <= last && i <= lines.size(); ++i) {
    EXPECT_LE(Visible(name, i, lines[i - 1]), width) << name << " line " << i << ": " << lines[i - 1];
  }
}

std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

TEST(ShippedContent, QuestionFileHoldsEighteenQuestionsAndFifteenBlocksOfTen) {
  auto lines = ShippedLines("nfile.dat");
  ASSERT_EQ(lines.size(), 183u);
  // Basic questions 1-13 are answered on their own line: room is left for
  // the answer. The about-lines and every questionnaire line fit a row.
  ExpectFits("nfile.dat", lines, 1, 13, 70);
  ExpectFits("nfile.dat", lines, 14, 183, 79);
  for (size_t k = 0; k < 15; ++k) {
    size_t q = 19 + 11 * k;
    EXPECT_EQ(lines[q - 1].find('('), std::string::npos) << "question line " << q << ": " << lines[q - 1];
    for (size_t i = 0; i < 10; ++i) {
      std::string bracket = std::string("(") + static_cast<char>('A' + i) + ")";
      EXPECT_EQ(Trimmed(lines[q + i]).substr(0, 3), bracket) << "line " << q + i + 1 << ": " << lines[q + i];
    }
  }
}

TEST(ShippedContent, Aux1HoldsStatusCodesSpareLinesAndInstructions) {
  auto lines = ShippedLines("aux1.asc");
  ASSERT_EQ(lines.size(), 15u + 10u + 17u);
  // Lines 16-25 are never shown: notes for the sysop.
  ExpectFits("aux1.asc", lines, 1, 15, 79);
  ExpectFits("aux1.asc", lines, 26, 42, 79);
  // Every listed code fits the three letters a profile keeps.
  int codes = 0;
  for (size_t i = 1; i <= 15; ++i) {
    size_t eq = lines[i - 1].find(" = ");
    if (eq == std::string::npos) continue;
    ++codes;
    EXPECT_LE(Trimmed(lines[i - 1].substr(0, eq)).size(), 3u) << lines[i - 1];
  }
  EXPECT_GE(codes, 2);
}

TEST(ShippedContent, PersonalityTestHoldsTwentyEightStatementsWithTwoChoices) {
  auto lines = ShippedLines("pertest.dat");
  ASSERT_EQ(lines.size(), 28u * 3u);
  ExpectFits("pertest.dat", lines, 1, 84, 79);
  for (size_t n = 0; n < 28; ++n) {
    EXPECT_NE(Trimmed(lines[3 * n]).substr(0, 1), "(") << "statement " << n + 1;
    EXPECT_EQ(Trimmed(lines[3 * n + 1]).substr(0, 4), "(A) ") << "statement " << n + 1;
    EXPECT_EQ(Trimmed(lines[3 * n + 2]).substr(0, 4), "(B) ") << "statement " << n + 1;
  }
}

TEST(ShippedContent, PurityTestHoldsOneHundredTenDistinctQuestions) {
  auto lines = ShippedLines("purity.dat");
  ASSERT_EQ(lines.size(), 110u);
  ExpectFits("purity.dat", lines, 1, 110, 79);
  std::set<std::string> seen;
  for (const auto& l : lines) {
    EXPECT_EQ(l.back(), '?') << l;
    EXPECT_TRUE(seen.insert(l).second) << "asked twice: " << l;
  }
}

TEST(ShippedContent, AdultListHoldsOneNameALine) {
  auto lines = ShippedLines("adult.lst");
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    // A blank line would match a caller without a name; blanks around a
    // name keep it from matching.
    EXPECT_FALSE(Trimmed(l).empty()) << "a blank line";
    EXPECT_EQ(Trimmed(l), l);
    EXPECT_LE(l.size(), 30u) << l;
  }
}

// The demo lays out its door directory from data/demo: its six commands
// must be the shipped ones, runnable as they are.
TEST(ShippedContent, TheDemoTransferCommandsAreTheShippedOnes) {
  for (const char* name : {"xdown.bat", "ydown.bat", "zdown.bat", "xup.bat", "yup.bat", "zup.bat"}) {
    SCOPED_TRACE(name);
    const std::string ours = Shipped(name, "/data/");
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(Shipped(name), ours);
    EXPECT_EQ(ours.rfind("#!/bin/sh\n", 0), 0u);
    for (const char* folder : {"/data/", "/data/demo/"}) {
      struct stat st {};
      ASSERT_EQ(stat((std::string(QUILLORY_SOURCE_DIR) + folder + name).c_str(), &st), 0) << folder;
      EXPECT_NE(st.st_mode & S_IXUSR, 0u) << folder << name << " is not executable";
    }
  }
}

}  // namespace
