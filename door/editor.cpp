// The line editor: erasing, the length limit, word wrap and the endings of
// an answer, one key at a time.
#include "door/editor.h"

#include <algorithm>

namespace {

constexpr int kEscape = 27;

bool ParameterByte(int b) { return b >= 0x30 && b <= 0x3F; }
bool IntermediateByte(int b) { return b >= 0x20 && b <= 0x2F; }
bool FinalByte(int b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

EditKey KindOfKey(int code) {
  if (code == KeyBackspace || code == KeyDelete) return EditKey::Erase;
  if (code == KeyEnter) return EditKey::Enter;
  if (code >= KeyFirstPrintable && code <= KeyLastPrintable) return EditKey::Character;
  return EditKey::Ignored;
}

EditStep LineEditor::Key(int code, int col) {
  EditStep step;
  switch (KindOfKey(code)) {
    case EditKey::Ignored:
      break;

    case EditKey::Enter:
      step.done = true;
      break;

    case EditKey::Erase:
      if (!text_.empty()) {
        text_.pop_back();
        step.dropped = true;
        // Nothing was shown while typing invisibly, so nothing is rubbed out.
        step.rubbedOut = rules_.echo;
      }
      if (text_.empty() && !wrapped_.empty()) {
        // Erasing past the start of a wrapped row goes back to the end of
        // the row above, right after the blank it was broken at.
        text_ = wrapped_.back();
        const int rowStart = wrapped_.size() == 1 ? rules_.startCol : 1;
        step.backToCol = static_cast<int>(text_.size()) + rowStart;
        wrapped_.pop_back();
        wrappedLength_ -= text_.size();
      }
      break;

    case EditKey::Character: {
      if (rules_.maxLength > 0 && Typed() >= rules_.maxLength && rules_.autoEnter == 0) {
        step.bell = true;
        break;
      }
      const char ch = static_cast<char>(code);
      step.typed = ch;
      step.shown = rules_.echo;
      text_ += ch;

      // A character shown moves the cursor a column right, up to the last.
      const int from = std::max(col, 1);
      const int after = rules_.echo ? std::min(from + 1, kLastColumn) : col;
      if (after >= kLastColumn) {
        // The row is full: the word being typed moves down whole. A row
        // without a blank stays as it is.
        const size_t blank = text_.rfind(' ');
        if (blank != std::string::npos) {
          if (static_cast<int>(wrapped_.size()) >= kMaxWrappedLines) {
            // No room for another wrapped row: the answer ends here, whole,
            // as if Enter had been pressed (only chat lines get this long).
            step.done = true;
            break;
          }
          step.wrapped = true;
          step.movedDown = text_.substr(blank + 1);
          step.tailCol = after - static_cast<int>(step.movedDown.size());
          wrapped_.push_back(text_.substr(0, blank + 1));
          wrappedLength_ += blank + 1;
          text_ = step.movedDown;
        }
      }
      if (rules_.maxLength > 0 && Typed() >= rules_.maxLength && rules_.autoEnter == 1) step.done = true;
      break;
    }
  }
  return step;
}

std::string LineEditor::Answer() const {
  std::string whole;
  for (const std::string& row : wrapped_) whole += row;
  return whole + text_;
}

bool TerminalSequences::IsKey(int byte, bool close) {
  // After a pause, what came before was all there was of it.
  if (!close) state_ = State::Plain;
  switch (state_) {
    case State::Plain:
      break;
    case State::Escape:
      if (byte == '[') {
        state_ = State::CsiStart;
        return false;
      }
      if (byte == 'O') {
        state_ = State::Ss3;
        return false;
      }
      state_ = State::Plain;  // the ESC was alone
      break;
    case State::CsiStart:
      if (byte == '[') {
        state_ = State::ConsoleKey;
        return false;
      }
      [[fallthrough]];
    case State::Csi:
      if (ParameterByte(byte) || IntermediateByte(byte)) {
        state_ = State::Csi;
        return false;
      }
      state_ = State::Plain;
      if (FinalByte(byte)) return false;
      break;
    case State::Ss3:
      if (ParameterByte(byte)) return false;
      state_ = State::Plain;
      if (FinalByte(byte)) return false;
      break;
    case State::ConsoleKey:
      state_ = State::Plain;
      if (FinalByte(byte)) return false;
      break;
  }
  if (byte == kEscape) {
    state_ = State::Escape;
    return false;
  }
  return true;
}
