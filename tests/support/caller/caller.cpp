/*
 * Puts the global Session and the serial layer into the state of a call in progress, and builds
 * the text of a drop file for such a call. StartRemoteCaller reads no file: it fills the fields
 * directly, opens the port, arms carrier loss and then updates the times, so the clock and the
 * line opener a test wants must be in place before the call. DoorSysLines returns separate lines,
 * so a test can change some before JoinCrLf turns them into file content.
 */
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
  // The clock is read once for the logon time and the minute is derived from that text, so the two
  // agree even if the minute turns in between. Logon and door start share that minute.
  Session.LogonTime = ClockHhMm();
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
  Session.DoorStartMinute = Session.LogonMinute;
  Session.LastActivity = SecondsOfDay();
  Session.CursorRow = 1;
  Session.CursorCol = 1;
  int16_t irq = 0;
  SerialOpen(1, irq, 0, 0, 0, 3, 0);
  // The handler goes in before the event is enabled, so a carrier loss reported from then on finds
  // it installed.
  SerialSetCarrierHandler([] { CarrierLost(); });
  SerialEnableCarrierEvent(true);
  // Comes after the minutes allowed and the start minute are set; code that changes these later
  // calls it again, as the local session does.
  UpdateTimes();
}

// The last line gets its CR LF too: "A" and "B" become six bytes, and an empty list gives an empty
// string.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (auto& l : lines) out += l + "\r\n";
  return out;
}

std::vector<std::string> DoorSysLines(const std::string& userName, int minutesAllowed) {
  return {
      "COM1:",                              // 1 port
      "38400",                              // 2 speed
      "8",                                  // 3 data bits
      "1",                                  // 4 node
      "38400",                              // 5 port speed
      "Y",                                  // 6 local display
      "N",                                  // 7 printer
      "N",                                  // 8 page bell
      "N",                                  // 9 alarm
      userName,                             // 10
      "Springfield, OR",                    // 11
      "555-0100",                           // 12
      "555-0101",                           // 13
      "SECRET",                             // 14
      "50",                                 // 15 security level
      "17",                                 // 16 times on
      "12-20-26",                           // 17 last call
      std::to_string(minutesAllowed * 60),  // 18 seconds left
      std::to_string(minutesAllowed),       // 19 minutes left
      "GR",                                 // 20 graphics
      "24",                                 // 21 page length
      "N",                                  // 22 expert
      "1,2,3",                              // 23 conferences
      "2",                                  // 24 conference
      "12-31-27",                           // 25 expiration
      "42",                                 // 26 user record
      "Z",                                  // 27 protocol
      "3",                                  // 28 uploads
      "9",                                  // 29 downloads
      "120",                                // 30 KB today
      "2048",                               // 31 daily limit
      "04-01-80",                           // 32 birth date
      "C:\\BBS\\MAIN",                      // 33
      "C:\\BBS\\GEN",                       // 34
      "Jane Sysop",                         // 35
      "Johnny",                             // 36 alias
      "23:30",                              // 37 event
      "Y",                                  // 38 error correcting
      "N",                                  // 39
      "Y",                                  // 40
      "7",                                  // 41 default colour
      "0",                                  // 42 time credit
      "12-19-26",                           // 43 last file scan
      "09:55",                              // 44 logon time
      "20:15",                              // 45 last call time
      "10",                                 // 46 file limit
      "2",                                  // 47 files today
      "300",                                // 48 upload KB
      "900",                                // 49 download KB
      "Likes ANSI art",                     // 50 comment
      "5",                                  // 51 doors opened
      "12",                                 // 52 messages
  };
}
