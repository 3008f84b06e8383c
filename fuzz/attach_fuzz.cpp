// The attachable console's frames, as a door or a viewer receives them from
// a peer that may be anyone: any bytes, arriving in pieces of any size, come
// apart into frames that are exactly the bytes taken, and every payload a
// side decodes encodes back to what it decoded.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/fuzz.h"
#include "platform/attach.h"

namespace {

using namespace platform::attach;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

void Decode(char type, const std::string& payload) {
  if (type == 'S') {
    int row = 0;
    std::array<uint16_t, kRowCells> cells{};
    if (ReadRow(payload, row, cells)) Check(RowPayload(row, cells.data()) == payload);
  } else if (type == 'C') {
    int row = 0, col = 0, row2 = 0, col2 = 0;
    bool shown = false, shown2 = false;
    if (ReadCursor(payload, row, col, shown)) {
      Check(ReadCursor(CursorPayload(row, col, shown), row2, col2, shown2));
      Check(row2 == row && col2 == col && shown2 == shown);
    }
  } else if (type == 'N') {
    const StatusFields f = ReadStatus(payload);
    for (const std::string* field : {&f.caller, &f.minutes, &f.activity}) {
      Check(field->find('\t') == std::string::npos);
    }
    // What the door would send for those fields reads back the same.
    platform::NodeStatus status{f.caller, static_cast<int>(payload.size()), f.activity};
    const StatusFields back = ReadStatus(StatusPayload(status, f.attached));
    Check(back.caller == f.caller && back.minutes == std::to_string(payload.size()) &&
          back.activity == f.activity && back.attached == f.attached);
  }
}

}  // namespace

// The first byte sets the size of the pieces the rest arrives in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view input = fuzz::Bytes(data + 1, size - 1);
  std::string buf;
  size_t taken = 0;  // bytes of input gone out as whole frames
  for (size_t at = 0; at < input.size(); at += piece) {
    buf += input.substr(at, piece);
    char type = 0;
    std::string payload;
    for (size_t before = buf.size(); TakeFrame(buf, type, payload); before = buf.size()) {
      std::string frame;
      PutFrame(frame, type, payload);
      Check(frame.size() == before - buf.size());
      Check(input.substr(taken, frame.size()) == frame);
      taken += frame.size();
      Decode(type, payload);
    }
    // What is left is never a whole frame.
    Check(buf.size() < kFrameHead || FrameLength(buf, 0) > buf.size());
  }
  Check(taken + buf.size() == input.size());
  return 0;
}
