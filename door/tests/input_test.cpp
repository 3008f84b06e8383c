// Caller input: endings, editing, word wrap, time-outs, time and carrier
// supervision, all on the test clock with a fake line and keyboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "door/door.h"
#include "dropfile/tests/by_table.h"
#include "tests/support/harness.h"

namespace {

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + needle.size()))
    ++n;
  return n;
}

// True when a bell follows the text in what was sent (the bell comes after
// the text's closing colour sequence).
bool BellAfter(const std::string& sent, const std::string& text) {
  size_t p = sent.find(text);
  return p != std::string::npos && sent.find('\a', p) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

class InputTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartFakeRemote();
    // Where the end of the session writes the drop file back.
    Session.DropFilePath = dir + "/DOOR.SYS";
    line->TakeSent();
  }
  // An answer of unlimited length, echoed, no time-out.
  void Ask(int maxLength = 0, long timeout = 0, int autoEnter = 0, int echo = 1) {
    DoorInput(maxLength, timeout, 15, 0, autoEnter, std::string(), 11, 0, 0, 0, echo);
  }
};

struct EndingCase {
  const char* name;
  int maxLength;
  int autoEnter;
  std::string typed;
  std::string answer;
  std::string leftOnLine;  // what the caller typed after the answer ended
};

class InputEndingTest : public InputTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(InputEndingTest, AnswerEndsAsTyped) {
  const EndingCase& c = GetParam();
  line->Type(c.typed);
  RunNoEnd([&] { Ask(c.maxLength, 0, c.autoEnter); });
  EXPECT_EQ(Session.InputText, c.answer);
  EXPECT_EQ(std::string(line->incoming.begin(), line->incoming.end()), c.leftOnLine);
  std::string sent = line->TakeSent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.substr(sent.size() - 2), "\r\n") << Escaped(sent);
}

INSTANTIATE_TEST_SUITE_P(Endings, InputEndingTest,
                         ::testing::Values(EndingCase{"HotKey", 1, 1, "5x", "5", "x"},
                                           EndingCase{"FiveRefusedSixth", 5, 0, "abcdef\r", "abcde", ""},
                                           EndingCase{"OtherAutoEnterDoesNotLimit", 5, 2, "abcdef\r",
                                                      "abcdef", ""},
                                           EndingCase{"BackspaceErases", 0, 0, "ab\bc\r", "ac", ""},
                                           EndingCase{"BackspaceOnEmptyIsHarmless", 0, 0, "\b\bz\r", "z", ""},
                                           EndingCase{"DelErases", 0, 0,
                                                      "ab\x7f\x7f\x7f"
                                                      "c\r",
                                                      "c", ""},
                                           EndingCase{"ControlsAndHighBytesIgnored", 0, 0,
                                                      "a\n\x01\x1b\xe9\xff"
                                                      "b\r",
                                                      "ab", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

// The caller's function and arrow keys choose nothing and type nothing,
// however the bytes of their sequences are spread over the line's reads.
TEST_F(InputTest, FunctionKeysAtAHotKeyChooseNothing) {
  line->Type("\x1b[15~\x1bOP\x1b[A5");
  RunNoEnd([&] { Ask(1, 0, 1); });
  EXPECT_EQ(Session.InputText, "5");
  EXPECT_EQ(Row(1), "5");
}

TEST_F(InputTest, ASequenceSplitAcrossReadsIsDroppedWhole) {
  line->Type("\x1b");
  clock.At(0.2, [this] { line->Type("[1"); });
  clock.At(0.4, [this] { line->Type("5~"); });
  clock.At(3, [this] { line->Type("x"); });
  RunNoEnd([&] { Ask(1, 0, 1); });
  EXPECT_EQ(Session.InputText, "x");
}

TEST_F(InputTest, ArrowKeysLeaveNothingInATypedAnswer) {
  line->Type("ab\x1b[D\x1b[1;5Cc\x1bOA\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "abc");
  EXPECT_EQ(Row(1), "abc");
}

// An ESC pressed alone is still no key, and what the caller types after a
// pause is typed.
TEST_F(InputTest, AnEscapeAloneIsNoKeyAndKeysAfterItAreTyped) {
  line->Type("a\x1b");
  clock.At(2, [this] { line->Type("[Ok\r"); });
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "a[Ok");
}

// Each letter typed right after the one before goes to the caller as
// itself; the first one places the cursor and sets the colours, and the
// colours are put back before the line break.
TEST_F(InputTest, LettersTypedInARowAreEchoedAsThemselves) {
  line->Type("abc\r");
  RunNoEnd([&] { DoorInput(0, 0, 14, 1, 0, std::string(), 11, 0, 5, 10, 1); });
  EXPECT_EQ(line->TakeSent(), "\x1b[5;10f\x1b[1;36;40m\x1b[0m\x1b[5;10f\x1b[1;33;44mabc\x1b[0m\r\n");
  EXPECT_EQ(Row(5), std::string(9, ' ') + "abc");
  EXPECT_EQ(Attr(5, 12), 0x1E) << "yellow on blue";
}

// After anything else reaches the caller, the next letter places the
// cursor and sets its colours again: a backspace's blank is drawn in plain
// colours, and so is the row a sysop key's output leaves.
TEST_F(InputTest, AnEchoAfterOtherOutputIsPlacedAndColouredAgain) {
  line->Type("ab\bc");
  clock.At(1, [this] { keyboard.Push(std::string("\0M", 2)); });  // Right: level + 1
  clock.At(2, [this] { line->Type("d\r"); });
  RunNoEnd([&] { DoorInput(0, 0, 14, 1, 0, std::string(), 11, 0, 5, 10, 1); });
  const std::string sent = line->TakeSent();
  EXPECT_NE(sent.find("\x1b[1;33;44mab\x1b[0m\b \b\x1b[5;11f\x1b[1;33;44mc\x1b[0m"), std::string::npos)
      << Escaped(sent);
  EXPECT_NE(sent.find("\x1b[5;12f\x1b[1;33;44md\x1b[0m\r\n"), std::string::npos) << Escaped(sent);
  EXPECT_EQ(Session.InputText, "acd");
}

TEST_F(InputTest, SixthCharacterIsRefusedWithOneBellAndNotEchoed) {
  line->Type("abcdeX\r");
  RunNoEnd([&] { Ask(5, 0, 0); });
  std::string sent = line->TakeSent();
  EXPECT_EQ(Count(sent, "\a"), 1u) << Escaped(sent);
  EXPECT_EQ(sent.find('X'), std::string::npos) << Escaped(sent);
  EXPECT_EQ(Row(1), "abcde");
}

TEST_F(InputTest, InvisibleTypingShowsNothingAndBackspaceErasesNothing) {
  DoorPrint(std::string("Secret:"), 15, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  line->TakeSent();
  line->Type("pw\b\bok\r");
  RunNoEnd([&] { Ask(0, 0, 0, 0); });
  EXPECT_EQ(Session.InputText, "ok");
  EXPECT_EQ(Row(1), "Secret:");
  std::string sent = line->TakeSent();
  EXPECT_EQ(sent.find("ok"), std::string::npos) << Escaped(sent);
  EXPECT_EQ(sent.find('\b'), std::string::npos) << Escaped(sent);
}

// 70 x's, " hello" and " world": the 79th character falls inside "world", so
// "wo" moves to the next line and the answer keeps the blank it broke at.
const std::string kLong = std::string(70, 'x') + " hello world";

TEST_F(InputTest, TypingPastColumn79MovesTheLastWordDown) {
  line->Type(kLong + "\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, kLong);
  EXPECT_EQ(Row(1), std::string(70, 'x') + " hello");
  EXPECT_EQ(Row(2), "world");
  EXPECT_EQ(Session.CursorRow, 3);
  EXPECT_EQ(Session.CursorCol, 1);
}

TEST_F(InputTest, BackspaceOverAWrapReturnsToTheEndOfThePreviousLine) {
  line->Type(kLong + "\b\b\b\b\b");
  line->Type("Z\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, std::string(70, 'x') + " hello Z");
  EXPECT_EQ(Row(1), std::string(70, 'x') + " hello Z");
  EXPECT_EQ(Row(2), "");
}

TEST_F(InputTest, WrapAfterAPromptIsTakenBackToWhereTypingBegan) {
  // Typing starts in column 7, after the prompt; the broken first line must
  // be taken back to its own end, right after its blank, not 6 columns short.
  const std::string text = std::string(62, 'x') + " hello world";
  line->Type(text + "\b\b\b\b\bQ\r");
  RunNoEnd([&] { DoorInput(0, 0, 15, 0, 0, std::string("Name: "), 11, 0, 0, 0, 1); });
  EXPECT_EQ(Session.InputText, std::string(62, 'x') + " hello Q");
  EXPECT_EQ(Row(1), "Name: " + std::string(62, 'x') + " hello Q");
  EXPECT_EQ(Row(2), "");
}

TEST_F(InputTest, TheTwentyFirstWrapEndsTheLineWithNothingLost) {
  std::string word = std::string(9, 'w') + " ";  // 10 columns a word
  std::string text;
  while (text.size() < 79 * 21 + 40) text += word;
  line->Type(text);
  RunNoEnd([&] { Ask(); });
  // Twenty lines were wrapped; the text typed up to the 21st break is the
  // answer, and the rest is still waiting for the next answer.
  std::string rest(line->incoming.begin(), line->incoming.end());
  EXPECT_EQ(Session.InputText + rest, text);
  EXPECT_GT(Session.InputText.size(), 20u * 70u);
  EXPECT_LT(Session.InputText.size(), text.size());
}

TEST_F(InputTest, LocalKeyIsTakenFirstAndTheCallerKeyIsKept) {
  keyboard.Push("L");
  line->Type("R\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "LR");
}

TEST_F(InputTest, LocalEnterEndsTheAnswer) {
  keyboard.Type("ok\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "ok");
}

TEST_F(InputTest, FossilModeDropsTheCallersStar) {
  Session.UseFossil = 1;
  line->Type("a*b\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "ab");
  Session.UseFossil = 0;
  line->Type("a*b\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "a*b");
}

TEST_F(InputTest, TypedCharactersAreEchoedWithoutColourCodes) {
  line->Type("^x^\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "^x^");
  EXPECT_EQ(Row(1), "^x^");
}

TEST_F(InputTest, CallTimeoutGivesMinusOneWithoutALineBreakEvenWhileTyping) {
  for (int t = 5; t < 300; t += 10) clock.At(t, [this] { line->Type("a"); });
  RunNoEnd([&] { Ask(0, 180); });
  EXPECT_EQ(Session.InputText, "-1");
  EXPECT_GT(clock.Elapsed(), 180.0);
  EXPECT_LT(clock.Elapsed(), 183.0);
  std::string sent = line->TakeSent();
  EXPECT_EQ(sent.find("\r\n"), std::string::npos) << Escaped(sent);
  EXPECT_NE(sent.find('a'), std::string::npos);
  // A negative time-out counts the same.
  RunNoEnd([&] { Ask(0, -20); });
  EXPECT_EQ(Session.InputText, "-1");
}

TEST_F(InputTest, AnIdleWaitSleepsInsteadOfSpinning) {
  // With nothing arriving, each pass ends in one wait to the next second;
  // a time-out of 10 seconds is reached in about 11 waits, not thousands
  // of passes (the test clock would not move at all for a spinning loop).
  RunNoEnd([&] { Ask(0, 10); });
  EXPECT_EQ(Session.InputText, "-1");
  EXPECT_GE(clock.Elapsed(), 11.0);
  EXPECT_LT(clock.Elapsed(), 12.5);
}

struct TimeoutCase {
  int16_t keyboardTimeout;
  const char* message;
  int firesAfter;  // seconds of silence
};
// Names the case in test output by its setting, not by its raw bytes.
void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << "KeyboardTimeout " << c.keyboardTimeout; }

class KeyboardTimeoutTest : public InputTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(KeyboardTimeoutTest, SilenceReturnsTheCallerToTheBbs) {
  const TimeoutCase& c = GetParam();
  Session.KeyboardTimeout = c.keyboardTimeout;
  double shownAt = -1;
  line->onWrite = [&](FakeLine&, std::string_view bytes) {
    if (shownAt < 0 && bytes.find(c.message) != std::string_view::npos) shownAt = clock.Elapsed();
  };
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  line->onWrite = nullptr;
  std::string sent = line->TakeSent();
  ASSERT_NE(sent.find(c.message), std::string::npos) << Escaped(sent);
  EXPECT_TRUE(BellAfter(sent, c.message)) << Escaped(sent);
  EXPECT_GE(shownAt, c.firesAfter - 0.01);
  EXPECT_LT(shownAt, c.firesAfter + 1.0);
  EXPECT_GT(clock.Elapsed(), shownAt + 2.9) << "a pause after the message";
  EXPECT_NE(sent.find("Thank you for using"), std::string::npos) << "closing lines of mode Y";
}

INSTANTIATE_TEST_SUITE_P(Limits, KeyboardTimeoutTest,
                         ::testing::Values(TimeoutCase{0, "Keyboard timeout after 5.0 minutes . . .", 301},
                                           TimeoutCase{59, "Keyboard timeout after 5.0 minutes . . .", 301},
                                           TimeoutCase{90, "Keyboard timeout after 1.50 minutes . . .", 91}));

TEST_F(InputTest, TypingKeepsTheKeyboardTimeoutAway) {
  for (int t = 200; t < 700; t += 200) clock.At(t, [this] { line->Type("a"); });
  clock.At(700, [this] { line->Type("\r"); });
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "aaa");
}

// What keeps a silent caller from the keyboard limit: any key the caller
// sends (a character, even one refused for length, a backspace, a control
// code, a "*" the FOSSIL mode drops) and any local key; not a NUL, which
// reads as nothing.
struct ActivityCase {
  const char* name;
  int maxLength;
  std::string callerKey;
  std::string localKey;
  int16_t useFossil;
  bool resets;
};

class ActivityTest : public InputTest, public ::testing::WithParamInterface<ActivityCase> {};

TEST_P(ActivityTest, KeysCountAsActivity) {
  const ActivityCase& c = GetParam();
  Session.UseFossil = c.useFossil;
  line->Type(std::string(static_cast<size_t>(c.maxLength), 'a'));
  clock.At(200, [&] {
    line->Type(c.callerKey);
    if (!c.localKey.empty()) keyboard.Push(c.localKey);
  });
  double shownAt = -1;
  line->onWrite = [&](FakeLine&, std::string_view bytes) {
    if (shownAt < 0 && bytes.find("Keyboard timeout") != std::string_view::npos) shownAt = clock.Elapsed();
  };
  EXPECT_EQ(RunToEnd([&] { Ask(c.maxLength, 0, 0); }), 0);
  line->onWrite = nullptr;
  const double expected = c.resets ? 501 : 301;
  EXPECT_GE(shownAt, expected - 0.01);
  EXPECT_LT(shownAt, expected + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ActivityTest,
                         ::testing::Values(ActivityCase{"CallerCharacter", 0, "x", "", 0, true},
                                           ActivityCase{"CallerCharacterRefused", 2, "x", "", 0, true},
                                           ActivityCase{"CallerBackspace", 0, "\b", "", 0, true},
                                           ActivityCase{"CallerControlCode", 0, "\n\x01", "", 0, true},
                                           ActivityCase{"CallerStarDroppedForFossil", 0, "*", "", 1, true},
                                           ActivityCase{"CallerNul", 0, std::string(1, '\0'), "", 0, false},
                                           ActivityCase{"LocalFunctionKey", 0, "", std::string("\0G", 2), 0,
                                                        true},
                                           ActivityCase{"LocalBackspace", 0, "", "\b", 0, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A menu asks again after each answer time-out of 180 seconds; asking is no
// activity, so a caller who types nothing is still returned to the BBS
// after 300 seconds.
TEST_F(InputTest, AskingAgainAfterAnAnswerTimeoutKeepsTheIdleClock) {
  int asked = 0;
  EXPECT_EQ(RunToEnd([&] {
              for (; asked < 10; ++asked) {
                Ask(1, 180, 1);
                ASSERT_EQ(Session.InputText, "-1");
              }
            }),
            0);
  EXPECT_EQ(asked, 1) << "the second question was not cut short by the keyboard limit";
  EXPECT_NE(line->TakeSent().find("Keyboard timeout after 5.0 minutes"), std::string::npos);
  EXPECT_GT(clock.Elapsed(), 301.0);
  EXPECT_LT(clock.Elapsed(), 306.0);
}

// Time the door spends working between two answers is no silence of the
// caller: the next question still gives the whole limit, counted from the
// caller's last key less the time already waited.
TEST_F(InputTest, TimeSpentBetweenQuestionsIsNotIdleTime) {
  clock.At(100, [this] { line->Type("x"); });
  RunNoEnd([&] { Ask(1, 0, 1); });
  clock.Advance(20);
  RunNoEnd([&] { Ask(0, 150); });  // waited 150 more seconds, silent
  EXPECT_EQ(Session.InputText, "-1");
  clock.Advance(1000);  // a long transfer
  double shownAt = -1;
  line->onWrite = [&](FakeLine&, std::string_view bytes) {
    if (shownAt < 0 && bytes.find("Keyboard timeout") != std::string_view::npos) shownAt = clock.Elapsed();
  };
  const double asked = clock.Elapsed();
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  line->onWrite = nullptr;
  EXPECT_GE(shownAt, asked + 150);
  EXPECT_LT(shownAt, asked + 152);
}

TEST_F(InputTest, TimeExpiresWithOneMinuteLeft) {
  Session.MinutesAllowed = 1;
  UpdateTimes();
  line->Type("abc\r");
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  std::string sent = line->TakeSent();
  EXPECT_TRUE(BellAfter(sent, "Sorry, but your time has expired!")) << Escaped(sent);
  EXPECT_LT(clock.Elapsed(), 1.0);
  EXPECT_EQ(std::string(line->incoming.begin(), line->incoming.end()), "abc\r") << "ended on the first pass";
}

TEST_F(InputTest, TimeExpiresWhenTheMinuteTurnsWithTwoLeft) {
  Session.MinutesAllowed = 2;
  UpdateTimes();
  ASSERT_EQ(Session.MinutesLeft, 2);
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  EXPECT_NE(line->TakeSent().find("Sorry, but your time has expired!"), std::string::npos);
  EXPECT_GE(clock.Elapsed(), 60.0);
  EXPECT_LT(clock.Elapsed(), 63.0);
}

TEST_F(InputTest, PressEnterLeavesNoExtraLineBreak) {
  line->Type("typed\r");
  RunNoEnd([] { PressEnter(); });
  EXPECT_EQ(Session.PauseShown, 0);
  std::string sent = line->TakeSent();
  EXPECT_NE(sent.find("Press ("), std::string::npos) << Escaped(sent);
  EXPECT_EQ(sent.find("\r\n"), std::string::npos) << Escaped(sent);
  EXPECT_EQ(sent.find("typed"), std::string::npos) << "the pause does not echo";
  EXPECT_EQ(Row(23), "");
  // The answer after the pause ends with its line break again.
  line->Type("x\r");
  RunNoEnd([&] { Ask(); });
  EXPECT_NE(line->TakeSent().find("\r\n"), std::string::npos);
}

TEST_F(InputTest, PressEnterWithoutAnsiIndentsAndEndsOnTheSameLine) {
  Session.AnsiOn = 0;
  line->Type("\r");
  RunNoEnd([] { PressEnter(); });
  EXPECT_EQ(line->TakeSent(), "\r\n" + std::string(27, ' ') + " Press (ENTER) to Continue ");
}

TEST_F(InputTest, PressEnterWithAnsiClearsTheLastRowAndCentresThePrompt) {
  DoorPrint(std::string("old text on the last row"), 15, 0, 0, 0, 23, 1, 0, 0, 0, 0);
  DoorPrint(std::string("menu"), 15, 0, 0, 0, 5, 1, 0, 0, 0, 0);
  std::string shown;
  uint16_t enterCell = 0, pressCell = 0;
  clock.At(2, [&] {
    shown = Row(23);
    pressCell = Cell(23, 27);
    enterCell = Cell(23, 34);
    line->Type("\r");
  });
  RunNoEnd([] { PressEnter(); });
  EXPECT_EQ(shown, std::string(26, ' ') + "Press (ENTER) to Continue");
  EXPECT_EQ(pressCell, 'P' | 0x0C << 8) << "light red on black";
  EXPECT_EQ(enterCell, 'E' | 0x8F << 8) << "blinking bright white";
  EXPECT_EQ(Row(23), "") << "the prompt is cleared away";
  EXPECT_EQ(Session.CursorRow, 5);
  EXPECT_EQ(Session.CursorCol, 5);
}

TEST_F(InputTest, PressEnterPutsTheCursorBack) {
  DoorPrint(std::string("abc"), 15, 0, 0, 0, 5, 10, 0, 0, 0, 0);
  line->Type("\r");
  RunNoEnd([] { PressEnter(); });
  EXPECT_EQ(Session.CursorRow, 5);
  EXPECT_EQ(Session.CursorCol, 13);
}

// The help rows show the key help until the status line is drawn again,
// which happens once at each 30-second mark: a key pressed in the second of
// a mark, after the status line was drawn for it, is not overdrawn at once.
struct MarkCase {
  double enterAt;
  int16_t helpShown;
};

class StatusMarkTest : public InputTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(StatusMarkTest, StatusLineRedrawnOncePerMark) {
  ASSERT_EQ(SecondsOfDay() % 30, 0);
  keyboard.Push(std::string("\0G", 2));  // Home
  if (GetParam().enterAt == 0) {
    keyboard.Push("\r");
  } else {
    clock.At(GetParam().enterAt, [this] { keyboard.Push("\r"); });
  }
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.HelpLineShown, GetParam().helpShown);
}

INSTANTIATE_TEST_SUITE_P(Marks, StatusMarkTest,
                         ::testing::Values(MarkCase{0, 1}, MarkCase{20, 1}, MarkCase{35, 0}));

TEST_F(InputTest, CallBegunBeforeMidnightNeverTimesOutAfterIt) {
  clock.Set({2026, 12, 22, 23, 59, 0, 0});
  StartFakeRemote();
  line->TakeSent();
  // 400 seconds later it is 00:05:40: past the call's own 120 seconds and
  // past the keyboard limit, yet neither fires (the seconds of the day
  // started again at 0); the next keystroke is still taken.
  clock.At(400, [this] { line->Type("x\r"); });
  RunNoEnd([&] { Ask(0, 120); });
  EXPECT_EQ(Session.InputText, "x");
  EXPECT_GE(clock.Elapsed(), 400.0);
}

TEST_F(InputTest, KeyCodes) {
  EXPECT_EQ(KeyCode(""), 0);
  EXPECT_EQ(KeyCode("a"), 97);
  EXPECT_EQ(KeyCode(std::string("\0D", 2)), KeyF10);
  EXPECT_EQ(KeyCode(std::string("\0H", 2)), KeyUp);
  EXPECT_EQ(KeyCode("\x1b"), KeyEsc);
}

TEST_F(InputTest, SecondsOfDayFollowTheClock) {
  EXPECT_EQ(SecondsOfDay(), 36000);
  clock.Set({2026, 12, 22, 23, 59, 59, 0});
  EXPECT_EQ(SecondsOfDay(), 86399);
  clock.Advance(1);
  EXPECT_EQ(SecondsOfDay(), 0);
}

// ---------------------------------------------------------------------------
// Carrier and port refresh.

TEST_F(InputTest, CarrierLossMidAnswerWritesTheDropFileBackWithoutFarewell) {
  std::filesystem::copy_file(FixturePath("dropfiles/DOOR.SYS/cycon-DOOR.SYS"), dir + "/DOOR.SYS");
  Session.DropFilePath = dir + "/DOOR.SYS";
  ReadFormat<DropDoorSys>();
  StartFakeRemote();  // back on the fake line as a remote caller
  line->TakeSent();
  ASSERT_EQ(Session.SecurityLevel, 255);
  line->Type("hal");
  keyboard.Push(std::string("\0M", 2));  // Right: level + 1
  clock.At(5, [this] { line->carrier = false; });
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  std::vector<std::string> written = Lines(ReadFile("DOOR.SYS"));
  ASSERT_GE(written.size(), 15u);
  EXPECT_EQ(Trim(written[14]), "256");
  EXPECT_EQ(line->TakeSent().find("Thank you for using"), std::string::npos);
  EXPECT_EQ(Row(10).find("Carrier lost ... Loading Test BBS"), 19u) << Row(10);
  EXPECT_EQ(Attr(10, 20), 0x0C) << "light red on black";
  EXPECT_EQ(Attr(10, 38), 0x0B) << "light cyan on black";
}

TEST_F(InputTest, PortRefreshKeepsTheCallerOnTheLine) {
  clock.At(70, [this] { line->Type("x\r"); });
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "x");
  EXPECT_GT(line->opens, 1) << "refreshed at 50 seconds of silence";
  EXPECT_EQ(line->releases, line->opens - 1) << "a refresh lets go of the line, keeping it raw";
  EXPECT_FALSE(line->closed);
  EXPECT_EQ(Session.LocalMode, 0);
  // The carrier is still watched after the refresh.
  line->carrier = false;
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
}

// Inside a window the line is refreshed again as soon as each refresh's
// two-second pause is over: at 50, 51, 53 and 55 seconds of silence.
TEST_F(InputTest, RefreshesOfAWindowFollowEachOther) {
  const int opens = line->opens;
  clock.At(70, [this] { line->Type("x\r"); });
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(Session.InputText, "x");
  EXPECT_EQ(line->opens - opens, 4);
}

// The line is refreshed while the caller has been silent 50-55 or 110-115
// seconds, bounds included.
class RefreshWindowTest : public InputTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(RefreshWindowTest, RefreshedOnlyInsideAWindow) {
  const auto [idle, refreshed] = GetParam();
  const int opens = line->opens;
  const int32_t before = SecondsOfDay() - idle;
  int32_t last = before;
  RunNoEnd([&] { CheckSessionTime(last); });
  EXPECT_EQ(line->opens > opens, refreshed) << "idle " << idle;
  EXPECT_EQ(last, before) << "a refresh is no activity of the caller";
}

INSTANTIATE_TEST_SUITE_P(Idle, RefreshWindowTest,
                         ::testing::Values(std::pair{0, false}, std::pair{49, false}, std::pair{50, true},
                                           std::pair{55, true}, std::pair{56, false}, std::pair{109, false},
                                           std::pair{110, true}, std::pair{115, true},
                                           std::pair{116, false}));

TEST_F(InputTest, NoRefreshWhileTheCallerTypes) {
  for (int t = 10; t < 130; t += 10) clock.At(t, [this] { line->Type("a"); });
  clock.At(130, [this] { line->Type("\r"); });
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(line->opens, 1);
}

TEST_F(InputTest, LineGoneAtRefreshEndsThroughCarrierLoss) {
  auto dead = std::make_shared<FakeLine>();
  dead->carrier = false;
  SetLineOpener([dead](int, bool, int16_t&) -> std::shared_ptr<Line> {
    dead->opens++;
    return dead;
  });
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  EXPECT_EQ(dead->opens, 1);
  EXPECT_GE(clock.Elapsed(), 50.0);
  EXPECT_LT(clock.Elapsed(), 54.0);
  EXPECT_NE(Row(10).find("Carrier lost ..."), std::string::npos) << Row(10);
}

TEST_F(InputTest, FossilGoneAtRefreshEndsTheDoor) {
  Session.UseFossil = 1;
  SetLineOpener([this](int, bool, int16_t& status) -> std::shared_ptr<Line> {
    status = 0;
    line->opens++;
    return line;
  });
  EXPECT_EQ(RunToEnd([&] { Ask(); }), 0);
  EXPECT_NE(Row(10).find("Fossil driver not initialized!"), std::string::npos) << Row(10);
}

TEST_F(InputTest, LocalSessionIsNeverRefreshed) {
  StartFakeLocal();
  int opens = line->opens;
  clock.At(130, [this] { keyboard.Push("\r"); });
  RunNoEnd([&] { Ask(); });
  EXPECT_EQ(line->opens, opens);
}

}  // namespace
