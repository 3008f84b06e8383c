// What each format's unit hands the table of formats (dropfile/formats.cpp):
// the reader and writer bodies the table runs under their traps. Shared by
// the drop-file units only.
#pragma once

// DOOR.SYS and USERINFO.DAT (doorsys.cpp).
void ReadDoorSysFile();
void WriteDoorSysFile();
void ReadUserinfoSession();
void WriteUserinfoDatFile();
// DORINFOx.DEF, CALLINFO.BBS and GTUSER.BBS (dorinfo.cpp).
void ReadDorinfoDefFile();
void WriteDorinfoDefFile();
void ReadCallinfoBbsFile();
void WriteCallinfoBbsFile();
void ReadGtuserBbsFile();
// SFDOORS.DAT and TRIBBS.SYS (sfdoors.cpp).
void ReadSfdoorsDatFile();
void WriteSfdoorsDatFile();
void ReadTribbsSysFile();
void WriteTribbsSysFile();
// PCBOARD.SYS and USERS.SYS (pcboard.cpp, pcboard_write.cpp).
void ReadPcboardSysFile();
void ReadUsersSysFile();
void WritePcboardSysFile();
void WriteUsersSysFile();
// DOOR32.SYS (door32.cpp).
void ReadDoor32SysFile();
