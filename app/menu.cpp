// The main menu, the program's one main loop, with its two smallest
// operations: deleting the caller's own profile and quitting to the BBS.
#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/browse.h"
#include "app/entry.h"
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
  bool draw = true;
  for (;;) {
    SetActivity("menu");
    if (draw) DrawMainMenu();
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
    // Every other answer draws the menu again, but only once the keys
    // already typed have been read: a burst of keys the menu does not know
    // costs one menu, not one a key.
    const bool known = choice >= 1 && choice <= 6;
    draw = known || !InputWaiting();
  }
}

int32_t MarkOwnProfilesDeleted() {
  // Every profile of the caller is marked, not only the first: one walk over
  // the file, going on after each match.
  OpenDataFile(DataFile::Profiles);
  std::vector<std::pair<int32_t, ProfileRecord>> marks;
  int32_t next = 1;
  for (;;) {
    FindOwnProfileFrom(next);
    if (FoundFlag != "T") break;
    Profile.Alias = "DELETE";
    Profile.UserName = "DELETE";
    marks.emplace_back(RecordNumber, Profile);
    next = RecordNumber + 1;
  }
  WriteProfiles(marks);
  CloseDataFile();
  return static_cast<int32_t>(marks.size());
}

void DeleteOwnProfile() {
  // Menu 2 sits next to 3, and the next pack removes a marked profile for
  // good: the caller sees which profiles would go and says yes first.
  ClearScreen(0);
  OpenDataFile(DataFile::Profiles);
  std::vector<std::string> aliases;
  for (int32_t next = 1;;) {
    FindOwnProfileFrom(next);
    if (FoundFlag != "T") break;
    aliases.push_back(Trim(Profile.Alias));
    next = RecordNumber + 1;
  }
  CloseDataFile();
  if (aliases.empty()) {
    Notice("You Have No Profile to Delete.");
    return;
  }
  const bool one = aliases.size() == 1;
  ShowLine(one ? "Your Profile was Found under the Alias:"
               : "Your " + TrimmedNumber(static_cast<long long>(aliases.size())) +
                     " Profiles were Found under the Aliases:",
           13);
  // A screen's worth of them; the count above says how many in all.
  constexpr size_t Shown = 15;
  for (size_t i = 0; i < aliases.size() && i < Shown; ++i) {
    MessageNewLine = 1;
    ShowFieldAt({"   ", 0, 0, 11, 0, aliases[i]});
  }
  if (aliases.size() > Shown)
    ShowLine("   and " + TrimmedNumber(static_cast<long long>(aliases.size() - Shown)) + " More", 11);
  NewLines(1);
  AskOnSameLine(
      one ? "Delete this Profile [^Y^]es or [^N^]o : " : "Delete these Profiles [^Y^]es or [^N^]o : ", 3, 1);
  // Anything but Yes, the time-out answer too, is No.
  if (UpperCase(Session.InputText) != "Y") return;
  const int32_t marked = MarkOwnProfilesDeleted();
  NewLines(1);
  Notice(marked == 1 ? "Your Profile has been Deleted."
                     : "Your " + TrimmedNumber(marked) + " Profiles have been Deleted.");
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
  SetSessionEnd("quit");
  DoorExit("Y");
}
