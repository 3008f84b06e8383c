// The maintenance modes. They work on the local console only: nothing goes
// to a line, no drop file is read, the door's traps are not armed, and a
// failure ends with a plain message and exit code 1.
//
// The pack never leaves a moment without "qly.dat": the kept records go to
// "qly.$$$", which is flushed to disk and renamed over "qly.dat". From the
// first read to the rename it holds the same exclusive lock a door's append
// takes, so a node saving a profile meanwhile either waits and then appends
// to the packed file (the append sees that the file it opened was replaced
// and opens it again) or has already written its record, which the pack then
// copies. Killed at any point, "qly.dat" holds either the old records or the
// packed ones.
#include "app/maint.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "dropfile/dropfile.h"
#include "platform/platform.h"

namespace {

constexpr const char* kProfiles = "qly.dat";
constexpr const char* kWorkFile = "qly.$$$";
constexpr size_t kRecord = ProfileRecord::Size;
constexpr size_t kUserNameOffset = 30;
constexpr size_t kUserNameWidth = 30;
// A DOS input line holds at most 255 characters.
constexpr size_t kMaxLine = 255;
// How much of the work file is written before the disk is set writing it.
constexpr off_t kWriteBehind = 8 << 20;
// Records read at a time: about 128 KB.
constexpr size_t kChunkRecords = (128 << 10) / kRecord;

// Why a mode could not do its work, for the local screen.
struct Failure {
  std::string what;
};

[[noreturn]] void Fail(const std::string& step, int err) { throw Failure{step + ": " + std::strerror(err)}; }

// Text on the local screen. With no terminal (a sysop's script with its
// output redirected) the console model shows nobody, so the text also goes
// to standard output, or standard error for a failure.
void Say(const std::string& text, int colour, bool lineBreak, bool failure = false) {
  platform::ConsoleSetColour(colour, 0);
  platform::ConsoleWrite(lineBreak ? text + "\r\n" : text);
  platform::ConsoleFlush();
  if (platform::ConsoleIsTerminal()) return;
  std::FILE* out = failure ? stderr : stdout;
  std::fputs(text.c_str(), out);
  if (lineBreak) std::fputc('\n', out);
  std::fflush(out);
}

void ClearLocalScreen() {
  platform::ConsoleSetWindow(1, 25);
  platform::ConsoleSetColour(7, 0);
  platform::ConsoleClearAll();
}

// One line from the local keyboard, echoed as it is typed; Backspace takes
// back the last character. Input that ends (a script's pipe closed) ends the
// line with what came.
std::string ReadLocalLine() {
  std::string line;
  for (;;) {
    std::string key = platform::TheKeyboard().Read();
    if (key.empty()) {
      platform::Keyboard& keyboard = platform::TheKeyboard();
      if (keyboard.Fd() < 0 && !keyboard.Waiting()) break;
      platform::TheClock().WaitReadable({keyboard.Fd()}, 1.0);
      continue;
    }
    if (key.size() != 1) continue;  // cursor and function keys mean nothing here
    auto c = static_cast<unsigned char>(key[0]);
    if (c == '\r' || c == '\n') break;
    if (c == 8 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        platform::ConsoleWrite("\b \b");
      }
      continue;
    }
    if (c < 32 || line.size() >= kMaxLine) continue;
    line += static_cast<char>(c);
    platform::ConsoleTeletype(c);
  }
  platform::ConsoleWrite("\r\n");
  platform::ConsoleFlush();
  return line;
}

[[noreturn]] void End(int code) { throw platform::ProgramEnd{code}; }

// Runs a mode's work; a failure is reported on the local screen and ends
// the program with exit code 1.
[[noreturn]] void RunMode(const std::function<void()>& work, const std::string& failedText) {
  // A file-size limit is a full disk: the write fails and the mode says so
  // and cleans up, instead of dying by the signal with the work file left.
  signal(SIGXFSZ, SIG_IGN);
  try {
    work();
  } catch (const Failure& failure) {
    Say(failedText + " (" + failure.what + ")", 12, true, true);
    End(1);
  } catch (const platform::Fault& fault) {
    Say(failedText + " (error " + std::to_string(fault.number) + ": " + ErrorText(fault.number) + ")", 12,
        true, true);
    End(1);
  }
  End(0);
}

// ---------------------------------------------------------------------------
// The copying pass.

void WriteAll(int fd, const uint8_t* bytes, size_t size, const char* step) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(step, errno);
    if (n == 0) Fail(step, ENOSPC);
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Reads exactly `size` bytes at `offset`. The file cannot shrink under the
// lock appends take, so running short means something ignored the lock.
void ReadAll(int fd, uint8_t* bytes, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = pread(fd, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("reading qly.dat", errno);
    if (n == 0) throw Failure{"qly.dat grew shorter while it was read"};
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
}

// Opens a file of the door directory for writing as the door's own writers
// do: created for owner and group when missing (profiles hold adult
// answers), through a symbolic link only where the owner rule allows, never
// through one that leads nowhere.
int OpenForWork(const char* name, int access, unsigned mode) {
  int fd = platform::OpenForWriting(name, access, mode);
  if (fd >= 0) return fd;
  if (errno == EISDIR) throw Failure{std::string(name) + " is not a plain file"};
  if (errno == ELOOP) throw Failure{std::string(name) + " is a link the door may not follow"};
  Fail(std::string("opening ") + name, errno);
}

// Opens "qly.dat" (created empty when missing) and takes the exclusive lock
// of the whole file that appends take. A pack that waited for the lock while
// another pack replaced the file opens the new one.
int OpenLocked(struct stat& st) {
  for (;;) {
    int fd = OpenForWork(kProfiles, O_RDWR, 0660);
    Descriptor guard{fd};
    if (fstat(fd, &st) != 0) Fail("reading qly.dat", errno);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
      if (errno != EINTR) Fail("locking qly.dat", errno);
    }
    struct stat named {};
    if (fstat(fd, &st) != 0) Fail("reading qly.dat", errno);
    // The length every node's appends have reached, not a length cached
    // before the last of them (see CurrentLength).
    st.st_size = platform::CurrentLength(fd);
    if (st.st_size < 0) Fail("reading qly.dat", errno);
    if (stat(kProfiles, &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev) {
      guard.fd = -1;
      return fd;
    }
  }
}

// What a copying pass did.
struct PassCount {
  size_t kept = 0, removed = 0;
};

// Copies the records of "qly.dat" that pass `keep` to "qly.$$$" in order
// and puts that file in the place of "qly.dat".
PassCount CopyingPass(const std::function<bool(const uint8_t*)>& keep) {
  PassCount counted;
  struct stat st {};
  Descriptor in{OpenLocked(st)};
  const auto length = static_cast<size_t>(st.st_size);
  // As many records as the door counts (a trailing piece of at least half a
  // record is one, read with zeros past the end); record 1 is looked at
  // whenever the file holds anything.
  size_t count = length / kRecord;
  size_t rest = length % kRecord;
  if (2 * rest > kRecord || (2 * rest == kRecord && count % 2 == 1)) ++count;
  if (length > 0 && count == 0) count = 1;

  posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  // An old work file (or anything else of that name, a link included) is
  // replaced, never written through.
  if (unlink(kWorkFile) != 0 && errno != ENOENT) Fail("replacing qly.$$$", errno);
  Descriptor out{open(kWorkFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777)};
  if (out.fd < 0) Fail("creating qly.$$$", errno);
  try {
    // The packed file belongs to whoever owned the old one: a pack run as
    // root must not lock the door's own user out of its data.
    if (fchown(out.fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for an ordinary user, who owns the file anyway.
    }
    if (fchmod(out.fd, st.st_mode & 07777) != 0) Fail("creating qly.$$$", errno);

    // The file is read a whole number of records at a time, so memory
    // stays the same however large the gallery grows. The kept records of
    // a chunk are moved together and go out in one write. The disk is set
    // writing as the file grows, so that the flush at the end waits for
    // little more than the last piece.
    std::vector<uint8_t> chunk(kChunkRecords * kRecord);
    off_t written = 0, kicked = 0;
    for (size_t done = 0; done < count;) {
      const size_t records = std::min(kChunkRecords, count - done);
      const size_t from = done * kRecord;
      const size_t present = std::min(records * kRecord, length - from);
      ReadAll(in.fd, chunk.data(), present, static_cast<off_t>(from));
      // The piece past the end of a trailing partial record reads as zeros.
      std::memset(chunk.data() + present, 0, records * kRecord - present);
      size_t kept = 0;
      for (size_t i = 0; i < records; ++i) {
        const uint8_t* record = chunk.data() + i * kRecord;
        if (!keep(record)) continue;
        if (kept != i) std::memmove(chunk.data() + kept * kRecord, record, kRecord);
        ++kept;
      }
      counted.kept += kept;
      counted.removed += records - kept;
      if (kept > 0) {
        WriteAll(out.fd, chunk.data(), kept * kRecord, "writing qly.$$$");
        written += static_cast<off_t>(kept * kRecord);
        if (written - kicked >= kWriteBehind) {
          sync_file_range(out.fd, kicked, written - kicked, SYNC_FILE_RANGE_WRITE);
          kicked = written;
        }
      }
      done += records;
    }
    if (fsync(out.fd) != 0) Fail("writing qly.$$$", errno);
    int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0) Fail("writing qly.$$$", errno);
    if (rename(kWorkFile, kProfiles) != 0) Fail("renaming qly.$$$ to qly.dat", errno);
  } catch (...) {
    unlink(kWorkFile);
    throw;
  }
  // The rename itself reaches the disk with the directory.
  Descriptor dir{open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) fsync(dir.fd);
  return counted;
}

// "1 Profile", "2 Profiles".
std::string Profiles(size_t count) { return std::to_string(count) + (count == 1 ? " Profile" : " Profiles"); }

// The user-name field of a record, upper-cased without trailing blanks.
std::string UserNameKey(const uint8_t* record) {
  return NameKey(std::string_view(reinterpret_cast<const char*>(record) + kUserNameOffset, kUserNameWidth));
}

}  // namespace

// Each mode ends with a line saying what it did, under its own text; the
// console is given back below both.
void PackProfiles() {
  ClearLocalScreen();
  Say("Removing Deleted Entries...", 12, true);
  RunMode(
      [] {
        PassCount done = CopyingPass([](const uint8_t* record) { return UserNameKey(record) != "DELETE"; });
        Say(Profiles(done.kept) + " Kept, " + Profiles(done.removed) + " Removed.", 10, true);
      },
      "qly.dat was not packed and is as it was");
}

void RemovePersonProfiles() {
  ClearLocalScreen();
  Say("Enter Real Name of Person to Delete :", 14, false);
  const std::string name = UpperCase(ReadLocalLine());
  RunMode(
      [&] {
        PassCount done = CopyingPass([&](const uint8_t* record) { return UserNameKey(record) != name; });
        Say(done.removed == 0 ? "No Profile of " + name + " Found. Nothing Removed."
                              : Profiles(done.removed) + " of " + name + " Removed.",
            10, true);
      },
      "No profile was removed: qly.dat is as it was");
}

void AddAdultName() {
  ClearLocalScreen();
  Say("Enter Person to Add to Adult List: ", 13, false);
  const std::string name = ReadLocalLine();
  RunMode(
      [&] {
        Descriptor list{OpenForWork("adult.lst", O_RDWR | O_APPEND, 0666)};
        struct stat st {};
        if (fstat(list.fd, &st) != 0) Fail("reading adult.lst", errno);
        // A list whose last line has no line end yet gets one first, or the
        // new name would join the last one on its line.
        std::string text = name + "\r\n";
        char last = '\n';
        if (st.st_size > 0 && pread(list.fd, &last, 1, st.st_size - 1) != 1) Fail("reading adult.lst", errno);
        if (last != '\n' && last != '\r') text = "\r\n" + text;
        WriteAll(list.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(), "writing adult.lst");
        if (close(list.fd) != 0) {
          list.fd = -1;
          Fail("writing adult.lst", errno);
        }
        list.fd = -1;
        Say(name + " Added to adult.lst.", 10, true);
      },
      "The name was not added to adult.lst");
}
