// Julian day numbers, the dates of the profile files.
#pragma once

extern double DayNumber;
extern double DateMonth, DateDay, DateYear;
void TodayDayNumber();
void DayNumberToDate();
