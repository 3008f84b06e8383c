#include "platform/platform.h"

namespace platform {
Shell& TheShell() { throw Fault{5}; }
void UseShell(Shell*) {}
}  // namespace platform
