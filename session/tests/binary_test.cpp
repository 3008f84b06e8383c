// Little-endian fields and record tables.

#include "session/binary.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Copies the first n stored bytes into a vector, so the byte order itself can be compared and a
// mismatch prints both sides.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return {p, p + n}; }

TEST(BinaryFields, NumbersAreLittleEndianAndTextIsPaddedOrCut) {
  uint8_t b[8] = {};
  // -2 is 0xFFFE in two's complement, so the low byte 0xFE comes first. Reading back alone would
  // also pass if both directions used the wrong order, hence the check on raw bytes.
  PutInt16(b, -2);
  EXPECT_EQ(Bytes(b, 2), (std::vector<uint8_t>{0xFE, 0xFF}));
  EXPECT_EQ(GetInt16(b), -2);
  PutInt32(b, 0x12345678);
  EXPECT_EQ(Bytes(b, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
  PutInt32(b, INT32_MIN);
  EXPECT_EQ(GetInt32(b), INT32_MIN);
  PutDouble(b, 2461397.0);  // a day number
  EXPECT_EQ(Bytes(b, 8), (std::vector<uint8_t>{0, 0, 0, 0x80, 0x6A, 0xC7, 0x42, 0x41}));
  EXPECT_EQ(GetDouble(b), 2461397.0);

  uint8_t t[5];
  // The field is exactly five bytes with no terminator: short text is filled with blanks, which
  // GetText hands back, and long text loses its tail.
  PutText(t, 5, "AB");
  EXPECT_EQ(GetText(t, 5), "AB   ");
  PutText(t, 5, "ABCDEFG");
  EXPECT_EQ(GetText(t, 5), "ABCDE");
}

struct Sample {
  std::string Name;
  int16_t Small = 0;
  int32_t Wide = 0;
  std::array<std::string, 2> Lines;
  double Day = 0;
};

// Name fills bytes 0-3, Small 4-5, Wide 6-9, the two Lines of three bytes each 10-15 and Day
// 16-23, so the record ends at 24.
constexpr BinaryField<Sample> kLayout[] = {
    Field<&Sample::Name>(0, 4),   Field<&Sample::Small>(4), Field<&Sample::Wide>(6),
    Field<&Sample::Lines>(10, 3), Field<&Sample::Day>(16),
};
static_assert(TableIsContiguous<Sample>(kLayout) && TableEnd<Sample>(kLayout) == 24);

TEST(RecordTables, EncodeAndDecodeWalkTheSameTable) {
  Sample s{"JOHNNY", -7, 70000, {"ab", "cdef"}, 1.5};
  uint8_t b[24] = {};
  EncodeRecord<Sample>(kLayout, s, b);
  EXPECT_EQ(GetText(b, 4), "JOHN");
  EXPECT_EQ(GetInt16(b + 4), -7);
  EXPECT_EQ(GetInt32(b + 6), 70000);
  EXPECT_EQ(GetText(b + 10, 6), "ab cde");
  EXPECT_EQ(GetDouble(b + 16), 1.5);

  // A round trip is lossy for text: JOHNNY returns as JOHN, and "ab" returns with its padding
  // blank.
  Sample back;
  DecodeRecord<Sample>(kLayout, b, back);
  EXPECT_EQ(back.Name, "JOHN");
  EXPECT_EQ(back.Small, -7);
  EXPECT_EQ(back.Wide, 70000);
  EXPECT_EQ(back.Lines[0], "ab ");
  EXPECT_EQ(back.Lines[1], "cde");
  EXPECT_EQ(back.Day, 1.5);
}

TEST(RecordTables, GapsAndOverlapsAreNotContiguous) {
  // Name ends at 4, so a start at 5 leaves one byte unowned, while a start at 3 shares one.
  constexpr BinaryField<Sample> gap[] = {Field<&Sample::Name>(0, 4), Field<&Sample::Small>(5)};
  constexpr BinaryField<Sample> overlap[] = {Field<&Sample::Name>(0, 4), Field<&Sample::Wide>(3)};
  EXPECT_FALSE(TableIsContiguous<Sample>(gap));
  EXPECT_FALSE(TableIsContiguous<Sample>(overlap));
  EXPECT_EQ(TableEnd<Sample>(overlap), 7u);
}

}  // namespace
