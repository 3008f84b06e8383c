// The line-table conversions, each read from a file and written back.

#include "dropfile/lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dropfile/dropfile.h"
#include "tests/support/harness.h"

namespace {

using S = SessionRecord;

std::string Upper(const std::string& text) { return UpperCase(text); }
// The brackets mark the read and the upper case of WriteOdd marks the write, so the result shows
// that both ran. The text " odd " arrives here trimmed, is stored as "[odd]" and goes out as
// "[ODD]".
void ReadOdd(const std::string& text) { Session.UserComment = "[" + text + "]"; }
std::string WriteOdd() { return Upper(Session.UserComment); }

constexpr LineRow kTable[] = {
    TextLine(1, &S::UserName),          Int16Line(2, &S::NodeNumber),         Int32Line(3, &S::SecurityLevel),
    YesNoLine(4, &S::LocalDisplay, -1), YesNoLine(5, &S::ErrorCorrecting, 1), OddLine(6, ReadOdd, WriteOdd),
};

class LineTableTest : public DoorFixture {
 protected:
  // A file that holds text at row and nothing else, and its read.
  void Install(int row, const std::string& text) {
    std::string content;
    // The other five rows get empty lines, so line n of the file still meets row n of the table.
    for (int n = 1; n <= 6; ++n) content += (n == row ? text : std::string()) + "\r\n";
    WriteFile("DROP.TXT", content);
    Session.DropFilePath = "DROP.TXT";
  }
  static void Read() {
    ReaderErrorTrap(StageReadDoorSys, [] { ReadByTable(kTable, 6, StageReadDoorSys, Session.DropFile); });
  }
  // What the table writes back for that row.
  std::string RoundTrip(int row, const std::string& text) {
    Install(row, text);
    RunNoEnd(Read);
    // Rows count from 1 and the vector from 0.
    return LinesByTable(kTable, 6)[static_cast<size_t>(row - 1)];
  }
};

TEST_F(LineTableTest, EachConversionReadsAndWritesItsLine) {
  // Halves round to the even number: 2.5 gives 2, 3.5 gives 4. Digits before a letter count, so
  // "12abc" is 12, and no digits give 0. Yes is an exact "Y", stored as -1 in row 4 and 1 in row
  // 5, as the table sets it.
  struct {
    int row;
    const char* line;
    long long stored;  // the field's value (text rows: unused)
    const char* written;
  } cases[] = {
      {1, "  Jane Doe  ", 0, "Jane Doe"},
      {2, "12abc", 12, "12"},
      {2, " 7 ", 7, "7"},
      {2, "abc", 0, "0"},
      {2, "2.5", 2, "2"},
      {2, "3.5", 4, "4"},
      {2, "-32768", -32768, "-32768"},
      {3, "2147483647", 2147483647, "2147483647"},
      {4, "Y", -1, "Y"},
      {4, "y", 0, "N"},
      {4, "YES", 0, "N"},
      {5, "Y", 1, "Y"},
      {5, "", 0, "N"},
      {6, " odd ", 0, "[ODD]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("row ") + std::to_string(c.row) + " \"" + c.line + "\"");
    ResetSession();
    EXPECT_EQ(RoundTrip(c.row, c.line), c.written);
    long long stored = c.row == 2   ? Session.NodeNumber
                       : c.row == 3 ? Session.SecurityLevel
                       : c.row == 4 ? Session.LocalDisplay
                       : c.row == 5 ? Session.ErrorCorrecting
                                    : 0;
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(LineTableTest, NumberTooWideForItsFieldEndsInTheOverflowReport) {
  // One more than the largest 16-bit and 32-bit signed values, 32767 and 2147483647.
  for (const auto& [row, text] : {std::pair{2, "32768"}, std::pair{3, "2147483648"}}) {
    ResetSession();
    Install(row, text);
    EXPECT_EQ(RunToEnd(Read), 0);
    EXPECT_NE(ReadFile("LINTEL.ERR").find("ERROR #  6  in Line 30 "), std::string::npos) << text;
    // Without this the second case could pass on the first one's report.
    std::remove("LINTEL.ERR");
  }
}

}  // namespace
