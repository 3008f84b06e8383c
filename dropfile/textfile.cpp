/*
 * Session links the two passes: the reader leaves the line end and the surplus lines there, and
 * the writer adds them to the rows' text without looking at the old file again.
 */
#include "dropfile/textfile.h"

#include "dropfile/dropfile.h"
#include "platform/platform.h"

namespace dropfile_detail {

void ReadTextLines(const std::vector<TextLine>& rows, int readerCode, bool trimmed) {
  CheckDropFile(Session.DropFilePath, readerCode);
  std::string lineEnd;
  std::vector<std::string> lines =
      platform::ReadLines(platform::ResolvePath(Session.DropFilePath), 0, &lineEnd);
  Session.DropLineEnd = lineEnd;
  Session.DropLineCount = static_cast<int>(lines.size());
  // With 3 rows and 5 lines the last 2 are kept; with 2 lines min() stops at the end and the list
  // comes out empty.
  Session.DropExtraLines.assign(
      lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), rows.size())), lines.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    // A skipped row still uses up its line, so the rows after it stay aligned with the file.
    if (rows[i].read == nullptr) continue;
    std::string text = i < lines.size() ? lines[i] : std::string();
    rows[i].read(trimmed ? Trim(text) : text);
  }
}

void WriteTextLines(const std::vector<TextLine>& rows) {
  std::vector<std::string> out;
  for (const TextLine& row : rows) out.push_back(row.write());
  // Optional rows at the end go only when they hold something.
  size_t keep = out.size();
  while (keep > 0 && rows[keep - 1].optional && out[keep - 1].empty() && Session.DropExtraLines.empty())
    --keep;
  out.resize(keep);
  out.insert(out.end(), Session.DropExtraLines.begin(), Session.DropExtraLines.end());
  std::string content;
  for (const std::string& l : out) content += l + Session.DropLineEnd;
  platform::WriteFileAtomic(platform::ResolvePath(Session.DropFilePath), content);
}

}  // namespace dropfile_detail
