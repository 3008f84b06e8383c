// Small system routines: waiting in timer ticks, file tests that never
// block or prompt, attribute arithmetic, banner letters, reading the local
// screen.
#include "system/system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace {

// What DosVersion reports; tests put in an older system to reach the
// start-up refusal.
int reportedMajor = 5;
int reportedMinor = 0;

// A file name as the door hands it to the system: cut at a NUL, then matched
// the DOS way (backslashes, any letter case). DOS also cut names at 79
// characters; Linux paths are longer, and a cut one names another file.
std::string SystemName(const std::string& name) {
  std::string cut = name.substr(0, name.find('\0'));
  if (cut.empty()) return cut;
  try {
    return platform::ResolvePath(cut);
  } catch (const platform::Fault&) {
    return cut;
  }
}

}  // namespace

namespace {

constexpr double TicksPerSecond = 1193180.0 / 65536.0;

// Seconds until the tick count reaches `tick`, never past midnight (where
// the count starts again), and at least a millisecond, so that a reading
// rounded down one tick short does not spin.
double SecondsUntilTick(long tick) {
  platform::DateTime t = platform::TheClock().Now();
  double now = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
  double left = std::min(static_cast<double>(tick) / TicksPerSecond - now, 86400.0 - now);
  return std::max(left, 0.001);
}

}  // namespace

// Counts changes of the timer tick count. A plain pause sleeps until its
// last tick in one wait, so a waiting door costs nothing meanwhile; a pause
// that stop() may end looks at it at every tick and as soon as one of fds
// has input. A test clock runs either at once.
void DelayUntil(int seconds, const std::function<bool()>& stop, const std::vector<int>& fds) {
  const long ticks = 18L * seconds;
  long last = platform::TimerTicks();
  long seen = 0;
  while (seen < ticks) {
    if (stop && stop()) return;
    if (stop) {
      platform::TheClock().WaitReadable(fds, SecondsUntilTick(last + 1));
    } else {
      platform::TheClock().Sleep(SecondsUntilTick(last + (ticks - seen)));
    }
    long now = platform::TimerTicks();
    if (now != last) {
      // Past midnight the count starts again; that is one change.
      seen += now > last ? now - last : 1;
      last = now;
    }
  }
}

namespace {

// The answer the system's own delete gives: 2 file not found, 3 path not
// found, 5 access denied; a failing medium is a critical error (19 + its
// code: 0 write-protected, 12 general failure).
int DeleteErrorCode(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      size_t slash = path.rfind('/');
      if (slash == std::string::npos || slash == 0) return 2;
      struct stat st {};
      return stat(path.substr(0, slash).c_str(), &st) == 0 ? 2 : 3;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EROFS:
      return 19;
    case EIO:
      return 31;
    default:
      return 5;
  }
}

}  // namespace

void SetReportedDosVersion(int major, int minor) {
  reportedMajor = major;
  reportedMinor = minor;
}

void Delay(int seconds) { DelayUntil(seconds, {}); }

void DelayOrKey(int seconds) {
  bool pressed = false;
  DelayUntil(seconds, [&] {
    if (pressed) return true;
    if (platform::TheKeyboard().Waiting()) {
      platform::TheKeyboard().Read();  // the key only ends the wait
      pressed = true;
    }
    return pressed;
  });
}

int FileMissing(const std::string& name) {
  std::string path = SystemName(name);
  if (path.empty()) return -1;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? 0 : -1;
}

int FileOpens(const std::string& name) {
  std::string path = SystemName(name);
  if (path.empty()) return 0;
  // Only a plain file counts: whoever asks goes on to read it, and a FIFO or
  // device would hang or flood that reader.
  int fd = platform::OpenPlainFile(path);
  if (fd < 0) return 0;
  close(fd);
  return -1;
}

void DeleteFileQuiet(const std::string& name, int& code) {
  std::string path = SystemName(name);
  if (path.empty()) {
    code = 2;
    return;
  }
  code = unlink(path.c_str()) == 0 ? 0 : DeleteErrorCode(errno, path);
}

void DosVersion(int& major, int& minor) {
  major = reportedMajor == 0 ? 1 : reportedMajor;
  minor = reportedMinor;
}

void FlushKeyboard() {
  platform::Keyboard& keyboard = platform::TheKeyboard();
  while (keyboard.Waiting()) keyboard.Read();
}

void MakeAttribute(int fg, int bg, int& attribute) {
  attribute = (fg & 15) | ((bg & 15) * 16) | ((fg & 16) != 0 ? 128 : 0);
}

void SplitAttribute(int& fg, int& bg, int attribute) {
  fg = (attribute & 15) + ((attribute & 128) != 0 ? 16 : 0);
  bg = (attribute / 16) & 7;
}

void LocalBackspace(int& row, int& col) {
  int r = 1, c = 1;
  platform::ConsoleGetCursor(r, c);
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = 80;
  }
  platform::ConsoleSetCursor(r, c);
  // Written as a cell, not by teletype: a teletype blank in column 80 of the
  // last window row would scroll the window.
  platform::ConsolePutCell(r, c, ' ', 15);
  row = r;
  col = c;
}

void BigText(const std::string& text, const std::string& fill, int row, int col, int attribute) {
  const unsigned char dot = fill.empty() ? 219 : static_cast<unsigned char>(fill[0]);
  const auto attr = static_cast<unsigned char>(attribute);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* shape = platform::GlyphRows(static_cast<unsigned char>(text[i]));
    if (shape == nullptr) continue;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        if ((shape[y] & (0x80 >> x)) == 0) continue;
        int r = row + y;
        long c = col + static_cast<long>(i) * 8 + x;
        if (r < 1 || r > 25 || c < 1 || c > 80) continue;
        platform::ConsolePutCell(r, static_cast<int>(c), dot, attr);
      }
    }
  }
}

void ErrorBanner() {
  platform::ConsoleSetWindow(1, 25);
  platform::ConsoleClearAll();
  platform::ConsoleBeep();
  int attribute = 0;
  MakeAttribute(31, 4, attribute);  // blinking bright white on red
  BigText("ERROR!", "#", 8, 20, attribute);
}

void ReadScreen(uint16_t* buffer, int, int) {
  if (buffer == nullptr) throw platform::Fault{FaultIllegalFunctionCall};
  platform::ConsoleReadScreen(buffer);
}
