#include "platform/platform.h"

namespace platform {
void RaiseFault(int number) { throw Fault{number}; }
int ErrorNumberForErrno(int) { return 5; }
void RaiseErrno(int err) { RaiseFault(ErrorNumberForErrno(err)); }
}  // namespace platform
