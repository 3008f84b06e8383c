#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/harness.h"

namespace {

std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// All keys the decoder makes of bytes, with a flush at the end (the gap
// after the last byte).
std::vector<std::string> Decode(const std::string& bytes) {
  platform::KeyDecoder d;
  std::vector<std::string> keys;
  for (char c : bytes) {
    d.Feed(static_cast<unsigned char>(c));
    for (std::string k = d.Take(); !k.empty(); k = d.Take()) keys.push_back(k);
  }
  d.Flush();
  for (std::string k = d.Take(); !k.empty(); k = d.Take()) keys.push_back(k);
  return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
  struct Case {
    const char* bytes;
    std::string key;
  };
  const Case cases[] = {
      // Cursor keys: xterm normal and application mode, with modifiers.
      {"\x1b[A", Ext(0x48)},
      {"\x1b[B", Ext(0x50)},
      {"\x1b[D", Ext(0x4B)},
      {"\x1b[C", Ext(0x4D)},
      {"\x1bOA", Ext(0x48)},
      {"\x1bOB", Ext(0x50)},
      {"\x1bOC", Ext(0x4D)},
      {"\x1bOD", Ext(0x4B)},
      {"\x1b[1;5C", Ext(0x4D)},
      {"\x1b[a", Ext(0x48)},  // rxvt shifted
      {"\x1b[d", Ext(0x4B)},
      {"\x1b[Z", Ext(0x0F)},  // Shift-Tab
      {"\x1bOM", "\r"},       // keypad Enter
      // Home and End in the four spellings.
      {"\x1b[H", Ext(0x47)},
      {"\x1b[1~", Ext(0x47)},
      {"\x1b[7~", Ext(0x47)},
      {"\x1bOH", Ext(0x47)},
      {"\x1b[F", Ext(0x4F)},
      {"\x1bOF", Ext(0x4F)},
      {"\x1b[4~", Ext(0x4F)},
      {"\x1b[8~", Ext(0x4F)},
      {"\x1b[5~", Ext(0x49)},
      {"\x1b[6~", Ext(0x51)},
      {"\x1b[2~", Ext(0x52)},
      {"\x1b[3~", Ext(0x53)},
      // Function keys: VT100/xterm, rxvt, linux console.
      {"\x1bOP", Ext(0x3B)},
      {"\x1bOS", Ext(0x3E)},
      {"\x1b[11~", Ext(0x3B)},
      {"\x1b[13~", Ext(0x3D)},
      {"\x1b[15~", Ext(0x3F)},
      {"\x1b[17~", Ext(0x40)},
      {"\x1b[19~", Ext(0x42)},
      {"\x1b[20~", Ext(0x43)},
      {"\x1b[21~", Ext(0x44)},
      {"\x1b[23~", Ext(0x85)},
      {"\x1b[24~", Ext(0x86)},
      {"\x1b[6;5~", Ext(0x51)},  // a modifier on an editing key changes nothing
      {"\x1b[[A", Ext(0x3B)},
      {"\x1b[[E", Ext(0x3F)},
      // Alt with a letter, either case.
      {"\x1bx", Ext(0x2D)},
      {"\x1bX", Ext(0x2D)},
      {"\x1bn", Ext(0x31)},
      {"\x1b"
       "a",
       Ext(0x1E)},
      {"\x1bz", Ext(0x2C)},
      {"\x1bq", Ext(0x10)},
      {"\x1bm", Ext(0x32)},
      // Ordinary keys; DEL is the Backspace key, LF alone is Enter.
      {"a", "a"},
      {"\x7f", "\b"},
      {"\b", "\b"},
      {"\n", "\r"},
      {"\r", "\r"},
      {"\t", "\t"},
      {"\xc3\xa9", "\x82"},  // UTF-8 e-acute is CP437 130
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys = Decode(c.bytes);
    ASSERT_EQ(keys.size(), 1u) << Escaped(c.bytes);
    EXPECT_EQ(keys[0], c.key) << Escaped(c.bytes) << " gave " << Escaped(keys[0]);
  }
}

TEST(KeyDecoder, EscapeAloneWaitsForTheGap) {
  platform::KeyDecoder d;
  d.Feed(0x1b);
  EXPECT_EQ(d.Take(), "");
  EXPECT_TRUE(d.Pending());
  d.Flush();
  EXPECT_EQ(d.Take(), "\x1b");
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  // A cursor report, a modified F1 and F5, unknown numbers, a mouse-ish private
  // sequence, a sequence cut short by the gap: nothing of them is typed,
  // and the key after each still comes through.
  const char* noise[] = {"\x1b[12;40R", "\x1b[1;2P",  "\x1b[99~", "\x1b[0~",
                         "\x1b[15;2~",  "\x1b[?1;2c", "\x1b[1;",  "\x1bOz"};
  for (const char* n : noise) {
    std::vector<std::string> keys = Decode(std::string(n) + (std::string(n) == "\x1b[1;" ? "" : "k"));
    std::vector<std::string> want;
    if (std::string(n) != "\x1b[1;") want.push_back("k");
    EXPECT_EQ(keys, want) << Escaped(n);
  }
}

TEST(KeyDecoder, KeysInARowStaySeparate) {
  std::vector<std::string> want = {"\x1b", Ext(0x48), "y", Ext(0x44), "\r"};
  EXPECT_EQ(Decode("\x1b\x1b[Ay\x1b[21~\r"), want);
  // ESC then a key that is no Alt combination: both keys.
  std::vector<std::string> esc = {"\x1b", "."};
  EXPECT_EQ(Decode("\x1b."), esc);
}

TEST(FakeKeyboardTest, TypesOneKeyPerCharacterInOrder) {
  platform::FakeKeyboard kb;
  kb.Type("ab");
  kb.Push(Ext(0x44));
  EXPECT_TRUE(kb.Waiting());
  EXPECT_EQ(kb.Read(), "a");
  EXPECT_EQ(kb.Read(), "b");
  EXPECT_EQ(kb.Read(), Ext(0x44));
  EXPECT_EQ(kb.Read(), "");
  EXPECT_FALSE(kb.Waiting());
}

}  // namespace

namespace {

TEST(TerminalKeyboard, ReadsDecodedKeysWithoutBlocking) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::KeyboardAttach(fds[0]);
  platform::Keyboard& kb = platform::TheKeyboard();
  EXPECT_EQ(kb.Fd(), fds[0]);
  EXPECT_EQ(kb.Read(), "");  // nothing typed: no wait
  const std::string typed = "\x1b[21~q\x1b";
  ASSERT_EQ(write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_TRUE(kb.Waiting());
  EXPECT_EQ(kb.Read(), Ext(0x44));
  EXPECT_EQ(kb.Read(), "q");
  EXPECT_EQ(kb.Read(), "\x1b");  // the lone ESC after the short gap
  EXPECT_EQ(kb.Read(), "");
  close(fds[1]);  // the terminal went away: no keys, no failure
  EXPECT_EQ(kb.Read(), "");
  platform::KeyboardDetach();
  EXPECT_EQ(platform::TheKeyboard().Fd(), -1);
  close(fds[0]);
}

// Within a pass of the door's input loop a keyboard found quiet is not
// looked at again before the next wait, and that wait ends at once for the
// key that came meanwhile; outside a pass every look sees what came.
TEST(TerminalKeyboard, AQuietLookInAPassStandsUntilTheNextWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::KeyboardAttach(fds[0]);
  platform::Keyboard& kb = platform::TheKeyboard();
  platform::UseClock(nullptr);
  {
    const platform::QuietPass pass;
    EXPECT_FALSE(kb.Waiting());
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    EXPECT_FALSE(kb.Waiting()) << "looked at again within the pass";
    const double start = platform::MonotonicSeconds();
    EXPECT_TRUE(platform::TheClock().WaitReadable({kb.Fd()}, 5));
    EXPECT_LT(platform::MonotonicSeconds() - start, 1.0);
    EXPECT_EQ(kb.Read(), "a");
    EXPECT_FALSE(kb.Waiting());
  }
  ASSERT_EQ(write(fds[1], "b", 1), 1);
  EXPECT_EQ(kb.Read(), "b") << "a pass that ended still held the keyboard quiet";
  platform::KeyboardDetach();
  close(fds[0]);
  close(fds[1]);
}

TEST(ShellTest, RunPassesArgumentsUntouchedAndReturnsTheStatus) {
  platform::Shell& shell = platform::TheShell();
  EXPECT_EQ(shell.Run({"sh", "-c", "exit 7"}), 7);
  // An argument full of shell syntax stays one argument.
  EXPECT_EQ(shell.Run({"test", "a; exit 3", "=", "a; exit 3"}), 0);
  EXPECT_EQ(shell.Run({"/no/such/program"}), 127);
  EXPECT_EQ(shell.Run({}), 127);
}

}  // namespace
