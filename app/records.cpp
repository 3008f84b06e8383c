#include "app/app.h"
#include "platform/platform.h"

int16_t RecordNumber = 0;
int16_t RecordCount = 0;
std::string FoundFlag;
ProfileRecord Profile;
LastSeenRecord LastSeen;

std::array<uint8_t, ProfileRecord::Size> ProfileRecord::Encode() const { throw platform::Fault{5}; }
ProfileRecord ProfileRecord::Decode(const uint8_t*) { throw platform::Fault{5}; }
std::array<uint8_t, LastSeenRecord::Size> LastSeenRecord::Encode() const { throw platform::Fault{5}; }
LastSeenRecord LastSeenRecord::Decode(const uint8_t*) { throw platform::Fault{5}; }

void OpenDataFile(DataFile) { throw platform::Fault{5}; }
void CloseDataFile() { throw platform::Fault{5}; }
void ReadProfile(int) { throw platform::Fault{5}; }
void WriteProfile(int) { throw platform::Fault{5}; }
void AppendProfile() { throw platform::Fault{5}; }
void ReadLastSeen(int) { throw platform::Fault{5}; }
void WriteLastSeen(int) { throw platform::Fault{5}; }
void AppendLastSeenOnce() { throw platform::Fault{5}; }
void FindOwnProfile() { throw platform::Fault{5}; }
void FindLastSeen() { throw platform::Fault{5}; }
