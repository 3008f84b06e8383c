// The sysop console: the key table, shell, chat, local display and the
// rebuilding of the caller's screen from the saved local screen.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/harness.h"

namespace {

// Each test starts with a connected caller at security level 10 and an emptied send buffer, so
// whatever TakeSent returns later comes from the test's own steps.
class SysopTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    StartFakeRemote();
    Session.DropFilePath = dir + "/DOOR.SYS";
    Session.SecurityLevel = 10;
    line->TakeSent();
  }
  // Fills rows 24 and 25 with '#', so a row that was left alone still equals kStatusMark and a
  // redrawn one doesn't.
  void MarkStatusRows() {
    for (int c = 1; c <= 80; ++c) {
      platform::ConsolePutCell(24, c, '#', 0x07);
      platform::ConsolePutCell(25, c, '#', 0x07);
    }
  }
  // Copies the 25 x 80 console cells, colours included. Row r, column c is at index (r - 1) * 80 +
  // (c - 1); the low byte holds the character and the high byte the colour attribute.
  std::array<uint16_t, 2000> Screen() {
    std::array<uint16_t, 2000> cells{};
    platform::ConsoleReadScreen(cells.data());
    return cells;
  }
};

// One row of the key table. A null setup means the fixture's defaults are enough. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct KeyCase {
  const char* name;
  std::function<void()> setup;
  std::vector<int> keys;
  std::function<void(const std::function<std::string(int)>& row)> check;
};

class SysopKeyTest : public SysopTest, public ::testing::WithParamInterface<KeyCase> {};

// The marks go on after the setup and before the first key, so a change on rows 24 and 25 comes
// from the keys. They are handed straight to SysopKey without passing through the keyboard queue.
TEST_P(SysopKeyTest, KeyChangesSessionAndStatusRows) {
  const KeyCase& c = GetParam();
  // A nullptr setup makes an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (c.setup) c.setup();
  MarkStatusRows();
  RunNoEnd([&] {
    for (int key : c.keys) SysopKey(key);
  });
  // The table's lambdas stand outside the fixture and can't call its Row, so it is handed to them
  // as a function.
  c.check([this](int r) { return Row(r); });
  EXPECT_EQ(line->TakeSent(), "") << "sysop keys send nothing to the caller";
}

const std::string kStatusMark(80, '#');

INSTANTIATE_TEST_SUITE_P(
    Keys, SysopKeyTest,
    ::testing::Values(KeyCase{"UpUpDown",
                              nullptr,
                              {KeyUp, KeyUp, KeyDown},
                              [](auto row) {
                                // Up takes 5 off the adjustment and Down adds 5: -5 - 5 + 5 = -5.
                                // The minutes left move the opposite way, from 60 to 65.
                                EXPECT_EQ(Session.TimeAdjust, -5);
                                EXPECT_EQ(Session.MinutesLeft, 65);
                                EXPECT_NE(row(25).find("HOME=Help"), std::string::npos) << row(25);
                              }},
                      KeyCase{"LevelUpAndDown",
                              nullptr,
                              {KeyRight, KeyRight, KeyLeft},
                              [](auto row) {
                                // Two steps up and one down from the fixture's level: 10 + 1 + 1 -
                                // 1 = 11.
                                EXPECT_EQ(Session.SecurityLevel, 11);
                                EXPECT_NE(row(25).find(")=11"), std::string::npos) << row(25);
                              }},
                      KeyCase{"HomeShowsHelp",
                              nullptr,
                              {KeyHome},
                              [](auto row) {
                                EXPECT_EQ(Session.HelpLineShown, 1);
                                EXPECT_NE(row(25).find("F10=Chat"), std::string::npos) << row(25);
                              }},
                      KeyCase{"HomeTwiceBackToStatus",
                              nullptr,
                              {KeyHome, KeyHome},
                              [](auto row) {
                                EXPECT_EQ(Session.HelpLineShown, 0);
                                EXPECT_NE(row(25).find("HOME=Help"), std::string::npos) << row(25);
                              }},
                      KeyCase{"F3FromStatusShowsHelpWithNewFlag",
                              nullptr,
                              {KeyF3},
                              [](auto row) {
                                EXPECT_EQ(Session.PrinterOn, -1);
                                // F3 brings up the help line by itself, because that is where the
                                // new flag can be seen. The flag stands in column 12, which is
                                // index 11 of the row text.
                                EXPECT_EQ(Session.HelpLineShown, 1);
                                EXPECT_EQ(row(25).substr(11, 1), "Y") << row(25);
                              }},
                      KeyCase{"F3WhileHelpShownStaysOnHelp",
                              [] { Session.PrinterOn = -1; },
                              {KeyHome, KeyF3},
                              [](auto row) {
                                EXPECT_EQ(Session.PrinterOn, 0);
                                // F3 leaves the help line up and redraws it, whereas a second Home
                                // would have gone back to the status line.
                                EXPECT_EQ(Session.HelpLineShown, 1);
                                EXPECT_EQ(row(25).substr(11, 1), "N") << row(25);
                              }},
                      KeyCase{"F4TogglesPage",
                              [] { Session.PageOn = 1; },
                              {KeyF4},
                              [](auto row) {
                                // The start value 1 tells the possible toggles apart: testing for
                                // nonzero would give 0 and a bitwise NOT would give -2, but -1 is
                                // expected.
                                EXPECT_EQ(Session.PageOn, -1) << "anything but -1 counts as off";
                                EXPECT_EQ(row(25).substr(23, 1), "Y") << row(25);
                              }},
                      KeyCase{"F7TogglesAlarm",
                              [] { Session.AlarmOn = -1; },
                              {KeyF7},
                              [](auto row) {
                                EXPECT_EQ(Session.AlarmOn, 0);
                                EXPECT_EQ(row(25).substr(46, 1), "N") << row(25);
                              }},
                      KeyCase{"AltXWithExitFlags",
                              [] {
                                Session.DropCapabilities = DropExitFlags;
                                Session.PcbExitFlag = " ";
                              },
                              {KeyAltX},
                              [](auto row) {
                                EXPECT_EQ(Session.PcbExitFlag, "X");
                                EXPECT_EQ(row(24).substr(73, 1), "X") << row(24);
                              }},
                      KeyCase{"AltXTwiceWithExitFlags",
                              [] {
                                // The second Alt-X takes the flag back to a blank, so the key
                                // works as a toggle.
                                Session.DropCapabilities = DropExitFlags;
                                Session.PcbExitFlag = " ";
                              },
                              {KeyAltX, KeyAltX},
                              [](auto) { EXPECT_EQ(Session.PcbExitFlag, " "); }},
                      KeyCase{"AltNReplacesX",
                              [] {
                                Session.DropCapabilities = DropExitFlags;
                                // Alt-N overwrites a flag set by the other key; there is no need
                                // to clear the X first.
                                Session.PcbExitFlag = "X";
                              },
                              {KeyAltN},
                              [](auto) { EXPECT_EQ(Session.PcbExitFlag, "N"); }},
                      KeyCase{"AltXWithoutExitFlagsOnlyRedraws",
                              [] { Session.PcbExitFlag = " "; },
                              {KeyAltX},
                              [](auto row) {
                                EXPECT_EQ(Session.PcbExitFlag, " ");
                                // The flag stays blank without the capability, yet the marks are
                                // gone: the key still redraws the status rows.
                                EXPECT_NE(row(25), kStatusMark);
                                EXPECT_NE(row(25).find("HOME=Help"), std::string::npos) << row(25);
                              }},
                      KeyCase{"AltXWithDisplayOffDrawsNothing",
                              [] {
                                Session.DropCapabilities = DropExitFlags;
                                // The flag must change even with the display off; just the drawing
                                // is left out, so the marks survive.
                                Session.LocalDisplay = 0;
                              },
                              {KeyAltX},
                              [](auto row) {
                                EXPECT_EQ(Session.PcbExitFlag, "X");
                                EXPECT_EQ(row(25), kStatusMark);
                              }},
                      KeyCase{"EscOutsideChatIgnored",
                              [] { Session.InputText = "abc"; },
                              {KeyEsc},
                              [](auto row) {
                                EXPECT_EQ(Session.InputText, "abc");
                                EXPECT_EQ(row(25), kStatusMark);
                              }},
                      KeyCase{"OtherKeysIgnored",
                              nullptr,
                              {KeyF1, 'a', 0},
                              [](auto row) {
                                EXPECT_EQ(Session.TimeAdjust, 0);
                                EXPECT_EQ(Session.SecurityLevel, 10);
                                EXPECT_EQ(row(24), kStatusMark);
                              }}),
    [](const auto& p) { return std::string(p.param.name); });

// The limits are those of a signed 16-bit number. MinutesLeft follows from the whole adjustment,
// not from the last step, which is why setting TimeAdjust by hand and pressing one key is enough
// to move it to its own limits.
TEST_F(SysopTest, TimeAdjustStopsAtTheEndOfItsRange) {
  Session.TimeAdjust = 32765;
  SysopKey(KeyDown);
  // 32765 + 5 = 32770 is past the top and would wrap to a negative number, so the value stops at
  // 32767. The 60 minutes less that adjustment fall below zero and are shown as 0.
  EXPECT_EQ(Session.TimeAdjust, 32767);
  EXPECT_EQ(Session.MinutesLeft, 0);
  Session.TimeAdjust = -32766;
  SysopKey(KeyUp);
  // -32766 - 5 = -32771 stops at -32768. The minutes would then be 60 + 32768 = 32828, which is
  // held at 32767.
  EXPECT_EQ(Session.TimeAdjust, -32768);
  EXPECT_EQ(Session.MinutesLeft, 32767);
}

TEST_F(SysopTest, F8ReturnsTheCallerWithClosingLines) {
  // F8 ends the session, so it runs under RunToEnd, while keys that let the door go on use
  // RunNoEnd or a plain call.
  EXPECT_EQ(RunToEnd([] { SysopKey(KeyF8); }), 0);
  EXPECT_NE(line->TakeSent().find("Thank you for using"), std::string::npos);
}

TEST_F(SysopTest, F9SwitchesTheLocalDisplayOffAndOn) {
  DoorPrint(std::string("before"), 15, 0, 0, 0, 1, 1, 0, 0, 0, 0);
  SysopKey(KeyF9);
  EXPECT_EQ(Session.LocalDisplay, 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
  // Printed while the display is off: the text has to reach the line but not the local console,
  // now or after the display comes back.
  DoorPrint(std::string("hidden"), 15, 0, 0, 0, 2, 1, 0, 0, 0, 0);
  EXPECT_EQ(Row(2), "");
  EXPECT_NE(line->TakeSent().find("hidden"), std::string::npos) << "the caller still gets everything";

  SysopKey(KeyF9);
  EXPECT_EQ(Session.LocalDisplay, -1);
  EXPECT_EQ(Row(2), "") << "old contents are not redrawn";
  EXPECT_NE(Row(25).find("HOME=Help"), std::string::npos) << Row(25);
}

// A fake command interpreter that records what the sysop's console looked
// like while it ran.
class RecordingShell : public platform::Shell {
 public:
  // Row 1 is read before the during hook runs, so it shows the console as the shell found it. The
  // hook is optional.
  int Interactive() override {
    calls++;
    row1 = platform::ConsoleRowText(1);
    if (during) during();
    return 0;
  }
  int Run(const std::vector<std::string>&) override { return 0; }
  int calls = 0;
  std::string row1;
  std::function<void()> during;
};

TEST_F(SysopTest, ShellSavesAndRestoresTheScreenAndTheTypedLine) {
  RecordingShell shell;
  platform::UseShell(&shell);
  DoorPrint(std::string("Menu line one"), 14, 1, 0, 0, 1, 1, 0, 0, 0, 0);
  DoorPrint(std::string("Choice: "), 12, 0, 0, 0, 3, 1, 0, 0, 0, 0);
  // Throws away the first printing of the menu, so that "Menu line one" found in the sent text
  // later can only come from the rebuilding.
  line->TakeSent();
  std::vector<std::string> before;
  for (int r = 1; r <= 23; ++r) before.push_back(Row(r));
  const uint16_t beforeCell = Screen()[0];
  const int16_t row = Session.CursorRow;
  const int16_t col = Session.CursorCol;
  // The clock jumps 400 seconds while the shell runs; the input that was interrupted must still be
  // there afterwards to take "ab".
  shell.during = [this] { clock.Advance(400); };  // a long shell
  // The length is given because the key starts with a zero byte, where a plain C string would end.
  // PC extended keys arrive as that zero followed by a scan code; '?' is 0x3F, F5.
  keyboard.Push(std::string("\0?", 2));           // F5
  keyboard.Push("\r");                            // the pause after the shell
  line->Type("ab\r");
  RunNoEnd([] { DoorInput(0, 0, 15, 0, 0, std::string(), 11, 0, 0, 0, 1); });
  // The shell is a local object, so it is detached before it goes out of scope, and ahead of the
  // ASSERTs, which leave the test early when they fail.
  platform::UseShell(nullptr);

  EXPECT_EQ(shell.calls, 1);
  EXPECT_EQ(shell.row1, std::string(80, ' ')) << "the shell starts on a clear screen";
  EXPECT_EQ(Session.InputText, "ab");
  const std::string sent = line->TakeSent();
  const size_t away = sent.find("Sysop has exited to DOS ...");
  const size_t back = sent.find("I'm back. Thanks for waiting!");
  const size_t rebuilt = sent.find("Menu line one");
  ASSERT_NE(away, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  ASSERT_NE(rebuilt, std::string::npos);
  EXPECT_LT(away, back);
  EXPECT_LT(back, rebuilt);
  // Rows 1-23 come back as they were; the answer's echo lands where the
  // cursor was before the shell.
  const auto after = Screen();
  for (int r = 1; r <= 23; ++r) {
    // Row 3 differs from its saved text because the answer is echoed there after the prompt; it is
    // checked on its own below.
    if (r != 3) {
      EXPECT_EQ(Row(r), before[r - 1]) << "row " << r;
    }
  }
  EXPECT_EQ(Row(3), "Choice: ab");
  EXPECT_EQ(after[0], beforeCell) << "colours come back too";
  EXPECT_EQ(row, 3);
  // "Choice: " is 8 characters from column 1, which puts the cursor in column 9, where the echo of
  // "ab" begins.
  EXPECT_EQ(col, 9);
}

TEST_F(SysopTest, RestoreRebuildsRowsOneToTwentyThreeInTheirColours) {
  std::array<uint16_t, 2000> cells{};
  for (int i = 0; i < 2000; ++i) cells[i] = static_cast<uint16_t>(0x0720);
  // Writes text into the cell array with one attribute. put(1, 7, ...) starts at index 6, and its
  // 'R' (0x52) with attribute 0x14 becomes 0x1452. The cast to uint8_t keeps characters above 0x7F
  // from spreading sign bits into the colour byte.
  auto put = [&](int r, int c, const std::string& text, uint8_t attr) {
    for (size_t k = 0; k < text.size(); ++k)
      cells[(r - 1) * 80 + (c - 1) + k] = static_cast<uint16_t>(static_cast<uint8_t>(text[k]) | attr << 8);
  };
  put(1, 1, "Plain", 0x07);
  put(1, 7, "Red on blue", 0x14);
  put(2, 70, "^x^ %~y~", 0x0E);
  put(5, 1, "B", 0x8C);  // blinking light red
  put(23, 75, "end!!", 0x0A);
  put(24, 1, "not me", 0x07);  // the status rows are never restored
  RestoreScreen(cells.data());

  const auto shown = Screen();
  // Compares 23 * 80 = 1840 cells, character and colour together. ASSERT stops at the first
  // difference instead of reporting the rest of a shifted screen.
  for (int i = 0; i < 23 * 80; ++i)
    ASSERT_EQ(shown[i], cells[i]) << "row " << i / 80 + 1 << " col " << i % 80 + 1;
  EXPECT_EQ(Row(24).find("not me"), std::string::npos);
  const std::string sent = line->TakeSent();
  size_t breaks = 0;
  // Searching on from p + 2 steps over the pair just counted.
  for (size_t p = sent.find("\r\n"); p != std::string::npos; p = sent.find("\r\n", p + 2)) ++breaks;
  EXPECT_EQ(breaks, 22u) << "a line break after rows 1-22, none after 23";
  // The run after the first "^" (a cell on its own) keeps its codes as text.
  EXPECT_NE(sent.find("x^ %~y~"), std::string::npos) << "codes are not interpreted";
  EXPECT_EQ(Session.CursorRow, 23);
}

// What the caller sees of each send: the text without its escape sequences.
std::string Visible(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Skips ESC and '['. The inner loop then stops on the closing letter, and the outer loop's
      // ++i steps past it.
      i += 2;
      while (i < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i]))) ++i;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

// Row 1 traced: "Plain " is 6 grey cells, "R" starts the red and goes alone, "ed on blue" is the
// next 10, the first grey blank goes alone, and 62 blanks are left: 6 + 1 + 10 + 1 + 62 = 80.
TEST_F(SysopTest, RestoreSendsARunUpToEachColourChangeThenThatCellAlone) {
  std::array<uint16_t, 2000> cells{};
  for (int i = 0; i < 2000; ++i) cells[i] = static_cast<uint16_t>(0x0720);
  const std::string red = "Red on blue";
  for (size_t k = 0; k < 5; ++k) cells[k] = static_cast<uint16_t>("Plain"[k] | 0x07 << 8);
  for (size_t k = 0; k < red.size(); ++k) cells[6 + k] = static_cast<uint16_t>(red[k] | 0x14 << 8);
  cells[80] = static_cast<uint16_t>('B' | 0x8C << 8);  // row 2 begins blinking light red
  std::vector<std::string> pieces;
  // The hook keeps the writes apart, which TakeSent's joined text couldn't show. It holds a
  // reference to the local pieces, so it is removed right after the restoring.
  line->onWrite = [&](FakeLine&, std::string_view bytes) { pieces.push_back(Visible(bytes)); };
  RestoreScreen(cells.data());
  line->onWrite = nullptr;
  // After the clearing: row 1 in pieces, its line break, then row 2 starts
  // with the empty run of row 1's colours and the blinking cell on its own.
  const std::vector<std::string> expected = {"Plain ", "R", "ed on blue", " ", std::string(62, ' '),
                                             "\r\n",   "",  "B",          "",  " "};
  // The first write, the clearing, is skipped below, so there must be more than expected.size() +
  // 1 pieces for the iterators to stay within the vector.
  ASSERT_GT(pieces.size(), expected.size() + 1);
  EXPECT_EQ(
      std::vector<std::string>(pieces.begin() + 1, pieces.begin() + 1 + static_cast<long>(expected.size())),
      expected);
}

// ---------------------------------------------------------------------------
// Chat.

struct ChatCase {
  const char* name;
  platform::DateTime start;
  // Length of the chat. It sets the moment of the Esc and the minutes expected back.
  int minutes;
  const char* began;
  const char* ended;
};

class ChatTest : public SysopTest, public ::testing::WithParamInterface<ChatCase> {};

TEST_P(ChatTest, ChatMinutesAreGivenBack) {
  const ChatCase& c = GetParam();
  // SetUp has already started a session at another time. Setting the clock and starting again
  // makes this one begin at the case's start, and the path and send buffer are then prepared anew.
  clock.Set(c.start);
  StartFakeRemote();
  Session.DropFilePath = dir + "/DOOR.SYS";
  line->TakeSent();
  const int16_t leftBefore = Session.MinutesLeft;
  // Both sides type; the caller keeps talking so no keyboard limit is hit.
  line->Type("hello sysop\r");
  // For 7 minutes the caller types at 60, 120 ... 360 seconds, and the Esc follows at 420.
  for (int t = 60; t < c.minutes * 60; t += 60) clock.At(t, [this] { line->Type("more\r"); });
  clock.At(c.minutes * 60, [this] {
    keyboard.Push("\x1b");
    keyboard.Push("\r");  // the pause after the chat
  });
  Session.InputText = "par";
  RunNoEnd([] { SysopKey(KeyF10); });

  // A negative adjustment adds time: a 7 minute chat uses up 7 minutes and an adjustment of -7
  // returns them, so MinutesLeft ends where it began.
  EXPECT_EQ(Session.TimeAdjust, -c.minutes);
  EXPECT_EQ(Session.MinutesLeft, leftBefore) << "the chat costs the caller nothing";
  EXPECT_EQ(Session.ChatActive, 0);
  EXPECT_EQ(Session.InputText, "par") << "the interrupted line comes back";
  const std::string sent = line->TakeSent();
  EXPECT_NE(sent.find(c.began), std::string::npos) << Escaped(sent);
  EXPECT_NE(sent.find(c.ended), std::string::npos) << Escaped(sent);
}

// The second case passes midnight: 23:58 plus 5 minutes is 00:03. Subtracting times of day alone
// would give 3 - 1438 = -1435 minutes instead of 5.
INSTANTIATE_TEST_SUITE_P(Chats, ChatTest,
                         ::testing::Values(ChatCase{"SevenMinutes",
                                                    {2026, 12, 22, 10, 0, 0, 0},
                                                    7,
                                                    "Sysop CHAT active at 10:00",
                                                    "Sysop CHAT ended at 10:07"},
                                           ChatCase{"AcrossMidnight",
                                                    {2026, 12, 22, 23, 58, 0, 0},
                                                    5,
                                                    "Sysop CHAT active at 23:58",
                                                    "Sysop CHAT ended at 00:03"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SysopTest, EscEndsTheChatInTheMiddleOfALine) {
  line->Type("half a li");
  std::string chatRow;
  clock.At(10, [&] {
    // Read before the Esc is pushed, because leaving the chat puts the earlier screen back.
    chatRow = Row(3);
    keyboard.Push("\x1b");
    keyboard.Push("\r");
  });
  // A second F10 inside the chat is ignored.
  clock.At(5, [this] { keyboard.Push(std::string("\0D", 2)); });
  RunNoEnd([] { SysopKey(KeyF10); });
  EXPECT_EQ(Session.ChatActive, 0);
  // The Esc comes at 10 seconds, so ending before 12 shows that the chat didn't wait for the
  // caller to finish the line.
  EXPECT_LT(clock.Elapsed(), 12.0);
  const std::string sent = line->TakeSent();
  EXPECT_EQ(sent.find("Sysop CHAT active"), sent.rfind("Sysop CHAT active")) << "one chat only";
  EXPECT_EQ(chatRow, "half a li") << "the caller's line, not yet ended";
  EXPECT_NE(sent.find("Sysop CHAT ended at 10:00"), std::string::npos) << Escaped(sent);
}

TEST_F(SysopTest, ChatTurnsTheLocalDisplayOnForItsDurationOnly) {
  SysopKey(KeyF9);
  ASSERT_EQ(Session.LocalDisplay, 0);
  // 99 is neither on (-1) nor off (0), so the check below also fails if the callback didn't run.
  int16_t during = 99;
  std::string row1;
  clock.At(3, [&] {
    during = Session.LocalDisplay;
    row1 = Row(1);
    keyboard.Push("\x1b");
    keyboard.Push("\r");
  });
  RunNoEnd([] { SysopKey(KeyF10); });
  EXPECT_EQ(during, -1);
  EXPECT_EQ(row1.find("Sysop CHAT active at 10:00"), 0u) << row1;
  EXPECT_EQ(Session.LocalDisplay, 0);
  // The display was off before the chat, so the console has to end up blank again, status rows
  // included.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
}

// A shell or chat started while the door waits at a pause: the shell's and
// the chat's own pauses must not use up the waiting pause, whose Enter still
// ends without a line break, and the chat's lines each end with one.
struct PauseCase {
  const char* name;
  // The two-byte extended key that starts the shell (F5) or the chat (F10).
  std::string key;
  std::string typed;  // by the caller once the key was taken
};

class NestedPauseTest : public SysopTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(NestedPauseTest, ThePauseThatWasWaitingEndsWithoutALineBreak) {
  RecordingShell shell;
  platform::UseShell(&shell);
  // Leaves the cursor on row 5, the row expected again once both pauses are over.
  DoorPrint(std::string("Menu"), 15, 0, 0, 0, 5, 1, 0, 0, 0, 0);
  std::string chatRow3, chatRow4;
  keyboard.Push(GetParam().key);
  line->Type(GetParam().typed);
  clock.At(5, [&] {
    chatRow3 = Row(3);
    chatRow4 = Row(4);
    // The shell has already returned by now and just its pause is open, so the Esc is needed for
    // the chat alone. The two Enters that follow are used in order, the inner pause first.
    if (Session.ChatActive == 1) keyboard.Push("\x1b");
    keyboard.Push("\r");  // the shell's or chat's own pause
    keyboard.Push("\r");  // the pause that was waiting
  });
  line->TakeSent();
  RunNoEnd([] { PressEnter(); });
  platform::UseShell(nullptr);
  EXPECT_EQ(Session.PauseShown, 0);
  EXPECT_EQ(Session.CursorRow, 5);
  // The waiting pause ends by clearing its row: no line break may come
  // between the restored cursor position and that clearing.
  const std::string sent = line->TakeSent();
  // Finds the last erase-to-end-of-line, then the nearest move to row 23, column 1 at or before
  // it. That is where the waiting pause's final clearing starts.
  const size_t clear = sent.rfind("\x1b[23;1f", sent.rfind("\x1b[0K"));
  ASSERT_NE(clear, std::string::npos) << Escaped(sent);
  // Keeps clear - 2 in the next check from running below zero, which would wrap in an unsigned
  // size.
  ASSERT_GT(clear, 2u);
  EXPECT_NE(sent.substr(clear - 2, 2), "\r\n") << Escaped(sent.substr(clear - 40));
  // Chat text starts on row 3. Finding "two" on row 4 shows that the Enter after "one" did break
  // the line, unlike the Enter that ends the pause.
  if (GetParam().key == std::string("\0D", 2)) {
    EXPECT_EQ(chatRow3, "one");
    EXPECT_EQ(chatRow4, "two");
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, NestedPauseTest,
                         ::testing::Values(PauseCase{"Shell", std::string("\0?", 2), ""},
                                           PauseCase{"Chat", std::string("\0D", 2), "one\rtwo\r"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SysopTest, EscDuringChatEndsTheRunningInputAtOnce) {
  // Sets the flag by hand to run a single input as if a chat were open, without the chat's own
  // screen and pause.
  Session.ChatActive = 1;
  line->Type("abc");
  keyboard.Push("x");
  keyboard.Push("\x1b");
  RunNoEnd([] { DoorInput(0, 0, 10, 0, 1, std::string(), 11, 0, 0, 0, 1); });
  // The text typed so far, from either side, is replaced by the lone Esc character, which tells
  // the code that asked for the input why it ended.
  EXPECT_EQ(Session.InputText, "\x1b");
  EXPECT_EQ(line->TakeSent().find("\r\n"), std::string::npos) << "no line break";
  // Session is global, so the flag set by hand is taken back here.
  Session.ChatActive = 0;
}

}  // namespace
