// The frames of the attachable console. A frame is a type byte, a 16-bit
// little-endian length and the payload. The viewer says "A" (attach) or
// "Q" (status query) first; the door answers rows of cells "S" (row, then
// 80 character/attribute pairs), the cursor "C" (row, column, shown), "H"
// to start the shell on the viewer's terminal, "N" with the node's status
// (fields split by tabs), "R" with a refusal and "E" at the end of the
// session. The viewer sends keys "K" (a PC key text) and "h" when its shell
// has ended. Either side may be anyone's: nothing here trusts a length or
// a payload.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attach.h"

namespace platform::attach {

void PutFrame(std::string& out, char type, std::string_view payload) {
  out += type;
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>((payload.size() >> 8) & 0xFF);
  out += payload;
}

size_t FrameLength(std::string_view buf, size_t at) {
  return kFrameHead +
         (static_cast<unsigned char>(buf[at + 1]) | (static_cast<unsigned char>(buf[at + 2]) << 8));
}

bool TakeFrame(std::string& buf, char& type, std::string& payload) {
  if (buf.size() < kFrameHead) return false;
  size_t length = FrameLength(buf, 0);
  if (buf.size() < length) return false;
  type = buf[0];
  payload = buf.substr(kFrameHead, length - kFrameHead);
  buf.erase(0, length);
  return true;
}

std::string RowPayload(int row, const uint16_t* cells) {
  std::string payload(1, static_cast<char>(row));
  for (int c = 0; c < kRowCells; ++c) {
    payload += static_cast<char>(cells[c] & 0xFF);
    payload += static_cast<char>(cells[c] >> 8);
  }
  return payload;
}

bool ReadRow(std::string_view payload, int& row, std::array<uint16_t, kRowCells>& cells) {
  if (payload.size() != 1 + 2 * kRowCells) return false;
  row = static_cast<unsigned char>(payload[0]);
  for (size_t c = 0; c < cells.size(); ++c) {
    cells[c] = static_cast<uint16_t>(static_cast<unsigned char>(payload[1 + 2 * c]) |
                                     (static_cast<unsigned char>(payload[2 + 2 * c]) << 8));
  }
  return true;
}

std::string CursorPayload(int row, int col, bool shown) {
  return std::string{static_cast<char>(row), static_cast<char>(col), shown ? '\1' : '\0'};
}

bool ReadCursor(std::string_view payload, int& row, int& col, bool& shown) {
  if (payload.size() != 3) return false;
  row = static_cast<unsigned char>(payload[0]);
  col = static_cast<unsigned char>(payload[1]);
  shown = payload[2] != 0;
  return true;
}

std::string StatusPayload(const NodeStatus& status, bool attached) {
  std::string name = status.callerName;
  std::replace(name.begin(), name.end(), '\t', ' ');
  return name + "\t" + std::to_string(status.minutesLeft) + "\t" + status.activity + "\t" +
         (attached ? "1" : "0");
}

StatusFields ReadStatus(std::string_view payload) {
  std::vector<std::string> f;
  size_t start = 0;
  for (size_t tab = payload.find('\t'); tab != std::string_view::npos; tab = payload.find('\t', start)) {
    f.emplace_back(payload.substr(start, tab - start));
    start = tab + 1;
  }
  f.emplace_back(payload.substr(start));
  f.resize(4);
  return StatusFields{f[0], f[1], f[2], f[3] == "1"};
}

}  // namespace platform::attach
