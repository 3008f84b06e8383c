// The line editor under DoorInput: what one key does to the answer being
// typed. It does no input, no output and no waiting, so that its rules
// (erasing, the limit, word wrap, when the answer ends) can be tried key by
// key; DoorInput reads the keys, shows what each step says and supervises
// the call meanwhile.
#pragma once

#include <string>
#include <vector>

// The key codes the editor gives a meaning of their own.
enum EditorKeyCode : int {
  KeyBackspace = 8,
  KeyEnter = 13,
  KeyFirstPrintable = 32,
  KeyLastPrintable = 126,
  // What many terminals (PuTTY's default, most telnet programs) send for
  // their Backspace key: it erases as backspace does.
  KeyDelete = 127,
};

// What a key is to the answer.
enum class EditKey { Ignored, Erase, Enter, Character };
EditKey KindOfKey(int code);

// The last column of the screen: a character shown there leaves the cursor
// on it.
inline constexpr int kLastColumn = 80;
// Wrapped lines one answer may have; the key that would need another ends
// the answer as Enter does.
inline constexpr int kMaxWrappedLines = 20;

// What the screen has to do for one key, in the order of the fields.
struct EditStep {
  bool bell = false;  // a character refused: the answer is full
  // A character taken: shown where the cursor is when `shown`.
  char typed = 0;
  bool shown = false;
  // The last character typed was taken off the answer (dropped) and, when
  // it was shown, off the screen (rubbedOut).
  bool dropped = false;
  bool rubbedOut = false;
  // Not 0: the row above came back as the line being typed, and the cursor
  // goes up a row to this column (right after its last character).
  int backToCol = 0;
  // The row was broken at its last blank: the word after it (movedDown,
  // perhaps empty) is blanked from tailCol to the end of the row, the cursor
  // goes to the start of the next row and the word is shown again there.
  bool wrapped = false;
  std::string movedDown;
  int tailCol = 0;
  bool done = false;  // the answer is complete
};

class LineEditor {
 public:
  struct Rules {
    int maxLength;  // 0 or less: no limit
    int autoEnter;  // 1 ends at the limit, 0 refuses past it, else no limit
    bool echo;      // typed characters are shown
    int startCol;   // where the first row of the answer begins
  };

  // The line being typed is kept in `text` (the session's answer text, so
  // that whatever interrupts the typing can save and put it back).
  LineEditor(std::string& text, const Rules& rules) : text_(text), rules_(rules) {}

  // One key. `col` is the output column the key's character goes to.
  EditStep Key(int code, int col);

  // The whole answer: the wrapped rows in order, then the line being typed.
  std::string Answer() const;

 private:
  int Typed() const { return static_cast<int>(text_.size() + wrappedLength_); }

  std::string& text_;
  Rules rules_;
  std::vector<std::string> wrapped_;  // each ends with the blank it broke at
  size_t wrappedLength_ = 0;
};

// ---------------------------------------------------------------------------
// The caller's terminal sends its arrow, Home/End and function keys as
// escape sequences: ESC "[" (CSI) or ESC "O" (SS3), parameter bytes, and
// one final byte. None of them means anything to the door, and their bytes
// one by one would type "[A" into an answer or choose at a menu (F5 is
// ESC [ 1 5 ~). So a sequence is taken as one unit and dropped; a Linux
// console's F1-F5 (ESC [ [ A to E) too. An ESC pressed alone is told from
// the start of a sequence by what follows it: the bytes of a sequence come
// close behind each other.
class TerminalSequences {
 public:
  // True when `byte` is a key of its own; false when it belongs to a
  // sequence, or is the ESC that may start one (an ESC alone is no key to
  // an answer either). `close`: the byte came right behind the one before
  // it (was already waiting when that one was read, or came within
  // kSequenceGap). A byte that fits no sequence ends it and is a key.
  bool IsKey(int byte, bool close);

 private:
  enum class State { Plain, Escape, CsiStart, Csi, ConsoleKey, Ss3 };
  State state_ = State::Plain;
};

// How far apart, in seconds, two bytes of one sequence may arrive: time
// for a sequence split across network packets, too short for a person
// typing ESC and then a key.
inline constexpr double kSequenceGap = 0.5;
