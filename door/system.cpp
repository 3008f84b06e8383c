// Small system routines.
#include "door/door.h"
#include "platform/platform.h"

// Each routine here throws platform::Fault with the value 5 as its whole body, so none returns
// normally: a caller gets no result, reference parameters such as those of SplitAttribute keep
// their values, and control passes to whatever catches the fault.
void Delay(int) { throw platform::Fault{5}; }
void DelayOrKey(int) { throw platform::Fault{5}; }
int FileMissing(const std::string&) { throw platform::Fault{5}; }
int FileOpens(const std::string&) { throw platform::Fault{5}; }
void DeleteFileQuiet(const std::string&, int&) { throw platform::Fault{5}; }
void DosVersion(int&, int&) { throw platform::Fault{5}; }
void FlushKeyboard() { throw platform::Fault{5}; }
void MakeAttribute(int, int, int&) { throw platform::Fault{5}; }
void SplitAttribute(int&, int&, int) { throw platform::Fault{5}; }
void LocalBackspace(int&, int&) { throw platform::Fault{5}; }
void BigText(const std::string&, const std::string&, int, int, int) { throw platform::Fault{5}; }
void ReadScreen(uint16_t*, int, int) { throw platform::Fault{5}; }
