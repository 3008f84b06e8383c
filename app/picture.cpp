// Picture transfer. The door moves no file itself: it offers X, Y and Z
// modem and runs the sysop's command for the protocol and direction with two
// arguments, the port number and the file name, on the caller's line.
#include "app/picture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"
#include "platform/platform.h"

namespace {

// The name this entry took for the caller's picture; "" when none.
std::string pending;

void Say(const char* text, int colour) {
  MessageText = text;
  MessageColour = static_cast<int16_t>(colour);
  MessageBack = 0;
  ShowMessage();
}

// The protocol menu and the caller's choice, upper-cased: one character
// and Enter, three minutes to answer.
std::string ChooseProtocol() {
  Say(" File Transfer Protocol :", 15);
  NewLines(1);
  Say(" [^X^]modem", 3);
  Say(" [^Y^]modem", 3);
  Say(" [^Z^]modem", 3);
  Say(" [^A^]bort", 3);
  DoorInput(1, 180, 12, 0, 0, "", 8, 7, 0, 0, 1);
  return UpperCase(Session.InputText);
}

// The command for a choice, or nullptr for one that is not offered.
const char* CommandFor(const std::string& choice, bool upload) {
  if (choice == "X") return upload ? "xup.bat" : "xdown.bat";
  if (choice == "Y") return upload ? "yup.bat" : "ydown.bat";
  if (choice == "Z") return upload ? "zup.bat" : "zdown.bat";
  return nullptr;
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// A name the commands may be given: a file of the door directory, never a
// path, "." or "..", and nothing a protocol program would take for one of
// its options.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name[0] == '-') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

// The port goes as its digits ("2"): what a DOS command line split at its
// blanks gave the batch file, and what a script that quotes "$1" expects.
int RunTransfer(const char* command, const std::string& name) {
  return RunOnCallerLine(command, {TrimmedNumber(Session.ComPort), name});
}

// An upload may write no file larger than the limit: the kernel stops the
// protocol program at the first byte past it (SIGXFSZ), whatever program
// the sysop's command runs. The door's own writes while it waits are to the
// line only.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes) {
    if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    rlimit limit = old_;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > bytes) limit.rlim_cur = bytes;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (set_) setrlimit(RLIMIT_FSIZE, &old_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  bool set_ = false;
};

// What a file created by the door gets: 0660 less the umask, as the data
// files. The protocol program made the picture under its own umask.
void GiveDataFileMode(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0660 & ~mask);
  }
  close(fd);
}

}  // namespace

unsigned long long PictureLimitBytes() {
  constexpr unsigned long long kDefaultKilobytes = 8192;
  unsigned long long kilobytes = kDefaultKilobytes;
  if (const char* text = std::getenv("QUILLORY_PICTURE_LIMIT"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    unsigned long long scale = 1;
    if (*end == 'K' || *end == 'k') {
      ++end;
    } else if (*end == 'M' || *end == 'm') {
      scale = 1024;
      ++end;
    }
    // Anything but a whole number of kilobytes or megabytes keeps the
    // default: a typing error must not take the limit away.
    if (errno == 0 && *text >= '0' && *text <= '9' && *end == '\0' && value > 0 &&
        value <= (1ULL << 40) / scale)
      kilobytes = value * scale;
  }
  return kilobytes * 1024;
}

std::string ReservePictureName() {
  DropPendingPicture();
  platform::DateTime now = platform::TheClock().Now();
  // The clock's name first; when it is taken, the others of the same form
  // for this hour and month, the seconds counted on, then the minutes.
  for (int i = 0; i < 100 * 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d.grp", (now.second + i) % 100, now.hour % 100,
                  (now.minute + i / 100) % 100, now.month % 100);
    // Created, not just looked for: of two nodes trying one name, only one
    // gets it, and a link or a directory of that name is as taken as a file.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd < 0 && errno == EINTR) {
      --i;
      continue;
    }
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return "";  // a door directory that takes no new file
    close(fd);
    pending = name;
    platform::RemoveOnFatalSignal(AT_FDCWD, name, platform::RemovalSlot::PendingUpload);
    return pending;
  }
  return "";
}

void KeepPendingPicture() {
  pending.clear();
  platform::RemoveOnFatalSignal(-1, nullptr, platform::RemovalSlot::PendingUpload);
}

void DropPendingPicture() {
  if (!pending.empty()) unlink(pending.c_str());
  KeepPendingPicture();
}

PendingPictureGuard::~PendingPictureGuard() { DropPendingPicture(); }

void DownloadPicture() {
  // Only a plain file of the door directory is sent. A picture field that
  // names a path, a link, a device or a file that is gone is no picture:
  // the caller is told so, as for "NONE", and is offered no protocol.
  const std::string name = TrimRight(Profile.PictureFile);
  struct stat st {};
  if (!PlainName(name) || lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    ClearScreen(0);
    Notice("No Photo Attached.");
    return;
  }
  Say("Download File Attach:", 14);
  NewLines(2);
  const std::string choice = ChooseProtocol();
  if (choice == "A") return;
  if (const char* command = CommandFor(choice, false)) RunTransfer(command, name);
  ClearScreen(0);
}

void UploadPicture() {
  ClearScreen(0);
  NewLines(2);
  const std::string choice = ChooseProtocol();
  const std::string name = TrimRight(Profile.PictureFile);
  const bool reserved = !name.empty() && name == pending;
  if (choice == "A") {
    Profile.PictureFile = "NONE";
    if (reserved) DropPendingPicture();
    return;
  }
  const unsigned long long limit = PictureLimitBytes();
  bool ran = false, tooLarge = false;
  if (const char* command = CommandFor(choice, true); command != nullptr && PlainName(name)) {
    ran = true;
    int status;
    {
      // One byte more than the limit may be written: a file that reaches
      // it was cut, not sent whole.
      FileSizeLimit bound(limit + 1);
      status = RunTransfer(command, name);
    }
    tooLarge = status == 128 + SIGXFSZ;
    GiveDataFileMode(name);
  }
  // A picture is a plain file with something in it: the name the door took
  // stays empty when nothing arrived.
  struct stat st {};
  const bool arrived =
      PlainName(name) && lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (arrived && static_cast<unsigned long long>(st.st_size) > limit) tooLarge = true;
  if (!arrived || tooLarge) {
    Profile.PictureFile = "NONE";
    if (reserved) DropPendingPicture();
  }
  // A transfer that brought no picture may have left the caller's program
  // sending: it is told to stop, and what it sent is not taken for keys.
  if (ran && (!arrived || tooLarge)) StopCallerTransfer();
  if (tooLarge) {
    NewLines(1);
    Notice("Upload Stopped: Pictures May Be At Most " + TrimmedNumber(static_cast<long long>(limit / 1024)) +
           "K.");
    return;
  }
  NewLines(1);
}
