// Caller input with time and carrier supervision.
//
// DoorInput is the door's heartbeat: while it waits for an answer it checks
// the keyboard time-out and the caller's remaining time, redraws the status
// line every 30 seconds, polls the carrier and hands local keys to the sysop
// console. There is no timer and no second thread; everything happens in the
// passes of its loop. A pass in which nothing arrived ends in a wait on the
// line and the keyboard until the next second in which a pass has something
// to do (the status line's next mark, the keyboard limit, the answer's
// time-out, a line refresh), so a waiting door sleeps for up to 30 seconds
// at a time and each check still falls on the second it would fall on if
// the loop never slept.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

constexpr int MaxWrappedLines = 20;

// When the last DoorInput returned (SecondsOfDay), -1 while one runs. The
// keyboard limit counts only time the caller was waited for: the time the
// door spends working between two answers (a transfer, a long search) is
// no silence of the caller.
int32_t InputEndedAt = -1;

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
  const int startCol = Session.CursorCol;

  std::vector<std::string> wrapped;
  size_t wrappedLength = 0;
  // The mark (second of the day) the status line was last drawn for: once
  // for each mark, however many passes fall in its second.
  int32_t statusMark = -1;

  for (;;) {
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
      remote = SerialReadChar();
      remoteCame = remote != 0;
      if (Session.UseFossil == 1 && remote == '*') remote = 0;
    }
    const int key = local.empty() ? remote : static_cast<unsigned char>(local[0]);
    // Every key the caller sends is activity, Enter and backspace included.
    if (remoteCame) Session.LastActivity = SecondsOfDay();

    if (key == 8) {
      if (!Session.InputText.empty()) {
        // Nothing was shown while typing invisibly, so nothing is erased.
        if (echo == 1) {
          if (Session.LocalDisplay == -1) {
            int row = 0;
            int col = 0;
            LocalBackspace(row, col);
            Session.CursorRow = static_cast<int16_t>(row);
            Session.CursorCol = static_cast<int16_t>(col);
          } else {
            StepCursorBack();
          }
          if (Session.LocalMode == 0) SerialSendText("\b \b");
        }
        Session.InputText.pop_back();
        SetLocalCursor();
      }
      if (Session.InputText.empty() && !wrapped.empty()) {
        Session.InputText = wrapped.back();
        int len = static_cast<int>(Session.InputText.size());
        Session.CursorCol = static_cast<int16_t>(len + (wrapped.size() == 1 ? startCol : 1));
        Session.CursorRow = static_cast<int16_t>(Session.CursorRow - 1);
        DoorPrint(std::string(), 15, 0, 0, 0, Session.CursorRow, Session.CursorCol, 0, 0, 0, 0);
        wrapped.pop_back();
        wrappedLength = 0;
        for (const std::string& w : wrapped) wrappedLength += w.size();
      }
    } else if (key == 13) {
      break;
    } else if (key >= 32 && key <= 127) {
      Session.LastActivity = SecondsOfDay();
      Session.SuppressCodes = 1;
      const int total = static_cast<int>(Session.InputText.size() + wrappedLength);
      if (maxLength > 0 && total >= maxLength && autoEnter == 0) {
        DoorPrint(std::string(), echoFg, echoBg, 0, 1, 0, 0, 0, 0, 0, 0);
      } else {
        const char ch = static_cast<char>(key);
        if (echo == 1) DoorPrint(std::string(1, ch), echoFg, echoBg, 0, 0, 0, 0, 0, 0, 0, 0);
        Session.SuppressCodes = 0;
        Session.InputText += ch;

        bool full = false;
        if (Session.CursorCol >= 80) {
          size_t p = Session.InputText.rfind(' ');
          if (p != std::string::npos) {
            if (static_cast<int>(wrapped.size()) >= MaxWrappedLines) {
              // No room for another wrapped line: the answer ends here, whole,
              // as if Enter had been pressed (only chat lines get this long).
              full = true;
            } else {
              std::string tail = Session.InputText.substr(p + 1);
              wrapped.push_back(Session.InputText.substr(0, p + 1));
              wrappedLength += p + 1;
              Session.CursorCol = static_cast<int16_t>(Session.CursorCol - static_cast<int>(tail.size()));
              Session.SuppressCodes = 1;
              DoorPrint(std::string(tail.size(), ' '), echoFg, echoBg, 0, 0, Session.CursorRow,
                        Session.CursorCol, 1, 0, 0, 0);
              Session.SuppressCodes = 1;
              DoorPrint(tail, echoFg, echoBg, 0, 0, Session.CursorRow, Session.CursorCol, 0, 0, 0, 0);
              Session.InputText = tail;
            }
          }
        }
        const int newTotal = static_cast<int>(Session.InputText.size() + wrappedLength);
        if (full || (maxLength > 0 && newTotal >= maxLength && autoEnter == 1)) break;
      }
    }

    if (!local.empty()) {
      Session.LastActivity = SecondsOfDay();
      const int code = KeyCode(local);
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
    if (local.empty() && !remoteCame && !LocalKeyWaiting() && SerialInputWaiting() == 0 &&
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
  if (!wrapped.empty()) {
    std::string whole;
    for (const std::string& w : wrapped) whole += w;
    Session.InputText = whole + Session.InputText;
  }
}

}  // namespace

void DoorInput(int maxLength, long timeout, int echoFg, int echoBg, int autoEnter, const std::string& prompt,
               int promptFg, int promptBg, int promptRow, int promptCol, int echo) {
  WithDoorErrorTrap(StageDoorInput, [&] {
    DoorInputBody(maxLength, timeout, echoFg, echoBg, autoEnter, prompt, promptFg, promptBg, promptRow,
                  promptCol, echo);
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
    if (Session.KeyboardTimeout < 60) Session.KeyboardTimeout = 300;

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
  InCarrierLost = false;
  InputEndedAt = -1;
}
