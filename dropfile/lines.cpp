// The line-table engine of the text drop files.

#include "dropfile/lines.h"

#include <cstddef>
#include <string>
#include <vector>

#include "dropfile/dropfile.h"
#include "platform/platform.h"

namespace {

// Moves text drop files into and out of the Session by tables of rows. ReadByTable splits the file
// and hands each row's line to ReadRow, which stores it through the row's member pointer;
// LinesByTable and WriteRow go the other way. The line end and surplus lines travel from reading
// to writing in a DropFileState. WriteByTable takes that state from Session.DropFile, so the read
// must have filled it first.
void ReadRow(const LineRow& row, const std::string& text) {
  switch (row.conversion) {
    case LineConversion::Text:
      Session.*std::get<TextField>(row.field) = text;
      break;
    case LineConversion::Int16:
      Session.*std::get<Int16Field>(row.field) = TextToInt16(text);
      break;
    case LineConversion::Int32:
      Session.*std::get<Int32Field>(row.field) = TextToInt32(text);
      break;
    case LineConversion::YesNo:
      Session.*std::get<Int16Field>(row.field) = YesFlag(text) ? row.trueValue : int16_t{0};
      break;
    case LineConversion::Odd:
      row.readOdd(text);
      break;
  }
}

std::string WriteRow(const LineRow& row) {
  switch (row.conversion) {
    case LineConversion::Text:
      return Session.*std::get<TextField>(row.field);
    case LineConversion::Int16:
      return TrimmedNumber(Session.*std::get<Int16Field>(row.field));
    case LineConversion::Int32:
      return TrimmedNumber(Session.*std::get<Int32Field>(row.field));
    case LineConversion::YesNo:
      // The test is for equality with trueValue, not for non-zero: in a row whose trueValue is -1,
      // a field holding 1 is written as "N".
      return YesNo(Session.*std::get<Int16Field>(row.field) == row.trueValue);
    case LineConversion::Odd:
      return row.writeOdd();
  }
  return {};
}

}  // namespace

void ReadByTable(LineTable table, int lines, int readerCode, DropFileState& state, bool trimmed) {
  CheckDropFile(Session.DropFilePath, readerCode);
  std::string lineEnd;
  // A file with no line end at all gets CR LF back.
  std::vector<std::string> read =
      platform::ReadLines(platform::ResolvePath(Session.DropFilePath), 0, &lineEnd);
  state.lineEnd = lineEnd;
  state.lineCount = static_cast<int>(read.size());
  const auto count = static_cast<size_t>(lines);
  state.extraLines.assign(
      read.size() > count ? read.begin() + static_cast<std::ptrdiff_t>(count) : read.end(), read.end());
  for (const LineRow& row : table) {
    const auto n = static_cast<size_t>(row.line);
    std::string text = n <= read.size() ? read[n - 1] : std::string();
    ReadRow(row, trimmed ? Trim(text) : text);
  }
}

std::vector<std::string> LinesByTable(LineTable table, int lastLine) {
  std::vector<std::string> out(static_cast<size_t>(lastLine));
  for (const LineRow& row : table) {
    // Lines without a row stay empty but keep their place, so later lines do not move up.
    if (row.line <= lastLine) out[static_cast<size_t>(row.line - 1)] = WriteRow(row);
  }
  return out;
}

void WriteDropLines(const std::vector<std::string>& lines, const DropFileState& state) {
  std::string content;
  for (const std::string& l : lines) {
    content += l;
    content += state.lineEnd;
  }
  platform::WriteFileAtomic(platform::ResolvePath(Session.DropFilePath), content);
}

std::string YesNo(bool on) { return on ? "Y" : "N"; }

void ReadMinutesAllowedLine(const std::string& text) { Session.MinutesAllowed = TextToInt16(text); }
std::string WriteMinutesLeftLine() { return TrimmedNumber(Session.MinutesLeft); }

void ReadUserRecordLine(const std::string& text) {
  Session.UserRecordNumber = TextToInt32(text);
  Session.IsSysop = Session.UserRecordNumber == 1 ? 1 : 0;
}
std::string WriteUserRecordLine() { return TrimmedNumber(Session.UserRecordNumber); }

void WriteByTable(LineTable table, int lastLine) {
  std::vector<std::string> out = LinesByTable(table, lastLine);
  // lastLine has to equal the `lines` given to ReadByTable: a smaller value drops lines and a
  // larger one shifts the surplus down.
  out.insert(out.end(), Session.DropFile.extraLines.begin(), Session.DropFile.extraLines.end());
  WriteDropLines(out, Session.DropFile);
}

void LogonNow() {
  Session.LogonTime = ClockHhMm();
  // Derived from the stored time, not a second clock reading, so the two fields cannot fall in
  // different minutes.
  Session.LogonMinute = ClockToMinute(Session.LogonTime);
}
