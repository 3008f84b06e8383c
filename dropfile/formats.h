// What each format's unit hands the table of formats (dropfile/formats.cpp):
// the reader and writer bodies the table runs under their traps. Shared by
// the drop-file units only.
#pragma once

// DOOR.SYS and USERINFO.DAT (doorsys.cpp).
void ReadDoorSysFile();
void WriteDoorSysFile();
void ReadUserinfoSession();
void WriteUserinfoDatFile();

// DOOR32.SYS (door32.cpp).
void ReadDoor32SysFile();
