#include "dropfile/dropfile.h"
#include "platform/platform.h"

void ReadDoorSys() { throw platform::Fault{5}; }
void WriteDoorSys() { throw platform::Fault{5}; }
void ReadUserinfoDat() { throw platform::Fault{5}; }
void WriteUserinfoDat() { throw platform::Fault{5}; }
