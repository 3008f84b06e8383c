#include "app/app.h"
#include "platform/platform.h"

void MainMenu() { throw platform::Fault{5}; }
void DeleteOwnProfile() { throw platform::Fault{5}; }
void QuitToBbs() { throw platform::Fault{5}; }
