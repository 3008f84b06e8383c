#include "platform/platform.h"

namespace platform {
std::string ResolvePath(const std::string& path) { return path; }
std::vector<std::string> ReadLines(const std::string&, size_t, std::string*) { throw Fault{5}; }
void WriteFileAtomic(const std::string&, std::string_view) { throw Fault{5}; }
bool AppendLine(const std::string&, std::string_view) { return false; }
}  // namespace platform
