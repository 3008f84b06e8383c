#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

class ConsoleTest : public DoorFixture {
 protected:
  void SetUp() override {
    DoorFixture::SetUp();
    platform::ConsoleReset();
  }
  void TearDown() override {
    platform::ConsoleReset();
    DoorFixture::TearDown();
  }
  int Char(int row, int col) { return Cell(row, col) & 0xFF; }
};

TEST_F(ConsoleTest, AnsiColoursReadBackAsPcAttributes) {
  struct Case {
    const char* sgr;
    int attr;
  };
  const Case cases[] = {
      {"\x1b[0m", 0x07},                     // default colours are grey on black
      {"\x1b[0;34;40m", 0x01},               // ANSI blue is PC 1
      {"\x1b[0;31;44m", 0x14},               // red on blue
      {"\x1b[0;33;40m", 0x06},               // brown
      {"\x1b[1;33;41m", 0x4E},               // bold adds 8: yellow on red
      {"\x1b[1;37;40m\x1b[5;37;40m", 0x8F},  // bright, then blink added
      {"\x1b[0;5;36;40m", 0x83},             // blinking cyan
      {"\x1b[0;93;40m", 0x0E},               // bright ANSI colours count as bold
      {"\x1b[0;7;32;40m", 0x20},             // reverse swaps
  };
  int row = 1;
  for (const Case& c : cases) {
    platform::ConsoleWrite(std::string("\x1b[") + std::to_string(row) + ";5H" + c.sgr + "X");
    EXPECT_EQ(Attr(row, 5), c.attr) << Escaped(c.sgr);
    EXPECT_EQ(Char(row, 5), 'X');
    ++row;
  }
  EXPECT_EQ(Attr(1, 1), 0x07);  // untouched cells
}

// ANSI art drawn with current editors carries colour sequences with more
// parameters than the model keeps; one may also arrive split between two
// writes (a file is sent in pieces). The model survives them and the
// sequences after them still work.
TEST_F(ConsoleTest, SequencesWithManyParametersAreSafe) {
  std::string many = "\x1b[";
  for (int i = 0; i < 40; ++i) many += std::to_string(i % 8 + 30) + ";";
  many += "0m";
  struct Case {
    const char* name;
    std::vector<std::string> writes;
  };
  const Case cases[] = {
      // First, while nothing has been written that could be repeated.
      {"a repeat with nothing to repeat", {"\x1b[b", "\x1b[5b"}},
      {"24-bit colours with sub-parameters", {"\x1b[38:2:59:66:97;48:2:36:40:59;58:2:224:175:104;4:3m"}},
      {"forty parameters", {many}},
      {"split between writes", {many.substr(0, 45), many.substr(45)}},
      {"separators only", {"\x1b[" + std::string(300, ';') + "m"}},
      {"8-bit characters inside the sequence",
       {"\x1b\xFF\xFF[" + many.substr(2, 40) + "\xFF\xFF" + many.substr(42)}},
      {"intermediate bytes before the bracket",
       {"\x1b#[" + std::string(20, ';') + "2m", "\x1b ![" + many.substr(2)}},
  };
  int row = 1;
  for (const Case& c : cases) {
    platform::ConsoleWrite("\x1b[" + std::to_string(row) + ";1H");
    for (const std::string& w : c.writes) platform::ConsoleWrite(w);
    platform::ConsoleWrite("\x1b[0;1;31;44mA");
    EXPECT_EQ(Char(row, 1), 'A') << c.name;
    EXPECT_EQ(Attr(row, 1), 0x1C) << c.name;
    ++row;
  }
}

// One print of two million characters goes into the model in pieces; a
// character of the door's set is never cut in two between them.
TEST_F(ConsoleTest, HugeWriteIsTakenWhole) {
  std::string huge(2000000, static_cast<char>(0xDB));  // full blocks, three bytes each in the model
  huge += "\x1b[25;1HEND";
  platform::ConsoleWrite(huge);
  EXPECT_EQ(platform::ConsoleRowText(25).substr(0, 3), "END");
  EXPECT_EQ(platform::ConsoleRowText(24), std::string(80, static_cast<char>(0xDB)));
}

TEST_F(ConsoleTest, Cp437CharactersRoundTripThroughTheModel) {
  std::string all;
  for (int c = 128; c < 256; ++c) all += static_cast<char>(c);
  platform::ConsoleWrite("\x1b[2;1H" + all.substr(0, 80) + "\x1b[3;1H" + all.substr(80));
  EXPECT_EQ(platform::ConsoleRowText(2), all.substr(0, 80));
  EXPECT_EQ(platform::ConsoleRowText(3).substr(0, 48), all.substr(80));
  // Box drawing goes to the terminal as the Unicode box characters.
  EXPECT_EQ(platform::Cp437ToUtf8("\xC9\xCD\xBB", false), "\u2554\u2550\u2557");
  for (int c = 1; c < 256; ++c) {
    EXPECT_EQ(platform::UnicodeToCp437(platform::Cp437ToUnicode(static_cast<unsigned char>(c))), c) << c;
  }
}

TEST_F(ConsoleTest, ControlCodesActInWritesAndShowAsGlyphsInCellWrites) {
  platform::ConsoleWrite("\x1b[5;1Habc\bZ\r\n\tT");
  EXPECT_EQ(Row(5), "abZ");
  EXPECT_EQ(Row(6), "        T");
  // Through the cell writes 24-27 are the arrows of the sysop's key help.
  for (int c = 24; c <= 27; ++c) platform::ConsolePutCell(24, c - 23, static_cast<unsigned char>(c), 0x70);
  EXPECT_EQ(Row(24), "\x18\x19\x1A\x1B");
  EXPECT_EQ(platform::Cp437ToUtf8("\x18\x1A", true), "\u2191\u2192");
  EXPECT_EQ(Attr(24, 1), 0x70);
}

TEST_F(ConsoleTest, WindowScrollsWithoutTouchingTheStatusRows) {
  platform::ConsolePutCell(24, 1, 'S', 0x70);
  platform::ConsolePutCell(25, 80, 'T', 0x70);  // the last cell: no scroll
  EXPECT_EQ(Row(25), std::string(79, ' ') + "T");
  platform::ConsoleWrite("\x1b[1;1Hfirst");
  platform::ConsoleSetWindow(1, 23);
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 1);  // setting the window keeps the cursor
  EXPECT_EQ(col, 6);
  platform::ConsoleSetCursor(23, 1);
  platform::ConsoleWrite("bottom\r\nnext\r\n");
  EXPECT_EQ(Row(21), "bottom");
  EXPECT_EQ(Row(22), "next");
  EXPECT_EQ(Row(1), "");  // "first" scrolled out of the window
  EXPECT_EQ(Row(24), "S");
  EXPECT_EQ(Row(25), std::string(79, ' ') + "T");
}

TEST_F(ConsoleTest, CellWritesAndTeletypeKeepTheirColours) {
  platform::ConsoleSetCursor(3, 10);
  platform::ConsolePutCell(10, 20, '#', 0xCF);
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 3);  // a cell write leaves the cursor
  EXPECT_EQ(col, 10);
  EXPECT_EQ(Attr(10, 20), 0xCF);
  platform::ConsoleSetColour(12, 0);
  for (char c : std::string("Hi")) platform::ConsoleTeletype(static_cast<unsigned char>(c));
  EXPECT_EQ(Row(3), std::string(9, ' ') + "Hi");
  EXPECT_EQ(Attr(3, 10), 0x0C);
  platform::ConsoleSetColour(28, 0);  // 16 and up blink
  platform::ConsoleTeletype('!');
  EXPECT_EQ(Attr(3, 12), 0x8C);

  // A run of cells: cut at column 80, nothing wraps or scrolls, the cursor
  // stays, and the column after the text comes back.
  EXPECT_EQ(platform::ConsolePutText(25, 76, "WXYZ12", 0x70), 82);
  EXPECT_EQ(Row(25), std::string(75, ' ') + "WXYZ1");
  EXPECT_EQ(Attr(25, 80), 0x70);
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(platform::ConsolePutText(4, 0, "ab", 0x1F), 2);  // column 0 is off the screen
  EXPECT_EQ(Row(4), "b");
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 13);
}

TEST_F(ConsoleTest, ClearsUseTheCurrentColourAndRespectTheWindow) {
  platform::ConsolePutCell(24, 1, 'S', 0x70);
  platform::ConsoleWrite("\x1b[1;1Htop");
  platform::ConsoleSetWindow(1, 23);
  platform::ConsoleSetColour(15, 1);
  platform::ConsoleClearWindow();
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Attr(1, 1), 0x1F);
  EXPECT_EQ(Row(24), "S");
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 1);
  platform::ConsoleWrite("\x1b[5;5Hx\x1b[2J");  // the DOS driver homes the cursor on a clear
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 1);
  platform::ConsoleClearAll();
  EXPECT_EQ(Row(24), "");
}

TEST_F(ConsoleTest, ResetLeavesABlankGreyScreen) {
  platform::ConsoleSetColour(14, 4);
  platform::ConsoleSetWindow(1, 23);
  platform::ConsoleWrite("\x1b[12;12Hjunk");
  platform::ConsoleReset();
  EXPECT_EQ(Row(12), "");
  EXPECT_EQ(Attr(12, 12), 0x07);
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 101);
  // The window is the whole screen again: a line feed on row 25 scrolls.
  platform::ConsoleWrite("\x1b[25;1Hlast\r\n");
  EXPECT_EQ(Row(24), "last");
  EXPECT_FALSE(platform::ConsoleIsTerminal());
}

// Everything the sysop's terminal has received so far.
std::string Drain(int master) {
  std::string got;
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The door attaches standard input and output: two descriptors of one
// terminal. Whichever is put back last must not bring back raw settings.
class ConsoleTerminalTest : public ConsoleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsoleTerminalTest, AttachedTerminalIsRawShowsTheModelAndIsPutBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int input = GetParam() ? dup(slave) : slave;
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_lflag & ECHO);

  platform::ConsoleWrite("\x1b[2;3H\xC9\xCD\xBB");
  platform::ConsoleAttach(input, slave);
  EXPECT_TRUE(platform::ConsoleIsTerminal());
  termios raw{};
  tcgetattr(slave, &raw);
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  std::string painted = Drain(master);
  EXPECT_NE(painted.find("\u2554\u2550\u2557"), std::string::npos) << "the model was not pushed";

  // (Only changed cells are painted: the two texts share none.)
  platform::ConsoleWrite("\x1b[3;1HLIVE");
  EXPECT_EQ(Drain(master).find("LIVE"), std::string::npos) << "painted before the door waits";
  platform::TheClock().Sleep(0);  // a wait brings the terminal up to date
  EXPECT_NE(Drain(master).find("LIVE"), std::string::npos);

  // What the door drew last (the shell's cleared screen) is on the terminal
  // before the child program starts.
  platform::ConsoleWrite("\x1b[3;1Hgone");
  platform::ConsoleSuspend();  // a child program gets a cooked terminal
  termios cooked{};
  tcgetattr(slave, &cooked);
  EXPECT_TRUE(cooked.c_lflag & ECHO);
  EXPECT_TRUE(cooked.c_oflag & OPOST);
  // The child starts where the door left the cursor (the sysop's shell on a
  // cleared screen: at the top), not under the door's last row.
  std::string handedOver = Drain(master);
  EXPECT_NE(handedOver.find("gone"), std::string::npos) << Escaped(handedOver);
  EXPECT_EQ(handedOver.substr(handedOver.rfind("\x1b[")), "\x1b[3;5H") << Escaped(handedOver);
  platform::ConsoleResume();
  tcgetattr(slave, &raw);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_NE(Drain(master).find("gone"), std::string::npos) << "no repaint after the child";

  platform::ConsoleRestore();
  platform::ConsoleRestore();  // a second restore changes nothing
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_FALSE(platform::ConsoleIsTerminal());
  if (input != slave) close(input);
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ConsoleTerminalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "InputAndOutputApart" : "OneDescriptor");
                         });

// A terminal attached to be taken later: nothing is written to it and its
// settings stay as they are until the first wait, and one let go of before
// that is never touched; the first wait paints the whole model, as an
// attach at once would have.
TEST_F(ConsoleTest, TerminalTakenAtTheFirstWaitOrLetGoUntouched) {
  for (bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "a wait comes" : "let go first");
    platform::ConsoleReset();
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    tcgetattr(slave, &before);
    platform::ConsoleAttachWhenShown(slave, slave);
    EXPECT_TRUE(platform::ConsoleIsTerminal());
    platform::ConsoleClearAll();
    platform::ConsoleWrite("\x1b[2;3Hearly");
    termios now{};
    tcgetattr(slave, &now);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(Drain(master), "");
    if (wait) {
      platform::TheClock().Sleep(0);
      tcgetattr(slave, &now);
      EXPECT_FALSE(now.c_lflag & (ECHO | ICANON));
      EXPECT_NE(Drain(master).find("early"), std::string::npos) << "the model was not painted";
    }
    platform::ConsoleLetGo();
    EXPECT_FALSE(platform::ConsoleIsTerminal());
    if (!wait) {
      EXPECT_EQ(Drain(master), "");
    }
    tcgetattr(slave, &now);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    close(master);
    close(slave);
  }
}

// Rows of a terminal of the given size after it is sent bytes (ASCII only).
std::vector<std::string> Shown(const std::string& bytes, int rows, int cols) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::string> out;
  for (int r = 0; r < rows; ++r) {
    std::string row;
    for (int c = 0; c < cols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      row += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
    }
    out.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
  }
  vterm_free(vt);
  return out;
}

TEST_F(ConsoleTest, SmallerTerminalShowsTheTopLeftAndAResizeRepaints) {
  winsize small{};
  small.ws_row = 20;
  small.ws_col = 60;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &small), 0);
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += static_cast<char>('A' + i % 26);
  platform::ConsoleWrite("\x1b[1;1H" + wide + "\x1b[2;1Hsecond\x1b[24;1Hstatus\x1b[3;70H");
  platform::ConsoleAttach(slave, slave);
  std::string painted = Drain(master);
  std::vector<std::string> rows = Shown(painted, 20, 60);
  EXPECT_EQ(rows[0], wide.substr(0, 60));
  EXPECT_EQ(rows[1], "second") << "the cut-off end of row 1 wrapped onto row 2";
  for (int r = 2; r < 20; ++r) EXPECT_EQ(rows[static_cast<size_t>(r)], "") << "row " << r + 1;

  winsize full{};
  full.ws_row = 25;
  full.ws_col = 80;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &full), 0);
  platform::ConsoleWrite("\x1b[3;1Hthird");
  platform::ConsoleFlush();
  rows = Shown(painted + Drain(master), 25, 80);
  EXPECT_EQ(rows[0], wide);
  EXPECT_EQ(rows[2], "third");
  EXPECT_EQ(rows[23], "status");
  platform::ConsoleRestore();
  close(master);
  close(slave);
}

// What is drawn while no terminal shows the console waits to be given to
// the model, all of it and in order, also when so much piles up that part
// goes in halfway through a sequence. A terminal that comes later is painted
// the whole screen and does not hear a bell rung before it came.
TEST_F(ConsoleTest, WhatIsDrawnUnseenIsAllThereWhenATerminalComes) {
  platform::ConsoleBeep();
  platform::ConsoleWrite("\x1b[1;1Hfirst");
  // Well past what may pile up, and a sequence split over two writes.
  for (int i = 0; i < 3000; ++i)
    platform::ConsoleWrite("\x1b[2;1Hfiller line " + std::to_string(i) + "      ");
  platform::ConsoleWrite("\x1b[1");
  platform::ConsoleWrite("0;4Hsplit\x1b[24;1Hstatus");
  platform::ConsoleSetWindow(1, 23);
  int row = 0, col = 0;
  platform::ConsoleGetCursor(row, col);
  EXPECT_EQ(row * 100 + col, 2407) << "setting the window moved the cursor";
  platform::ConsoleWrite("\x1b[3;1Hlast");

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::ConsoleAttach(slave, slave);
  const std::string painted = Drain(master);
  EXPECT_EQ(painted.find('\a'), std::string::npos) << "a bell from before the terminal came";
  std::vector<std::string> rows = Shown(painted, 25, 80);
  EXPECT_EQ(rows[0], "first");
  EXPECT_EQ(rows[1], "filler line 2999");
  EXPECT_EQ(rows[2], "last");
  EXPECT_EQ(rows[9], "   split");
  EXPECT_EQ(rows[23], "status");
  platform::ConsoleRestore();
  close(master);
  close(slave);
}

// Screen after screen drawn with nobody shown the console, far more than
// may pile up: the model a terminal or a reader finds is the one it would
// find had it looked after every screen, colours, window, terminal modes and
// cursor included.
TEST_F(ConsoleTest, ScreensDrawnUnseenLeaveTheModelTheyWouldLeaveSeen) {
  auto draw = [](int screen) {
    // Now and then the modes change, before a screen's clear: they hold for
    // every screen after it.
    if (screen % 50 == 0 || screen == 1) {
      platform::ConsoleWrite(screen % 100 == 0 ? "\x1b[?7h" : "\x1b[?7l");  // wrap, or cut a long row
      platform::ConsoleSetWindow(1, screen % 100 == 0 ? 23 : 20);
      platform::ConsoleCursorVisible(screen % 100 != 0);
      platform::ConsoleWrite("\x1b[4" + std::to_string(screen / 50 % 6 + 1) + "m");
    }
    platform::ConsoleWrite("\x1b[2J");  // in the colour set before it
    for (int row = 1; row <= 22; ++row) {
      platform::ConsoleWrite("\x1b[" + std::to_string(row) + ";1H\x1b[1;3" + std::to_string(row % 8) +
                             "mScreen " + std::to_string(screen) + " row " + std::to_string(row) +
                             std::string(90, '.'));
    }
    platform::ConsolePutText(24, 1, "status " + std::to_string(screen), 0x1E);
    platform::ConsoleWrite("\x1b[5;7Hafter\x1b[20;1H\r\n\r\n");  // scrolls the window
  };
  struct Model {
    std::vector<uint16_t> cells = std::vector<uint16_t>(2000);
    int row = 0, col = 0;
    bool cursorShown = false;
  };
  auto read = [] {
    Model m;
    platform::ConsoleReadScreen(m.cells.data());
    platform::ConsoleGetCursor(m.row, m.col);
    m.cursorShown = platform::ConsoleCursorShown();
    return m;
  };
  for (int last : {375, 400, 401}) {
    SCOPED_TRACE("screens " + std::to_string(last));
    platform::ConsoleReset();
    for (int screen = 1; screen <= last; ++screen) {
      draw(screen);
      read();
    }
    const Model looked = read();
    platform::ConsoleReset();
    for (int screen = 1; screen <= last; ++screen) draw(screen);
    const Model unseen = read();
    EXPECT_EQ(unseen.cells, looked.cells);
    EXPECT_EQ(unseen.row * 100 + unseen.col, looked.row * 100 + looked.col);
    EXPECT_EQ(unseen.cursorShown, looked.cursorShown);
  }
}

// A caller paging faster than the sysop's terminal is painted: the screens
// between two paints may be left out of the model, but the terminal gets
// the last one, and a bell rung among them still rings.
TEST_F(ConsoleTest, ScreensBetweenTwoPaintsAreLeftOutButTheirBell) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::ConsoleAttach(slave, slave);
  std::string painted = Drain(master);
  const int screens = 200;  // about 600 KB, several times what may pile up
  for (int screen = 1; screen <= screens; ++screen) {
    platform::ConsoleWrite("\x1b[2J");
    for (int row = 1; row <= 23; ++row)
      platform::ConsoleWrite("\x1b[" + std::to_string(row) + ";1H\x1b[1;3" + std::to_string(row % 8) +
                             "mScreen " + std::to_string(screen) + " row " + std::to_string(row) +
                             std::string(50, '.'));
    if (screen == 20) platform::ConsoleBeep();
  }
  platform::ConsoleFlush();
  const std::string change = Drain(master);
  EXPECT_NE(change.find('\a'), std::string::npos) << "the bell was lost";
  painted += change;
  const std::vector<std::string> rows = Shown(painted, 25, 80);
  EXPECT_EQ(rows[0], "Screen 200 row 1" + std::string(50, '.'));
  EXPECT_EQ(rows[22], "Screen 200 row 23" + std::string(50, '.'));
  EXPECT_EQ(Attr(23, 1), 0x0F) << "the colour of the last row drawn";
  platform::ConsoleRestore();
  close(master);
  close(slave);
}

// A terminal that shows the console is sent the cells that changed, not the
// rows they are in, and colour strings only where the colour changes.
TEST_F(ConsoleTest, ATerminalIsPaintedOnlyTheCellsThatChanged) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::ConsoleAttach(slave, slave);
  for (int row = 1; row <= 23; ++row) {
    platform::ConsoleWrite("\x1b[" + std::to_string(row) + ";1H\x1b[1;33;44m" +
                           std::string(80, static_cast<char>('A' + row % 26)));
  }
  platform::ConsoleFlush();
  std::string painted = Drain(master);
  platform::ConsolePutCell(7, 40, 'Z', 0x1E);  // the same colour as its row
  platform::ConsolePutCell(9, 10, 'Y', 0x4F);
  platform::ConsoleFlush();
  const std::string change = Drain(master);
  EXPECT_NE(change.find('Z'), std::string::npos);
  EXPECT_NE(change.find('Y'), std::string::npos);
  EXPECT_LT(change.size(), 80u) << "a row was painted again: " << Escaped(change);
  std::vector<std::string> rows = Shown(painted + change, 25, 80);
  EXPECT_EQ(rows[6], std::string(39, 'H') + "Z" + std::string(40, 'H'));
  EXPECT_EQ(rows[8], std::string(9, 'J') + "Y" + std::string(70, 'J'));
  platform::ConsoleRestore();
  close(master);
  close(slave);
}

// Keys faster than anyone can watch get the sysop's terminal painted every
// few milliseconds, not after each key; what the burst drew last still
// reaches the terminal while the door waits with nothing more to come, and
// the wait lasts as long as it was asked to.
TEST_F(ConsoleTest, APaintPutOffInABurstIsMadeWhileTheDoorWaits) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::ConsoleAttach(slave, slave);
  // A console that is the caller's own screen is painted at every wait.
  platform::ConsoleWrite("local");
  EXPECT_LT(platform::ConsoleFlushSoon(platform::MonotonicSeconds()), 0);
  platform::ConsoleWrite("ly");
  EXPECT_LT(platform::ConsoleFlushSoon(platform::MonotonicSeconds()), 0);
  platform::ConsoleSetPaintGap(0.05);
  platform::ConsoleWrite("first");
  platform::ConsoleFlush();
  platform::ConsoleWrite("\x1b[2;1Hlast");
  EXPECT_GT(platform::ConsoleFlushSoon(platform::MonotonicSeconds()), 0);
  std::string now;
  char buf[4096];
  pollfd ready{master, POLLIN, 0};
  for (ssize_t n = 0; poll(&ready, 1, 0) > 0 && (n = read(master, buf, sizeof buf)) > 0;)
    now.append(buf, static_cast<size_t>(n));
  EXPECT_NE(now.find("ly", now.find("local")), std::string::npos) << Escaped(now);
  EXPECT_NE(now.find("first"), std::string::npos) << Escaped(now);
  EXPECT_EQ(now.find("last"), std::string::npos) << "painted at once: " << Escaped(now);

  // The terminal is read beside the wait, so that when the paint comes is
  // seen: when it is due, not when the wait ends.
  double paintedAt = -1;
  std::string later;
  std::thread reader([&] {
    pollfd in{master, POLLIN, 0};
    while (later.find("last") == std::string::npos && poll(&in, 1, 1000) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      later.append(buf, static_cast<size_t>(n));
    }
    paintedAt = platform::MonotonicSeconds();
  });
  platform::UseClock(nullptr);
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  const double start = platform::MonotonicSeconds();
  EXPECT_FALSE(platform::TheClock().WaitReadable({quiet[0]}, 1.0));
  EXPECT_GE(platform::MonotonicSeconds() - start, 0.99) << "the paint ended the wait";
  platform::UseClock(&clock);
  reader.join();
  EXPECT_NE(later.find("last"), std::string::npos) << Escaped(later);
  EXPECT_LT(paintedAt - start, 0.5) << "the paint waited for the end of the wait";
  close(quiet[0]);
  close(quiet[1]);
  platform::ConsoleRestore();
  close(master);
  close(slave);
}

TEST_F(ConsoleTest, TerminalThatGoesAwayStopsTheMirrorNotTheDoor) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::ConsoleAttach(slave, slave);
  Drain(master);
  close(master);  // the sysop's window closed
  platform::ConsoleWrite("\x1b[4;1Hstill here");
  platform::ConsoleWrite("\x1b[5;1Hand here");
  platform::ConsoleFlush();
  EXPECT_EQ(Row(4), "still here");
  EXPECT_EQ(Row(5), "and here");
  EXPECT_FALSE(platform::ConsoleIsTerminal());
  platform::ConsoleRestore();
  close(slave);
}

}  // namespace
