#include "tests/support/caller/caller.h"

#include "door/door.h"
#include "serial/serial.h"

void StartRemoteCaller() {
  Session.UserName = "JOHN CALLER";
  Session.FirstName = "JOHN";
  Session.BaudRate = "38400";
  Session.PortSpeed = "38400";
  Session.ComPort = 1;
  Session.NodeNumber = 1;
  Session.MinutesAllowed = 60;
  Session.LocalMode = 0;
  Session.LocalDisplay = -1;
  Session.AnsiOn = -1;
  Session.ColourOn = -1;
  Session.DropFileType = DropDoorSys;
  Session.CrLf = "\r\n";
  Session.EscText = "\x1b";
  Session.DoorName = "Tovaro's Quillory ";
  Session.DoorVersion = "1.0.0";
  Session.BbsName = "Test BBS";
  Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
  Session.DoorStartMinute = Session.LogonMinute;
  Session.LastActivity = SecondsOfDay();
  Session.CursorRow = 1;
  Session.CursorCol = 1;
  int16_t irq = 0;
  SerialOpen(1, irq, 0, 0, 0, 3, 0);
  SerialSetCarrierHandler([] { CarrierLost(); });
  SerialEnableCarrierEvent(true);
  UpdateTimes();
}
