// The drop files: one table of the formats the BBSes write, which start-up
// picks a reader from by the file's name and exit picks a writer from by the
// session's type. Each row also says what its format can do (exit flags, a
// line from a handle, the port from the configuration), which is all the
// door ever asks of a format: nothing outside dropfile/ names one.
//
// A new format is a unit with its reader and writer, its row here, its
// numbers (type code, stages) and its fixtures: docs/FILES.md says where.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "session/session.h"

// How a drop-file path selects its format.
enum class PathMatch : uint8_t {
  None,         // no path selects it
  EndsWith,     // the path ends in the pattern
  Last12Holds,  // the path's last 12 characters contain the pattern
};

struct DropFormat {
  int16_t type;      // DropFileType of a session read from it
  const char* name;  // as sysops know it, for messages
  PathMatch match;
  const char* pattern;  // upper case, as the configured path is
  // Fills the session from DropFilePath, under ReaderErrorTrap with
  // readStage; nullptr: no path selects it.
  void (*read)();
  int16_t readStage;
  // Writes the session back to DropFilePath, under WriterErrorTrap with
  // writeStage; NothingToWrite for a format the BBS does not take back;
  // nullptr: no writer (exit reports "Error writing System File!!").
  void (*write)();
  int16_t writeStage;
  // DropCapability bits; with DropPortFromConfiguration the configuration
  // file's lines 5 and 6 give ComPort and NodeNumber before the reader runs.
  uint8_t capabilities = 0;
};

// Every format, in the order start-up tries their path patterns.
std::span<const DropFormat> DropFormats();
// The first format whose pattern the (upper-cased) path matches; nullptr
// when none does.
const DropFormat* DropFormatForPath(const std::string& path);
// The format of a DropFileType; nullptr for a type no format has.
const DropFormat* DropFormatOfType(int16_t type);

// Runs a format's reader or writer under its trap.
void RunDropReader(const DropFormat& format);
void RunDropWriter(const DropFormat& format);
// The writer of a format the BBS does not take back.
void NothingToWrite();

// Returns when the drop file can be opened for reading; otherwise shows
// "Error reading System File!!" locally and ends through the fatal report
// with error 53 and the reader code as the stage.
void CheckDropFile(const std::string& path, int readerCode);

// Runs a reader or writer; any run-time failure inside it ends the program
// through the fatal report with its error number and this stage.
void ReaderErrorTrap(int stage, void (*body)());
void WriterErrorTrap(int stage, void (*body)());

// The day count USERS.SYS keeps dates in: days since the end of 1899 by the
// 365.25-day year, from a yymmdd text; years 00-79 are 2000-2079. A date of
// all zeros (no date) counts 0. The writer keeps it to the 16 bits the
// field holds.
long UsersSysDayNumber(const std::string& yymmdd);
