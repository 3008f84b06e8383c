// A remote caller on an opened line, as the door's start leaves one, for
// everything that drives the door's routines in-process: the unit tests,
// the fuzz targets and the benchmarks. Free of any test framework, so the
// fuzz build (which has none) links it too.
#pragma once

#include <string>
#include <vector>

// Fills the session record for JOHN CALLER on COM1 at 38400 with an hour
// to go, ANSI and colour on, logged on now, and opens the line through the
// line opener in use, with carrier loss ending the call as it does in the
// door.
void StartRemoteCaller();

// Lines joined into a CR LF text file, each line ended.
std::string JoinCrLf(const std::vector<std::string>& lines);
// A DOOR.SYS of 52 lines for a remote caller on COM1 (index 0 = line 1).
std::vector<std::string> DoorSysLines(const std::string& userName, int minutesAllowed);
