// Failures carry the error numbers of the door's fatal report, so a failed
// system call has to be classified the way the door's own file and device
// errors are.
#include <cerrno>

#include "platform/platform.h"

namespace platform {

void RaiseFault(int number) { throw Fault{number}; }

int ErrorNumberForErrno(int err) {
  switch (err) {
    case ENOENT:
      return 53;  // File not found
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return 70;  // Permission denied
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;  // Disk Full
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
      return 75;  // Path/File access error
    case EEXIST:
      return 58;  // File Already Exists
    case EBADF:
      return 52;  // Bad File Number
    case ENAMETOOLONG:
      return 64;  // Bad file name
    case ENXIO:
    case ENODEV:
      return 68;  // Device unavailable
    case ETIMEDOUT:
      return 24;  // Device Timeout
    case ENOMEM:
      return 7;  // Out of Memory
    case EINVAL:
    case EFAULT:
    case ERANGE:
    case EDOM:
      return 5;  // a call the program made wrongly, not an I/O condition
    default:
      return 57;  // Device I/O Error: every other failure of the outside world
  }
}

void RaiseErrno(int err) { RaiseFault(ErrorNumberForErrno(err)); }

}  // namespace platform
