// The fatal error report.
#include <string>

#include "platform/platform.h"
#include "screen/screen.h"

std::string ErrorText(int) { throw platform::Fault{5}; }
void ReportFatalError(int, int) { throw platform::ProgramEnd{0}; }
namespace screen_detail {
int ErrorNumberOf(std::exception_ptr) { return 5; }
void ClearLocalScreenForReport() {}
}  // namespace screen_detail
