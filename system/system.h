// The small system routines under the screen layer and everything above it:
// waits in timer ticks, file tests that never block or prompt, attribute
// arithmetic, banner letters, reading the local screen, the sysop's status
// rows and the time accounting they show. They need only the platform and
// the session record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Waiting.

// Waits seconds x 18 ticks of the 18.2 Hz timer.
void Delay(int seconds);
// The same, but a key pressed on the local keyboard ends the wait early.
void DelayOrKey(int seconds);
// Waits seconds x 18 timer ticks like Delay, ending early once stop()
// returns true; while it waits it wakes at once for input on fds.
void DelayUntil(int seconds, const std::function<bool()>& stop, const std::vector<int>& fds = {});

// ---------------------------------------------------------------------------
// Files and the system.

int FileMissing(const std::string& name);  // -1 missing, 0 exists
int FileOpens(const std::string& name);    // -1 a plain file that opens for reading, 0 not
void DeleteFileQuiet(const std::string& name, int& code);
void DosVersion(int& major, int& minor);
// What DosVersion reports (5.0 unless a test puts in an older system).
void SetReportedDosVersion(int major, int minor);
void FlushKeyboard();

// ---------------------------------------------------------------------------
// The local screen.

void MakeAttribute(int fg, int bg, int& attribute);
void SplitAttribute(int& fg, int& bg, int attribute);
void LocalBackspace(int& row, int& col);
void BigText(const std::string& text, const std::string& fill, int row, int col, int attribute);
// The local screen of every error that ends the door: cleared, whole screen
// as the window, a beep and "ERROR!" in large blinking letters at row 8,
// column 20; the message goes at row 20, column 20.
void ErrorBanner();
void ReadScreen(uint16_t* buffer, int page, int fast);

// ---------------------------------------------------------------------------
// The sysop's status rows (24-25) and the times they show.

void StatusLine();
void SysopHelpLine();
// Minutes in the door, on the BBS and left, as of the clock's minute.
void UpdateTimes();
