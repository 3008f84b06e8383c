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
      return FaultFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
      return FaultPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FaultDiskFull;
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
      return FaultPathFileAccessError;
    case EEXIST:
      return FaultFileAlreadyExists;
    case EBADF:
      return FaultBadFileNumber;
    case ENAMETOOLONG:
      return FaultBadFileName;
    case ENXIO:
    case ENODEV:
      return FaultDeviceUnavailable;
    case ETIMEDOUT:
      return FaultDeviceTimeout;
    case ENOMEM:
      return FaultOutOfMemory;
    case EINVAL:
    case EFAULT:
    case ERANGE:
    case EDOM:
      return FaultIllegalFunctionCall;  // a call the program made wrongly, not an I/O condition
    default:
      return FaultDeviceIoError;  // every other failure of the outside world
  }
}

void RaiseErrno(int err) { RaiseFault(ErrorNumberForErrno(err)); }

}  // namespace platform
