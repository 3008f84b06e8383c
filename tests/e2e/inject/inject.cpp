// Fault injection for the reliability tests, preloaded into the door.
//
// It counts the door's writes to regular files (write, pwrite, rename,
// ftruncate: the calls a profile save, a delete, a registration, a pack and
// a drop-file write-back are made of) and, at the Nth, does what
// QUILLORY_INJECT says:
//
//   kill:N    SIGKILL the door as it makes the Nth call. A kill lands
//             between system calls, except that the kernel may stop a write
//             to a file between pages: a write of more than a page is cut
//             at its first page boundary before the kill, as that would
//             leave it.
//   full:N    the Nth write and every one after it write nothing and fail
//             with ENOSPC, as a full disk does
//
// QUILLORY_INJECT_COUNT names a file the shim writes its count of writes to
// at exit, so a test knows how many points there are to try.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long target = -1;
static int mode;  // 1 kill, 2 full
static long count;

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using RenameFn = int (*)(const char*, const char*);
using TruncateFn = int (*)(int, off_t);
static WriteFn real_write;
static PwriteFn real_pwrite;
static PwriteFn real_pwrite64;
static RenameFn real_rename;
static TruncateFn real_ftruncate;

static void report(void) {
  const char* path = getenv("QUILLORY_INJECT_COUNT");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char text[32];
  int n = snprintf(text, sizeof text, "%ld\n", count);
  if (real_write && n > 0) (void)!real_write(fd, text, static_cast<size_t>(n));
  close(fd);
}

__attribute__((constructor)) static void setup(void) {
  real_write = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  real_pwrite = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
  real_pwrite64 = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
  real_rename = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
  real_ftruncate = reinterpret_cast<TruncateFn>(dlsym(RTLD_NEXT, "ftruncate"));
  const char* fault = getenv("QUILLORY_INJECT");
  if (fault) {
    if (strncmp(fault, "kill:", 5) == 0) {
      mode = 1;
      target = atol(fault + 5);
    } else if (strncmp(fault, "full:", 5) == 0) {
      mode = 2;
      target = atol(fault + 5);
    }
  }
  atexit(report);
}

static int regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Counts one write to a file; returns 1 when this one is to fail as a full
// disk, and kills the door when it is the one to die at (after `partial`
// has written what a kill in the middle would leave).
static int hit(void (*partial)(void*), void* arg) {
  ++count;
  if (mode == 1 && count == target) {
    if (partial) partial(arg);
    report();
    raise(SIGKILL);
  }
  return mode == 2 && count >= target;
}

struct piece {
  int fd;
  const void* buf;
  size_t size;
  off_t at;
  int positioned;
};

static void cut(void* arg) {
  auto* p = static_cast<piece*>(arg);
  constexpr size_t page = 4096;
  if (p->size <= page) return;
  size_t n = page - static_cast<size_t>(p->at) % page;
  if (p->positioned) {
    (void)!real_pwrite(p->fd, p->buf, n, p->at);
  } else {
    (void)!real_write(p->fd, p->buf, n);
  }
}

extern "C" ssize_t write(int fd, const void* buf, size_t size) {
  if (size > 0 && regular(fd)) {
    struct piece p = {fd, buf, size, 0, 0};
    if (hit(cut, &p)) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real_write(fd, buf, size);
}

static ssize_t positioned(ssize_t (*real)(int, const void*, size_t, off_t), int fd, const void* buf,
                          size_t size, off_t at) {
  if (size > 0 && regular(fd)) {
    struct piece p = {fd, buf, size, at, 1};
    if (hit(cut, &p)) {
      errno = ENOSPC;
      return -1;
    }
  }
  return real(fd, buf, size, at);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t size, off_t at) {
  return positioned(real_pwrite, fd, buf, size, at);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t size, off_t at) {
  return positioned(real_pwrite64, fd, buf, size, at);
}

extern "C" int rename(const char* from, const char* to) {
  if (hit(nullptr, nullptr)) {
    errno = ENOSPC;
    return -1;
  }
  return real_rename(from, to);
}

extern "C" int ftruncate(int fd, off_t length) {
  // Shrinking a file back after a failed write must still work on a full
  // disk (it frees space), so only a kill counts here.
  if (regular(fd)) (void)hit(nullptr, nullptr);
  return real_ftruncate(fd, length);
}
