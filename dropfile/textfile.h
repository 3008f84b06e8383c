// What the text drop-file formats share: one table of lines per format,
// read into the session record at start and written back from it at exit,
// so that a format's reader and writer cannot drift apart.
//
// Real files are messier than their layouts: LF or CR LF line ends, fewer
// lines than the layout, lines of the BBS's own after the last one a door
// knows. The file is written back in the line-end style it came in, with
// those extra lines kept, and replaced in one step, never half written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dropfile_detail {

// One line of a format: how its text goes into the record and how the
// record gives it back. A row without a reader is written only; a row marked
// optional is left out of the file when its text is empty and no line
// follows it.
struct TextLine {
  void (*read)(const std::string& text);
  std::string (*write)();
  bool optional = false;
};

// Reads the drop file at DropFilePath after its open test: at most
// rows.size() lines (trimmed of blanks unless told otherwise, empty where
// the file is short) go through the rows in order; the line-end style,
// the line count and the lines past the last row are kept for the writer.
void ReadTextLines(const std::vector<TextLine>& rows, int readerCode, bool trimmed = true);
// Writes every row's text, then the extra lines the file came with.
void WriteTextLines(const std::vector<TextLine>& rows);

}  // namespace dropfile_detail
