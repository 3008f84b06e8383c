// The main menu, the program's one main loop, with its two smallest
// operations: deleting the caller's own profile and quitting to the BBS.
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/browse.h"
#include "door/door.h"
#include "platform/platform.h"

namespace {

// The title: the maker's name, then QUILLORY in large letters drawn with the
// double-line box characters of code page 437.
const char* const TitleLines[] = {
    "                                    Tovaro's",
    "       \xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB  \xBA     \xBA  \xCD\xCB\xCD  \xBA        \xBA        "
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB  \xC9\xCD\xCD\xCD\xCD\xCD\xBB  \xBA     \xBA",
    "       \xBA      \xBA  \xBA     \xBA   \xBA   \xBA        \xBA        \xBA      \xBA  \xBA     \xBA  "
    "\xC8\xBB   \xC9\xBC",
    "       \xBA      \xBA  \xBA     \xBA   \xBA   \xBA        \xBA        \xBA      \xBA  "
    "\xCC\xCD\xCD\xCD\xCB\xCD\xBC   \xC8\xBB \xC9\xBC ",
    "       \xBA   \xC8\xBB \xBA  \xBA     \xBA   \xBA   \xBA        \xBA        \xBA      \xBA  \xBA   "
    "\xC8\xBB     \xC8\xCB\xBC  ",
    "       \xC8\xCD\xCD\xCD\xCD\xCE\xCD\xBC  \xC8\xCD\xCD\xCD\xCD\xCD\xBC  \xCD\xCA\xCD  "
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD  \xC8\xCD\xCD\xCD\xCD\xCD\xCD  \xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC  \xBA    "
    "\xC8\xCD     \xBA   ",
    "            "
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
};

const char* const BoxLines[] = {
    " }\xBA}                                                                          }\xBA}",
    " }\xBA}    [~1~] Enter Your Profile                     [~4~] QuickScan Profiles     }\xBA}",
    " }\xBA}    [~2~] Delete your Profile                    [~5~] Scan Profiles          }\xBA}",
    " }\xBA}    [~3~] New Profiles Search                    [~6~] Quit to BBS            }\xBA}",
    " }\xBA}                                                                          }\xBA}",
};

void Line(const std::string& text, int colour) {
  MessageText = text;
  MessageColour = static_cast<int16_t>(colour);
  MessageBack = 0;
  ShowMessage();
}

void DrawMainMenu() {
  ClearScreen(0);
  Line(std::string(80, '\xC4'), 8);
  Line(std::string(80, '\xC4'), 8);
  for (const char* title : TitleLines) Line(title, 14);
  NewLines(1);
  Line("                                  MAIN MENU", 9);
  Line(" }\xC9" + std::string(74, '\xCD') + "\xBB}", 11);
  for (const char* box : BoxLines) Line(box, 11);
  Line(" }\xC8" + std::string(74, '\xCD') + "\xBC}", 11);
  std::string status = "^Node Number :^ " + NumberText(Session.NodeNumber) + " ^Date :^ " +
                       platform::DateText() + "^ Time :^ " + platform::TimeText();
  DoorPrint(status, 15, 0, 0, 0, 22, 1, 1, 1, 0, 1);
}

}  // namespace

void MainMenu() {
  for (;;) {
    SetActivity("menu");
    DrawMainMenu();
    AnswerMax = 1;
    ReadAnswer();
    // One key at most, so the value is small; the time-out answer "-1"
    // selects nothing.
    double choice = std::nearbyint(AnswerValue(Session.InputText));
    if (choice == 1) SetActivity("entry");
    if (choice >= 3 && choice <= 5) SetActivity("browsing");
    if (choice == 1) {
      EnterProfile();
    } else if (choice == 2) {
      DeleteOwnProfile();
    } else if (choice == 6) {
      QuitToBbs();
    } else if (choice == 3) {
      NewProfilesSearch();
    } else if (choice == 4) {
      QuickScan();
    } else if (choice == 5) {
      ScanProfiles();
    }
    // Every other answer draws the menu again.
  }
}

void DeleteOwnProfile() {
  // Every profile of the caller is marked, not only the first: one walk over
  // the file, going on after each match.
  OpenDataFile(DataFile::Profiles);
  int32_t next = 1;
  for (;;) {
    FindOwnProfileFrom(next);
    if (FoundFlag != "T") break;
    Profile.Alias = "DELETE";
    Profile.UserName = "DELETE";
    WriteProfile(RecordNumber);
    next = RecordNumber + 1;
  }
  CloseDataFile();
}

void QuitToBbs() {
  ClearScreen(0);
  OpenDataFile(DataFile::LastSeen);
  FindLastSeen();
  TodayDayNumber();
  if (FoundFlag == "T") {
    LastSeen.DayNumber = DayNumber;
    WriteLastSeen(RecordNumber);
  } else {
    // The caller's record went while they were in the door (the file removed
    // or emptied): a day number alone would belong to nobody, so the record
    // comes back whole, under the caller's name.
    LastSeen.UserName = Session.UserName.substr(0, 40);
    LastSeen.DayNumber = DayNumber;
    AppendLastSeenOnce();
    LastSeen.DayNumber = DayNumber;
    WriteLastSeen(RecordNumber);
  }
  CloseDataFile();
  DoorExit("Y");
}
