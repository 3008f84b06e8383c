#include "dropfile/dropfile.h"
#include "platform/platform.h"

void CheckDropFile(const std::string&, int) { throw platform::Fault{5}; }
void ReaderErrorTrap(int, void (*)()) { throw platform::Fault{5}; }
void WriterErrorTrap(int, void (*)()) { throw platform::Fault{5}; }
