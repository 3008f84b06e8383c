// The open test every text drop-file reader makes first, and the error traps
// the readers and writers run under.

#include "dropfile/dropfile.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "system/system.h"

// A drop file must be a plain file that opens for reading (FileOpens): a
// FIFO, socket or device would hang or flood the reader that follows.
void CheckDropFile(const std::string& path, int readerCode) {
  if (FileOpens(path) == -1) return;
  platform::ConsoleClearAll();
  platform::ConsoleBeep();
  platform::ConsolePutText(19, 20, "Error reading System File!!", 12);
  DelayOrKey(4);
  ReportFatalError(FaultFileNotFound, readerCode);
}

void ReaderErrorTrap(int stage, void (*body)()) { WithErrorTrap(stage, body); }

void WriterErrorTrap(int stage, void (*body)()) { WithErrorTrap(stage, body); }
