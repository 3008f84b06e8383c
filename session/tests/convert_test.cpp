/*
 * Holds the conversions between text, numbers, clock times and names to tables of inputs and
 * expected results. Most tests loop over such a table and put the input in the failure message, so
 * a broken row can be told from its neighbours. Conversions that must refuse a value run through a
 * helper that turns the thrown fault into its number, with 0 for no fault. The tests on the
 * current time and the first name use the door fixture, because those functions work on the clock
 * and the shared Session record instead of on arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/platform.h"
#include "session/session.h"
#include "tests/support/harness.h"

namespace {

struct NumberCase {
  const char* text;
  double value;
};

TEST(TextToNumber, ReadsTheLeadingNumberTheWayBbsFilesWriteIt) {
  // Blanks are skipped even between digits, so "12 34abc" gives 1234, and D marks an exponent as E
  // does. An exponent letter without digits is dropped: "1E" is 1. Reading stops at the first
  // character that cannot continue the number, byte 0xFF included. The literals with \xff are
  // split because a hex escape would otherwise take in the digits after it.
  const NumberCase cases[] = {
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {" 7 ", 7},
      {"1 2", 12},
      {"12 34abc", 1234},
      {"2.5", 2.5},
      {"-2.5", -2.5},
      {"- 3", -3},
      {"+4", 4},
      {".5", 0.5},
      {"-.25", -0.25},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"2.5E-1", 0.25},
      {"1E+2x", 100},
      {"1E", 1},
      {"7Ex", 7},
      {"E3", 0},
      {"-", 0},
      {"3.14.15", 3.14},
      {"COM2:", 0},
      {"0012", 12},
      {"1e-400", 0},
      {"  -  8 0", -80},
      {"\xff"
       "12",
       0},
      {"12\xff"
       "3",
       12},
      {"4:59 pm", 4},
      {".", 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << "text \"" << Escaped(c.text) << "\"";
  }
}

TEST(TextToNumber, ValueBeyondADoubleIsInfiniteNotGarbage) {
  // A double ends near 1.8E308, so both an exponent and a plain run of 400 digits can pass it.
  EXPECT_TRUE(std::isinf(TextToNumber("1E400")));
  EXPECT_LT(TextToNumber("-1E400"), 0);
  EXPECT_TRUE(std::isinf(TextToNumber(std::string(400, '9'))));
}

struct IntCase {
  const char* text;
  int32_t value;
};

TEST(TextToInt, RoundsHalvesToTheEvenNeighbour) {
  // A tie goes to the even neighbour: 2.5 gives 2 but 3.5 gives 4. That also decides the edge of
  // the range, where -32768.5 becomes -32768 and still fits an int16.
  const IntCase cases[] = {
      {"2.5", 2},         {"3.5", 4},         {"-2.5", -2},         {"-3.5", -4},  {"0.5", 0},
      {"1.5", 2},         {"2.4999", 2},      {"2.5001", 3},        {"1E3", 1000}, {"32767", 32767},
      {"-32768", -32768}, {"32767.4", 32767}, {"-32768.5", -32768}, {"12abc", 12}, {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToInt16(c.text), c.value) << "int16 from \"" << c.text << "\"";
    EXPECT_EQ(TextToInt32(c.text), c.value) << "int32 from \"" << c.text << "\"";
  }
  EXPECT_EQ(TextToInt32("40000"), 40000);
  EXPECT_EQ(TextToInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(TextToInt32("2147483647"), INT32_MAX);
}

// The fault number body raises, 0 when it raises none.
template <class Body>
int FaultOf(Body body) {
  // Only platform::Fault is caught; another exception type leaves the helper and fails the test.
  try {
    body();
  } catch (const platform::Fault& fault) {
    return fault.number;
  }
  return 0;
}

TEST(TextToInt, ValueThatDoesNotFitIsAnOverflowFault) {
  // The range is judged after rounding: 32767.5 ties to the even 32768 and overflows, though
  // 32767.4 fits.
  const char* int16Overflows[] = {"40000", "32767.5", "-32769", "-32768.6", "1E400", "99999"};
  for (const char* text : int16Overflows) {
    EXPECT_EQ(FaultOf([text] { TextToInt16(text); }), 6) << "int16 from \"" << text << "\"";
  }
  const char* int32Overflows[] = {"2147483648", "-2147483649", "1E10", "-1E400"};
  for (const char* text : int32Overflows) {
    EXPECT_EQ(FaultOf([text] { TextToInt32(text); }), 6) << "int32 from \"" << text << "\"";
  }
  // NaN compares false with both limits, so a plain test for below or above the range would let it
  // through.
  EXPECT_EQ(FaultOf([] { RoundToInt16(NAN); }), 6);
  EXPECT_EQ(FaultOf([] { RoundToInt32(INFINITY); }), 6);
}

// NumberText keeps a leading blank where a minus sign would stand; TrimmedNumber drops it.
TEST(NumberText, SignPlaceOrTrimmed) {
  struct {
    long long value;
    const char* withSign;
    const char* trimmed;
  } cases[] = {
      {15, " 15", "15"}, {-3, "-3", "-3"}, {0, " 0", "0"}, {2147483647, " 2147483647", "2147483647"}};
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.withSign);
    EXPECT_EQ(TrimmedNumber(c.value), c.trimmed);
  }
}

TEST(ClockToMinute, FirstTwoCharactersAreHoursLastTwoMinutes) {
  // "9:05" takes "9:" as hour 9 and "05" as minutes, 9 * 60 + 5 = 545. In "4:59 pm" the last two
  // characters are "pm", which count as 0, leaving 240.
  struct {
    const char* text;
    int minute;
  } cases[] = {
      {"10:30", 630},
      {"00:00", 0},
      {"23:59", 1439},
      {"9:05", 545},
      // Free-form times some BBSes write: the rule takes what it finds.
      {"4:59 pm", 240},
      {"", 0},
      {"ab:cd", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockToMinute(c.text), c.minute) << c.text;
}

TEST(TextHelpers, TrimUpperCaseAndNameKey) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\tx "), "\tx");  // only blanks are trimmed
  // CP437 letters above 127 (0x84 a-umlaut, 0x8e A-umlaut) are left alone.
  EXPECT_EQ(UpperCase("abc\x84z\x8e{"), "ABC\x84Z\x8e{");
  // Only trailing blanks go; a leading blank stays part of the key, so "  x" and "x" remain
  // different names.
  EXPECT_EQ(NameKey("john doe   "), "JOHN DOE");
  EXPECT_EQ(NameKey("  x"), "  X");
  EXPECT_EQ(NameKey("    "), "");
}

TEST(TextHelpers, OnlyAnExactCapitalYIsYes) {
  EXPECT_TRUE(YesFlag("Y"));
  for (const char* no : {"y", "Yes", "", "N", " Y"}) EXPECT_FALSE(YesFlag(no)) << no;
}

class ClockConversions : public DoorFixture {};

TEST_F(ClockConversions, CurrentTimeAndTodayShort) {
  clock.Set({2026, 3, 7, 9, 5, 42, 0});
  EXPECT_EQ(ClockHhMm(), "09:05");
  EXPECT_EQ(TodayShort(), "03-07-26");
}

TEST_F(ClockConversions, FirstNameRule) {
  // A first name already set wins. Otherwise it is the text before the first blank of the user
  // name, and stays empty when there is no blank or the name starts with one.
  struct {
    const char* user;
    const char* first;
    const char* expected;
  } cases[] = {
      {"JOHN Q PUBLIC", "", "JOHN"},
      {"SYSOP", "", ""},
      {"JOHN DOE", "JACK", "JACK"},
      {" LEADING", "", ""},
  };
  for (const auto& c : cases) {
    // Both fields are set for each row, since the rule writes its result into Session and would
    // carry it into the next.
    Session.UserName = c.user;
    Session.FirstName = c.first;
    ApplyFirstNameRule();
    EXPECT_EQ(Session.FirstName, c.expected) << c.user;
  }
}

}  // namespace
