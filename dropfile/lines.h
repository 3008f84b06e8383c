// Text drop files as line tables: each row says which line a field comes
// from and how it converts, and the same rows drive the reader and the
// writer, so the two cannot drift apart. Shared by the drop-file units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "session/session.h"

enum class LineConversion : uint8_t {
  Text,   // trimmed as read, written as held
  Int16,  // read as a number (overflow fault past 16 bits), written trimmed
  Int32,  // the same in 32 bits
  YesNo,  // "Y" gives the flag's true value, anything else 0; written "Y"/"N"
  Odd,    // a line of its own: named functions read and write it
};

using TextField = std::string SessionRecord::*;
using Int16Field = int16_t SessionRecord::*;
using Int32Field = int32_t SessionRecord::*;

struct LineRow {
  int line;  // 1-based
  LineConversion conversion;
  std::variant<std::monostate, TextField, Int16Field, Int32Field> field;
  int16_t trueValue = 0;                          // YesNo: what "Y" stores
  void (*readOdd)(const std::string&) = nullptr;  // Odd: the trimmed line
  std::string (*writeOdd)() = nullptr;            // Odd: the line to write
};

constexpr LineRow TextLine(int line, TextField f) { return {line, LineConversion::Text, f}; }
constexpr LineRow Int16Line(int line, Int16Field f) { return {line, LineConversion::Int16, f}; }
constexpr LineRow Int32Line(int line, Int32Field f) { return {line, LineConversion::Int32, f}; }
constexpr LineRow YesNoLine(int line, Int16Field f, int16_t trueValue) {
  return {line, LineConversion::YesNo, f, trueValue};
}
constexpr LineRow OddLine(int line, void (*read)(const std::string&), std::string (*write)()) {
  return {line, LineConversion::Odd, std::monostate{}, 0, read, write};
}

using LineTable = std::span<const LineRow>;

// Reads the text drop file at DropFilePath: the open test with readerCode
// first, then at most `lines` lines, each row's line trimmed (or, for a
// format that takes its lines as they stand, untouched) into its field in
// the order of the table (missing lines are empty). The line-end style, the
// line count and the lines past `lines` go into state.
void ReadByTable(LineTable table, int lines, int readerCode, DropFileState& state, bool trimmed = true);
// The rows' lines as the writer puts them, for lines 1 to lastLine.
std::vector<std::string> LinesByTable(LineTable table, int lastLine);
// Replaces the file at DropFilePath in one step with these lines, ended in
// the style state recorded.
void WriteDropLines(const std::vector<std::string>& lines, const DropFileState& state);

// "Y" or "N".
std::string YesNo(bool on);

// Lines several formats share. The minutes line is read as the minutes
// allowed and written back as the minutes left (trimmed); the user-record
// line makes record 1 the sysop.
void ReadMinutesAllowedLine(const std::string& text);
std::string WriteMinutesLeftLine();
void ReadUserRecordLine(const std::string& text);
std::string WriteUserRecordLine();
// Writes the rows' lines 1 to lastLine, then the lines past the format's
// last that the file came with.
void WriteByTable(LineTable table, int lastLine);
// Formats without a logon time count the session from now.
void LogonNow();
