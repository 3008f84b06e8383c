// The line editor's rules, key by key: the endings, the limit, erasing,
// word wrap and taking a wrapped row back; and the terminal's escape
// sequences taken out of the caller's keys.
#include "door/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct EditCase {
  const char* name;
  LineEditor::Rules rules;
  std::string keys;
  // What the steps did, beyond showing a typed character: "+" typed and not
  // shown, "!" bell, "<" rubbed out, "-" dropped unseen, "^N" back up to
  // column N, "/word@N" the word from column N moved down, "$" done.
  std::string trace;
  std::string answer;
  size_t keysLeft = 0;  // keys after the one that completed the answer
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditorTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditorTest, KeysMakeTheAnswer) {
  const EditCase& c = GetParam();
  std::string text;
  LineEditor editor(text, c.rules);
  // The output column, moved the way the screen moves it for each step.
  int col = c.rules.startCol;
  std::string trace;
  size_t used = 0;
  bool done = false;
  while (used < c.keys.size() && !done) {
    const EditStep step = editor.Key(static_cast<unsigned char>(c.keys[used++]), col);
    if (step.bell) trace += "!";
    if (step.typed != 0 && !step.shown) trace += "+";
    if (step.shown) col = std::min(col + 1, kLastColumn);
    if (step.dropped) trace += step.rubbedOut ? "<" : "-";
    if (step.rubbedOut) col = std::max(col - 1, 1);
    if (step.backToCol != 0) {
      trace += "^" + std::to_string(step.backToCol);
      col = step.backToCol;
    }
    if (step.wrapped) {
      trace += "/" + step.movedDown + "@" + std::to_string(step.tailCol);
      col = 1 + static_cast<int>(step.movedDown.size());
    }
    if (step.done) trace += "$";
    done = step.done;
  }
  EXPECT_EQ(trace, c.trace);
  EXPECT_EQ(editor.Answer(), c.answer);
  EXPECT_EQ(c.keys.size() - used, c.keysLeft);
}

constexpr LineEditor::Rules kFree{0, 0, true, 1};
constexpr LineEditor::Rules kHotKey{1, 1, true, 1};
constexpr LineEditor::Rules kThreeRefused{3, 0, true, 1};
constexpr LineEditor::Rules kThreeEnds{3, 1, true, 1};
constexpr LineEditor::Rules kThreeUnenforced{3, 2, true, 1};
constexpr LineEditor::Rules kInvisible{0, 0, false, 1};
// Typing near the end of a row: a prompt left the cursor in column 75.
constexpr LineEditor::Rules kAt75{0, 0, true, 75};
constexpr LineEditor::Rules kAt77SixRefused{6, 0, true, 77};
constexpr LineEditor::Rules kAt78{0, 0, true, 78};

INSTANTIATE_TEST_SUITE_P(
    Rules, EditorTest,
    ::testing::Values(
        EditCase{"HotKeyEndsAtOnce", kHotKey, "5x", "$", "5", 1},
        EditCase{"EnterEnds", kFree, "ok\rmore", "$", "ok", 4}, EditCase{"BareEnter", kFree, "\r", "$", ""},
        EditCase{"LimitRefusesWithABell", kThreeRefused, "abcd\r", "!$", "abc"},
        EditCase{"LimitEndsTheAnswer", kThreeEnds, "abcd", "$", "abc", 1},
        EditCase{"OtherAutoEnterSetsNoLimit", kThreeUnenforced, "abcd\r", "$", "abcd"},
        EditCase{"BackspaceErases", kFree, "ab\bc\r", "<$", "ac"},
        EditCase{"BackspaceOnEmptyDoesNothing", kFree, "\b\bz\r", "$", "z"},
        EditCase{"BackspaceFreesRoomUnderTheLimit", kThreeRefused, "abc\bd\r", "<$", "abd"},
        EditCase{"InvisibleTypingRubsNothingOut", kInvisible, "pw\b\bok\r", "++--++$", "ok"},
        // Terminals that send DEL for their Backspace key erase with it.
        EditCase{"DelErasesAsBackspace", kFree,
                 "AB\bC\x7f"
                 "D\r",
                 "<<$", "AD"},
        EditCase{"DelOnEmptyDoesNothing", kThreeRefused,
                 "\x7f\x7f"
                 "abc\x7f\x7f"
                 "de\r",
                 "<<$", "ade"},
        EditCase{"ControlsAndHighBytesIgnored", kFree, std::string("a\n\x01\x1b\xe9\xff\0b\r", 9), "$", "ab"},
        // "ab cd" from column 75: "d" fills column 79, so "cd" moves down.
        EditCase{"WrapMovesTheLastWordDown", kAt75, "ab cde\r", "/cd@78$", "ab cde"},
        EditCase{"RowWithoutABlankIsNotWrapped", kAt78, "abcd\r", "$", "abcd"},
        EditCase{"WrapAtABlankMovesNothing", kAt78, "a b\r", "/@80$", "a b"},
        // Erasing "d" and "c" takes the row above back: the cursor goes after
        // its blank (3 characters from column 75); the next erase takes the blank.
        EditCase{"BackspaceTakesTheWrappedRowBack", kAt75, "ab cd\b\b\bX\r", "/cd@78<<^78<$", "abX"},
        // A second wrapped row starts in column 1, not where the prompt ended.
        EditCase{"LaterRowsAreTakenBackToColumnOne", kAt78, "a " + std::string(76, 'x') + " yz\b\b\b",
                 "/@80/yz@78<<^78<", "a " + std::string(76, 'x')},
        EditCase{"LimitCountsWrappedRows", kAt77SixRefused, "ab cdef\r", "/@80!$", "ab cde"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EditorLimitTest, TheTwentyFirstWrapEndsTheAnswerWhole) {
  std::string text;
  LineEditor editor(text, kFree);
  int col = 1;
  int wraps = 0;
  std::string typed;
  EditStep step;
  while (!step.done) {
    const char ch = typed.size() % 10 == 9 ? ' ' : 'w';
    typed += ch;
    step = editor.Key(ch, col);
    col = std::min(col + 1, kLastColumn);
    if (step.wrapped) {
      ++wraps;
      col = 1 + static_cast<int>(step.movedDown.size());
    }
    ASSERT_LT(typed.size(), 3000u);
  }
  EXPECT_EQ(wraps, kMaxWrappedLines);
  EXPECT_EQ(editor.Answer(), typed);
}

struct SequenceCase {
  const char* name;
  // What the caller's terminal sent, in bursts with a pause between them.
  std::vector<std::string> bursts;
  std::string keys;  // what is left as keys
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, SequencesAreNoKeys) {
  TerminalSequences sequences;
  std::string keys;
  for (const std::string& burst : GetParam().bursts) {
    for (size_t i = 0; i < burst.size(); ++i) {
      const int byte = static_cast<unsigned char>(burst[i]);
      if (sequences.IsKey(byte, i > 0)) keys += burst[i];
    }
  }
  EXPECT_EQ(keys, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, SequenceTest,
    ::testing::Values(SequenceCase{"PlainKeysPass", {"ab[O~\x7f\b\r"}, "ab[O~\x7f\b\r"},
                      SequenceCase{"Arrows", {"\x1b[Aa\x1b[Bb\x1bOCc\x1bODd"}, "abcd"},
                      SequenceCase{"FunctionKeys", {"\x1b[15~1\x1bOP2\x1b[[A3\x1b[[E4"}, "1234"},
                      SequenceCase{"ParametersAndModifiers", {"\x1b[1;5C\x1b[3;2~\x1bO2Px\x1b[?1;2cy"}, "xy"},
                      SequenceCase{"APauseEndsASequence", {"\x1b", "\x1b[", "1", "\x1b[1", "5~"}, "15~"},
                      SequenceCase{"EscAloneIsNoKey", {"\x1b", "x\x1b"}, "x"},
                      SequenceCase{"EscThenAKeyIsTheKey", {"\x1bx\x1b\x1b[Ay"}, "xy"},
                      SequenceCase{"KeyAfterAPauseIsAKey", {"\x1b", "[A", "\x1bO", "P"}, "[AP"},
                      SequenceCase{"ControlByteEndsASequence", {"\x1b[1\r\x1bO\bz\x1b[\x7f"}, "\r\bz\x7f"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
