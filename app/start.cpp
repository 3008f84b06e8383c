#include "app/app.h"
#include "platform/platform.h"

bool OwnProfileRule = false;
int QuilloryMain(const std::string&) { throw platform::Fault{5}; }
void ResetApp() {}
