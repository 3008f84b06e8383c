#include "app/app.h"
#include "platform/platform.h"

double DayNumber = 0;
double DateMonth = 0, DateDay = 0, DateYear = 0;
void TodayDayNumber() { throw platform::Fault{5}; }
void DayNumberToDate() { throw platform::Fault{5}; }
