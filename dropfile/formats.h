// What each format's unit hands the table of formats (dropfile/formats.cpp):
// the reader and writer bodies the table runs under their traps. Shared by
// the drop-file units only.
#pragma once

// The readers and writers run only through the table (RunDropReader,
// RunDropWriter), which puts each under its trap: tests reach them the same
// way.

// DOOR.SYS and USERINFO.DAT (doorsys.cpp).
void ReadDoorSys();
void WriteDoorSys();
void ReadUserinfoDat();
void WriteUserinfoDat();
// DORINFOx.DEF, CALLINFO.BBS and GTUSER.BBS (dorinfo.cpp).
void ReadDorinfoDef();
void WriteDorinfoDef();
void ReadCallinfoBbs();
void WriteCallinfoBbs();
void ReadGtuserBbs();
// SFDOORS.DAT and TRIBBS.SYS (sfdoors.cpp).
void ReadSfdoorsDat();
void WriteSfdoorsDat();
void ReadTribbsSys();
void WriteTribbsSys();
// PCBOARD.SYS and USERS.SYS (pcboard.cpp, pcboard_write.cpp).
void ReadPcboardSys();
void ReadUsersSys();
void WritePcboardSys();
void WriteUsersSys();
// The pieces of the PCBoard readers and writers that run under traps of
// their own: PCBOARD.DAT, and USERS.SYS's longer layout.
void ReadPcboardDat();
void ReadUsersSysV15();
void WriteUsersSysV15();
// DOOR32.SYS (door32.cpp).
void ReadDoor32Sys();
