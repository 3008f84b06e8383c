// Browsing the gallery: the full-screen record card with its one-key prompt
// (Scan Profiles from a record number, New Profiles Search for what came in
// since the caller's last visit) and the quick scan, one line a profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"

// Clears the screen, sends "template.ans" to an ANSI caller and draws the
// card of the profile buffer (record RecordNumber) over it.
void ShowProfileCard();
// The card and its prompt, and the key's action: P and N move RecordNumber,
// V and D leave it. False after Q, which closes "qly.dat".
bool BrowsePrompt();
void ScanProfiles();       // main menu 5
void NewProfilesSearch();  // main menu 3
void QuickScan();          // main menu 4

// The 27 fields of the card for the profile buffer and RecordNumber, in the
// order they are drawn.
std::vector<PlacedField> CardFields();
// The eight fields of a quick-scan line for the profile buffer and
// RecordNumber, on screen row `row`.
std::vector<PlacedField> QuickScanLine(int16_t row);
// A record's text field at its stored width, blank-padded or cut (a profile
// built in memory may hold shorter texts than one read from the file).
std::string FieldWidth(const std::string& text, size_t width);
// The quick scan's column heads, drawn over the grey bar.
extern const char* const QuickScanHeader;

// The card's V and D keys, for the profile in the buffer ("qly.dat" stays
// open meanwhile). The questionnaire viewer (app/questionnaire.cpp) and the
// picture transfer (app/picture.cpp) define them.
void ViewQuestionnaires();
void DownloadPicture();
