// DOS-style file names on a case-sensitive file system, whole-file text
// reads that accept any line-end convention, and writes that never leave a
// half-written file behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// The entry of dir whose name matches name in any letter case; "" when none.
// Several matches (NAME and name side by side) resolve to the first in byte
// order, so the choice does not depend on the directory's layout.
std::string MatchInDirectory(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (dirent* e = readdir(d)) {
    if (SameIgnoringCase(name, e->d_name) && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  closedir(d);
  return best;
}

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// How many links a path may lead through before it counts as a loop (the
// kernel's own limit).
constexpr int kMaxLinks = 40;

// The directory part of a path, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int ReadAll(int fd, std::string& out) {
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// Puts content into the open file from its start and cuts it there.
int Overwrite(int fd, std::string_view content) {
  if (ftruncate(fd, 0) != 0) return errno;
  if (lseek(fd, 0, SEEK_SET) < 0) return errno;
  if (int err = WriteAll(fd, content); err != 0) return err;
  return fsync(fd) != 0 ? errno : 0;
}

// The replace for a folder the door may not write in, though the file is
// writable (a 0666 drop file in the BBS's 0755 node folder): the file is
// rewritten where it is. Should that fail half-way, the old content goes
// back in, so the BBS never finds half a file. In a shared folder anyone may
// give another file a second name there, so `onlyName` refuses a file that
// has more than one (its other names would change too).
void WriteInPlace(const std::string& path, std::string_view content, bool onlyName) {
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) RaiseErrno(errno);
  struct stat st {};
  int err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  if (err == 0 && onlyName && st.st_nlink != 1) err = EPERM;
  std::string old;
  if (err == 0) err = ReadAll(fd, old);
  // Only what was read whole goes back, and only over what was changed.
  const bool changing = err == 0;
  if (changing) err = Overwrite(fd, content);
  if (err != 0 && changing) Overwrite(fd, old);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) RaiseErrno(err);
}

}  // namespace

std::string WriteTarget(const std::string& path, bool& exists) {
  // Anyone who can write the folder can put a link in a file's place. It is
  // followed only where the kernel's protected-symlinks rule would follow it:
  // every link on the way belongs to the door's user or to the owner of the
  // file it leads to. A link that leads nowhere is never followed either, or
  // the door would create whatever file it names.
  std::string current = path;
  std::vector<uid_t> linkOwners;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT && linkOwners.empty()) {
        exists = false;
        return current;
      }
      if (errno == ENOENT) errno = ELOOP;  // a dangling link
      return "";
    }
    if (!S_ISLNK(st.st_mode)) {
      for (uid_t owner : linkOwners) {
        if (owner != geteuid() && owner != st.st_uid) {
          errno = ELOOP;
          return "";
        }
      }
      exists = true;
      return current;
    }
    linkOwners.push_back(st.st_uid);
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) >= target.size()) {
      errno = ENAMETOOLONG;  // the link changed while it was read
      return "";
    }
    target.resize(static_cast<size_t>(n));
    current = target[0] == '/' ? target : DirectoryOf(current) + target;
  }
  errno = ELOOP;
  return "";
}

int OpenForWriting(const std::string& path, int access, unsigned mode) {
  const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  for (;;) {
    bool exists = false;
    std::string target = WriteTarget(path, exists);
    if (target.empty()) return -1;
    // O_NOFOLLOW: a link put in the checked file's place meanwhile is
    // refused, not followed; O_EXCL: so is one put where nothing was.
    int fd = exists ? open(target.c_str(), flags) : open(target.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0 && !exists && errno == EEXIST) continue;  // another node created it first
    if (fd < 0) return -1;
    struct stat st {};
    int err = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;  // a FIFO or device is no file
    // The open itself must not block on a FIFO; the writes to a plain file
    // are ordinary blocking ones.
    if (err == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err != 0) {
      close(fd);
      errno = err;
      return -1;
    }
    return fd;
  }
}

bool OnSharedStorage(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return true;  // unknown: flush, to be safe
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546:  // FUSE (GlusterFS, and any other user-space filesystem)
    case 0x6969:      // NFS
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x517B:      // SMB
    case 0x00C36400:  // Ceph
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

off_t CurrentLength(int fd) {
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &sx) != 0) return -1;
  return static_cast<off_t>(sx.stx_size);
}

std::string ResolvePath(const std::string& path) {
  std::string given = path;
  std::replace(given.begin(), given.end(), '\\', '/');
  if (given.empty() || Exists(given)) return given;

  std::string resolved = given[0] == '/' ? "/" : "";
  size_t pos = resolved.size();
  bool parentFound = true;
  while (pos <= given.size()) {
    size_t slash = given.find('/', pos);
    if (slash == std::string::npos) slash = given.size();
    std::string part = given.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;  // doubled or trailing slash
    std::string candidate = resolved + part;
    if (parentFound && part != "." && part != ".." && !Exists(candidate)) {
      std::string match = MatchInDirectory(resolved, part);
      if (!match.empty()) {
        candidate = resolved + match;
      } else {
        parentFound = false;  // nothing below a missing directory can match
      }
    }
    resolved = candidate;
    if (pos <= given.size()) resolved += '/';
  }
  return resolved;
}

int OpenPlainFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

std::string ReadFileBytes(const std::string& path, uint64_t offset, size_t count) {
  int fd = OpenPlainFile(path);
  if (fd < 0) RaiseErrno(errno);
  if (offset != 0 && lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    int err = errno;
    close(fd);
    RaiseErrno(err);
  }
  std::string data;
  char buf[65536];
  while (data.size() < count) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, count - data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      RaiseErrno(err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

std::vector<std::string> ReadLines(const std::string& path, size_t maxLines, std::string* lineEnd) {
  const std::string data = ReadFileBytes(path);

  std::vector<std::string> lines;
  std::string firstEnd;
  size_t start = 0;
  while (start < data.size() && (maxLines == 0 || lines.size() < maxLines)) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(data.substr(start));  // the last line needs no line end
      break;
    }
    lines.push_back(data.substr(start, end - start));
    size_t endLength = (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n') ? 2 : 1;
    if (firstEnd.empty()) firstEnd = data.substr(end, endLength);
    start = end + endLength;
  }
  if (lineEnd != nullptr) *lineEnd = firstEnd.empty() ? "\r\n" : firstEnd;
  return lines;
}

void WriteFileAtomic(const std::string& given, std::string_view content) {
  // A BBS may link the drop file to where it really keeps it: replace the
  // file the link points to, and keep the link, when the link may be
  // followed at all.
  bool exists = false;
  std::string path = WriteTarget(given, exists);
  if (path.empty()) RaiseErrno(errno);
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    const int err = errno;
    if ((err == EACCES || err == EPERM) && exists) return WriteInPlace(path, content, false);
    RaiseErrno(err);
  }
  // The new file takes over the old one's permission bits; a new file gets
  // what an ordinary create would give it under the umask.
  struct stat old {};
  mode_t mode;
  if (stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int err = 0;
  if (fchmod(fd, mode) != 0) err = errno;
  // Run as root, keep the owner the BBS gave the file, or the BBS may not be
  // able to rewrite it for the next caller.
  if (err == 0 && old.st_nlink != 0 && geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) err = errno;
  if (err == 0) err = WriteAll(fd, content);
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    RaiseErrno(err);
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(temp.c_str());
    // A folder with the sticky bit (a shared node folder) lets the door
    // create its own file there but not replace the BBS's: the file is
    // rewritten where it is, as in a folder the door may not write in.
    if ((err == EPERM || err == EACCES) && exists) return WriteInPlace(path, content, true);
    RaiseErrno(err);
  }
}

void WriteFileAt(const std::string& path, uint64_t offset, std::string_view bytes) {
  // Only a file that is there, reached through links the owner rule
  // allows; O_NOFOLLOW refuses a link put in its place meanwhile.
  bool exists = false;
  std::string target = WriteTarget(path, exists);
  if (target.empty()) RaiseErrno(errno);
  if (!exists) RaiseErrno(ENOENT);
  int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) RaiseErrno(errno);
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EISDIR;
  }
  size_t done = 0;
  while (err == 0 && done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) RaiseErrno(err);
}

void AppendLogLine(const std::string& path, std::string_view line) {
  if (AppendLine(path, line)) return;
  // Hosts keep a door's standard error in their logs; the system log is the
  // sysop's last place to look. Both take the line without its CR LF.
  std::string text(line.substr(0, line.find_last_not_of("\r\n") + 1));
  WriteStandardError(text);
  SystemLog(LOG_ERR, text + " (" + path + " could not be written)");
}

bool AppendLine(const std::string& path, std::string_view line) {
  // A log is a plain file, never a FIFO to block on. Every node's user
  // writes it, as it writes the data files, and nobody else reads it.
  int fd = OpenForWriting(path, O_WRONLY | O_APPEND, 0660);
  if (fd < 0) return false;
  bool ok = false;
  for (;;) {
    ssize_t n = write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n == static_cast<ssize_t>(line.size());
    break;
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace platform
