// The sysop's maintenance modes, run from the command line on the local
// console without a caller and without the door: MAINT packs "qly.dat"
// (drops the records callers deleted), USER removes every profile of one
// person, ADD appends a name to "adult.lst". Each ends the program: exit
// code 0 when it did its work, 1 when it could not (the data files are then
// as they were and the local screen says why).
#pragma once

[[noreturn]] void PackProfiles();
[[noreturn]] void RemovePersonProfiles();
[[noreturn]] void AddAdultName();
