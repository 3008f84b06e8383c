/*
 * Each conversion raises fault 5 whatever its argument, even an empty one, so no value comes back
 * and the caller's assignment from it never happens.
 */
#include "dropfile/dropfile.h"
#include "platform/platform.h"

double TextToNumber(std::string_view) { throw platform::Fault{5}; }
int16_t TextToInt16(std::string_view) { throw platform::Fault{5}; }
int32_t TextToInt32(std::string_view) { throw platform::Fault{5}; }
int16_t RoundToInt16(double) { throw platform::Fault{5}; }
int32_t RoundToInt32(double) { throw platform::Fault{5}; }
std::string NumberText(long long) { throw platform::Fault{5}; }
std::string TrimmedNumber(long long) { throw platform::Fault{5}; }
// ReadLogonTimeLine stores LogonTime before it calls this, so the fault leaves the new text beside
// the old LogonMinute.
int16_t ClockToMinute(std::string_view) { throw platform::Fault{5}; }
std::string ClockHhMm() { throw platform::Fault{5}; }
std::string TodayShort() { throw platform::Fault{5}; }
bool YesFlag(std::string_view) { throw platform::Fault{5}; }
std::string Trim(std::string_view) { throw platform::Fault{5}; }
std::string UpperCase(std::string_view) { throw platform::Fault{5}; }
std::string NameKey(std::string_view) { throw platform::Fault{5}; }
void ApplyFirstNameRule() { throw platform::Fault{5}; }
