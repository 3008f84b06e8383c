// Caller input with time and carrier supervision.
//
// The door has no timer and no second thread, so the wait for the caller's
// next key is the only place where it can notice that the caller went
// quiet, ran out of time or hung up, that the sysop pressed a key, or that
// the status line is due: every pass of DoorInput's loop looks at all of
// them before it reads a key. What a key does to the answer is the line
// editor's (door/editor.h); this unit reads the keys, shows what the
// editor decided and waits. A pass in which nothing arrived ends in a wait
// on the line and the keyboard until the next second in which a pass has
// something to do (the status line's next mark, the keyboard limit, the
// answer's time-out, a line refresh), so a waiting door sleeps for up to
// 30 seconds at a time and each check still falls on the second it would
// fall on if the loop never slept.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/door.h"
#include "door/editor.h"
#include "door/internal.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

// When the last DoorInput returned (SecondsOfDay), -1 while one runs. The
// keyboard limit counts only time the caller was waited for: the time the
// door spends working between two answers (a transfer, a long search) is
// no silence of the caller.
int32_t InputEndedAt = -1;

// The caller's keys are one stream whatever the prompt: a sequence the
// terminal sent is dropped whole even when the answer it came in timed out
// before its last byte.
TerminalSequences CallerSequences;
// When the caller's last byte was read (seconds of the day), and whether
// another one was already waiting behind it.
double LastCallerByteAt = -1;
bool CallerByteFollowed = false;

// Set while CarrierLost runs, so a second report of the same hang-up (the
// event raised by the sends of its own clearing) does not start it again.
bool InCarrierLost = false;

void SetLocalCursor() {
  if (Session.LocalDisplay == -1) platform::ConsoleSetCursor(Session.CursorRow, Session.CursorCol);
}

// Closes the line and opens it again the way start-up does; the BBS keeps
// the caller connected meanwhile (closing never hangs up).
void RefreshPort() {
  SerialEnableCarrierEvent(false);
  SerialRelease();
  Delay(2);
  OpenCallerLine();
  if (SerialCarrierLost() == 0) {
    ArmCarrierEvent();
    Session.LocalMode = 0;
  } else {
    CarrierLost();
  }
}

// The sysop's terminal hung up (its window closed). A caller on the line
// goes on with the console as a sink; a local session has lost its caller
// and ends as a carrier loss does.
void ConsoleWentAway() {
  platform::ConsoleRestore();
  platform::KeyboardDetach();
  if (Session.LocalMode == 1) CarrierLost();
}

// A silent caller's line is refreshed on every pass while the caller has
// been idle this many seconds (bounds included).
constexpr int32_t RefreshWindows[2][2] = {{50, 55}, {110, 115}};

// Whether a check after `idle` seconds of silence refreshes the line.
bool RefreshDue(int32_t idle) {
  bool inWindow = false;
  for (const auto& window : RefreshWindows) inWindow = inWindow || (idle >= window[0] && idle <= window[1]);
  return inWindow && (Session.BaudRate != "LOCAL" || Session.LocalMode == 0);
}

// The next whole second of the day after `now` in which a pass has work
// even when nothing arrives: the status line's next 30-second mark (which
// also brings the minutes left up to date), the first second past the
// keyboard limit and past the answer's time-out, the first second of each
// refresh window, and every second while the carrier can only be asked for.
// (Inside a window each refresh's own pause paces the passes.) Times of the
// day restart at midnight, a mark, so no deadline is ever more than 30
// seconds away.
int64_t NextDeadline(int32_t now, int32_t startTime, long limit) {
  int64_t next = (static_cast<int64_t>(now) / 30 + 1) * 30;
  auto consider = [&](int64_t at) {
    if (at > now && at < next) next = at;
  };
  if (Session.LocalMode == 0 && SerialHangUpWakes() == 0) consider(now + 1);
  const int64_t last = Session.LastActivity;
  consider(last + Session.KeyboardTimeout + 1);
  for (const auto& window : RefreshWindows) consider(last + window[0]);
  if (limit != 0) consider(static_cast<int64_t>(startTime) + limit + 1);
  return next;
}

// Seconds from now to the start of the whole second `second` of the day.
double SecondsUntil(int64_t second) {
  platform::DateTime now = platform::TheClock().Now();
  const int64_t nowSecond = now.hour * 3600 + now.minute * 60 + now.second;
  const double left = static_cast<double>(second - nowSecond) - now.millisecond / 1000.0;
  return left > 0 ? left : 0.001;
}

double ClockSeconds() {
  platform::DateTime now = platform::TheClock().Now();
  return now.hour * 3600 + now.minute * 60 + now.second + now.millisecond / 1000.0;
}

// The caller's next key, 0 when none: a NUL reads as nothing, and the
// bytes of the terminal's escape sequences are no keys. `came` tells
// whether anything arrived at all.
int ReadCallerKey(bool& came) {
  const int byte = SerialReadChar();
  came = byte != 0;
  if (!came) return 0;
  const double at = ClockSeconds();
  double since = at - LastCallerByteAt;
  if (since < 0) since += 86400;  // past midnight
  const bool close = CallerByteFollowed || (LastCallerByteAt >= 0 && since <= kSequenceGap);
  LastCallerByteAt = at;
  CallerByteFollowed = SerialInputWaiting() != 0;
  return CallerSequences.IsKey(byte, close) ? byte : 0;
}

// Moves the output position one cell back, the way the local cursor moves
// when the display is on: to the end of the previous row from column 1, not
// at all in the top-left corner.
void StepCursorBack() {
  if (Session.CursorCol > 1) {
    Session.CursorCol = static_cast<int16_t>(Session.CursorCol - 1);
  } else if (Session.CursorRow > 1) {
    Session.CursorRow = static_cast<int16_t>(Session.CursorRow - 1);
    Session.CursorCol = 80;
  }
}

// Shows what the editor made of one key; true when the answer is complete.
bool ShowStep(const EditStep& step, int echoFg, int echoBg) {
  if (step.bell) {
    DoorPrint(std::string(), echoFg, echoBg, 0, 1, 0, 0, 0, 0, 0, 0);
    return false;
  }
  if (step.shown) EchoTyped(step.typed, echoFg, echoBg);
  if (step.dropped) {
    if (step.rubbedOut) {
      if (Session.LocalDisplay == -1) {
        int row = 0;
        int col = 0;
        LocalBackspace(row, col);
        Session.CursorRow = static_cast<int16_t>(row);
        Session.CursorCol = static_cast<int16_t>(col);
      } else {
        StepCursorBack();
      }
      // The blank takes the colours set, which an echo may have left.
      SettleCallerPen();
      if (Session.LocalMode == 0) SerialSendText("\b \b");
    }
    SetLocalCursor();
  }
  if (step.backToCol != 0) {
    Session.CursorCol = static_cast<int16_t>(step.backToCol);
    Session.CursorRow = static_cast<int16_t>(Session.CursorRow - 1);
    DoorPrint(std::string(), 15, 0, 0, 0, Session.CursorRow, Session.CursorCol, 0, 0, 0, 0);
  }
  if (step.wrapped) {
    Session.CursorCol = static_cast<int16_t>(step.tailCol);
    Session.SuppressCodes = 1;
    DoorPrint(std::string(step.movedDown.size(), ' '), echoFg, echoBg, 0, 0, Session.CursorRow,
              Session.CursorCol, 1, 0, 0, 0);
    Session.SuppressCodes = 1;
    DoorPrint(step.movedDown, echoFg, echoBg, 0, 0, Session.CursorRow, Session.CursorCol, 0, 0, 0, 0);
  }
  return step.done;
}

void DoorInputBody(int maxLength, long timeout, int echoFg, int echoBg, int autoEnter,
                   const std::string& prompt, int promptFg, int promptBg, int promptRow, int promptCol,
                   int echo) {
  if (Session.LocalDisplay == -1) platform::ConsoleCursorVisible(true);
  Session.InputText.clear();
  // Starting to wait is no activity: a caller who types nothing is returned
  // to the BBS after the keyboard limit however often the door asks again
  // (the main menu asks anew after each answer time-out).
  const int32_t startTime = SecondsOfDay();
  if (InputEndedAt >= 0 && startTime > InputEndedAt && Session.LastActivity > 0) {
    Session.LastActivity = std::min(startTime, Session.LastActivity + (startTime - InputEndedAt));
  }
  InputEndedAt = -1;
  const long limit = std::labs(timeout);

  DoorPrint(prompt, promptFg, promptBg, 0, 0, promptRow, promptCol, 0, 0, 0, 1);
  // Typing starts where the prompt left the cursor; a wrapped first line is
  // measured from there when it is taken back by a backspace.
  LineEditor editor(Session.InputText, {maxLength, autoEnter, echo == 1, Session.CursorCol});

  // The mark (second of the day) the status line was last drawn for: once
  // for each mark, however many passes fall in its second.
  int32_t statusMark = -1;

  for (;;) {
    const platform::QuietPass pass;
    SerialDeliverEvents();
    if (SerialTakeConsoleHangup()) ConsoleWentAway();
    CheckSessionTime(Session.LastActivity);

    int32_t now = SecondsOfDay();
    if (now % 30 == 0 && now != statusMark) {
      StatusLine();
      statusMark = now;
    }

    if (Session.LocalMode == 0 && SerialCarrierLost() != 0) CarrierLost();

    // A local key and a caller's character in the same pass: the local key
    // is taken and the caller's character stays on the line for the next
    // pass, so neither side loses a keystroke during a chat.
    std::string local = ReadLocalKey();
    bool remoteCame = false;
    int remote = 0;
    if (local.empty() && Session.LocalMode == 0) {
      remote = ReadCallerKey(remoteCame);
      if (Session.UseFossil == 1 && remote == '*') remote = 0;
    }
    const int key = local.empty() ? remote : static_cast<unsigned char>(local[0]);
    // Every key the caller sends is activity, Enter and backspace included;
    // a local key counts below, after the sysop keys have seen it.
    if (remoteCame || KindOfKey(key) == EditKey::Character) Session.LastActivity = SecondsOfDay();

    if (ShowStep(editor.Key(key, Session.CursorCol), echoFg, echoBg)) break;
    // A key with nothing behind it on the line has its echo sent at once,
    // not after the looks at the keyboards that come before the wait.
    if (remoteCame && !CallerByteFollowed) SerialFlush();

    if (!local.empty()) {
      Session.LastActivity = SecondsOfDay();
      const int code = KeyCode(local);
      SettleCallerPen();
      SysopKey(code);
      if (code == KeyEsc && Session.ChatActive == 1) {
        Session.InputText = "\x1b";
        return;
      }
    }

    if (timeout != 0 && SecondsOfDay() - startTime > limit) {
      Session.InputText = "-1";
      return;
    }

    // A pass that comes while the silent caller's line is due for a refresh
    // is made at once, as when the loop never slept: the refreshes of a
    // window follow each other, each after the pause of the one before.
    // A caller's key read just now with nothing behind it needs no further
    // pass before the wait: the line was looked at as it was read.
    const bool callerWaiting = remoteCame ? CallerByteFollowed : SerialInputWaiting() != 0;
    if (local.empty() && !callerWaiting && !LocalKeyWaiting() &&
        !RefreshDue(SecondsOfDay() - Session.LastActivity)) {
      const int64_t deadline = NextDeadline(SecondsOfDay(), startTime, timeout != 0 ? limit : 0);
      platform::TheClock().WaitReadable(
          {SerialFd(), platform::TheKeyboard().Fd(), platform::ConsoleServeFd(), SerialSignalFd()},
          SecondsUntil(deadline));
    }
  }

  if (Session.PauseShown == 1) {
    Session.PauseShown = 0;
  } else {
    NewLines(1);
  }
  Session.InputText = editor.Answer();
}

}  // namespace

void DoorInput(int maxLength, long timeout, int echoFg, int echoBg, int autoEnter, const std::string& prompt,
               int promptFg, int promptBg, int promptRow, int promptCol, int echo) {
  WithDoorErrorTrap(StageDoorInput, [&] {
    DoorInputBody(maxLength, timeout, echoFg, echoBg, autoEnter, prompt, promptFg, promptBg, promptRow,
                  promptCol, echo);
    // Whatever comes next to the caller starts from plain colours.
    SettleCallerPen();
    InputEndedAt = SecondsOfDay();
  });
}

void PressEnter() {
  WithDoorErrorTrap(StagePressEnter, [] {
    if (Session.CursorRow == 23) NewLines(1);
    int16_t row = Session.CursorRow;
    int16_t col = Session.CursorCol;
    if (Session.AnsiOn == -1) {
      ClearToEndOfLine(23, 1, 0);
      DoorPrint(std::string(" Press (%}ENTER}) to Continue "), 12, 0, 0, 0, 23, 1, 0, 1, 0, 1);
    } else {
      if (Session.CursorRow < 23) NewLines(1);
      DoorPrint(std::string(27, ' ') + " Press (ENTER) to Continue ", 15, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    Session.PauseShown = 1;
    DoorInput(80, 0, 0, 0, 0, std::string(), 11, 0, 0, 0, 0);
    if (Session.AnsiOn == -1) {
      ClearToEndOfLine(23, 1, 0);
      Session.CursorRow = row;
      Session.CursorCol = col;
    }
  });
}

void CheckSessionTime(int32_t& lastActivity) {
  WithDoorErrorTrap(StageCheckSessionTime, [&] {
    if (lastActivity < 1) lastActivity = SecondsOfDay();
    const int32_t idle = SecondsOfDay() - lastActivity;
    Session.KeyboardTimeout = KeyboardLimit(Session.KeyboardTimeout);

    if (idle > Session.KeyboardTimeout) {
      NewLines(2);
      const int minutes = Session.KeyboardTimeout / 60;
      const int hundredths = (Session.KeyboardTimeout % 60) * 100 / 60;
      DoorPrint(
          "Keyboard timeout after" + NumberText(minutes) + "." + TrimmedNumber(hundredths) + " minutes . . .",
          12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
      Delay(3);
      SetSessionEnd("keyboard time-out");
      DoorExit("Y");
    }
    if (Session.MinutesLeft > 1) {
      SetLocalCursor();
      if (RefreshDue(idle)) RefreshPort();
      return;
    }
    NewLines(1);
    DoorPrint(std::string("Sorry, but your time has expired!"), 12, 0, 0, 1, 0, 0, 1, 1, 0, 0);
    SetSessionEnd("time expired");
    DoorExit("Y");
  });
}

void CarrierLost() {
  WithDoorErrorTrap(StageCarrierLost, [] {
    if (!InCarrierLost) {
      InCarrierLost = true;
      SerialEnableCarrierEvent(false);
      SetSessionEnd(SerialEndRequested() ? "ended by a signal" : "carrier lost");
      if (Session.LocalDisplay == -1) {
        ClearScreen(0);
        platform::ConsoleWrite("\x1b[10;20H\x1b[1;31;40mCarrier lost ...\x1b[1;36;40m Loading " +
                               Session.BbsName + "\r\n\x1b[0m");
      }
    }
    DoorExit("N");
  });
  // The trap ends the program on any failure, and DoorExit never returns.
  throw platform::ProgramEnd{0};
}

bool InputWaiting() { return LocalKeyWaiting() || (Session.LocalMode == 0 && SerialInputWaiting() != 0); }

int32_t SecondsOfDay() {
  platform::DateTime now = platform::TheClock().Now();
  return now.hour * 3600 + now.minute * 60 + now.second;
}

int KeyCode(const std::string& key) {
  int first = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
  int second = key.size() < 2 ? 0 : static_cast<unsigned char>(key[1]);
  return first + 256 * second;
}

void ResetInputState() {
  CallerSequences = TerminalSequences();
  LastCallerByteAt = -1;
  CallerByteFollowed = false;
  InCarrierLost = false;
  InputEndedAt = -1;
}
