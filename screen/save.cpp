// Saving the local screen, so the sysop's shell and chat can put the
// caller's screen back afterwards.
#include "screen/internal.h"
#include "screen/screen.h"
#include "session/stages.h"
#include "system/system.h"

void SaveScreen(uint16_t* buffer, int page, int fast) {
  WithErrorTrap(StageSaveScreen, [&] { ReadScreen(buffer, page, fast); });
}
