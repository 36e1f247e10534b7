/*
 * Tests of the bounds-checked helpers. Values stored at odd offsets land little-endian and read
 * back equal. A field reaching past the buffer throws and writes nothing.
 */
#include "zeclient/base/le_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace ze {
namespace {

TEST(LeBytesTest, RoundTripsAtOffsets) {
  std::vector<uint8_t> buf(32, 0);
  // The fields sit end to end (1+2=3, 3+4=7, 7+4=11, 11+8=19, 19+8=27), so a store that spilled
  // would spoil its neighbour's read.
  PutU16(buf, 1, 0x1234);
  PutU32(buf, 3, 0xA1B2C3D4u);
  PutI32(buf, 7, -2);
  PutU64(buf, 11, 0x0102030405060708ull);
  PutDouble(buf, 19, -1.5);
  PutI16(buf, 27, -300);
  EXPECT_EQ(buf[1], 0x34);
  EXPECT_EQ(buf[2], 0x12);
  EXPECT_EQ(buf[3], 0xD4);
  EXPECT_EQ(buf[6], 0xA1);
  EXPECT_EQ(buf[11], 0x08);
  EXPECT_EQ(GetU16(buf, 1), 0x1234);
  EXPECT_EQ(GetU32(buf, 3), 0xA1B2C3D4u);
  EXPECT_EQ(GetI32(buf, 7), -2);
  EXPECT_EQ(GetU64(buf, 11), 0x0102030405060708ull);
  EXPECT_EQ(GetDouble(buf, 19), -1.5);
  EXPECT_EQ(GetI16(buf, 27), -300);
  EXPECT_EQ(GetU8(buf, 0), 0);
}

TEST(LeBytesTest, FieldsOutsideTheBufferThrow) {
  std::vector<uint8_t> buf(8, 0);
  EXPECT_NO_THROW(GetU32(buf, 4));
  EXPECT_THROW(GetU32(buf, 5), std::out_of_range);
  EXPECT_THROW(GetU8(buf, 8), std::out_of_range);
  // Here offset > size fails first; CheckField never adds offset and width, so this value cannot
  // wrap round.
  EXPECT_THROW(GetU64(buf, SIZE_MAX - 2), std::out_of_range);
  EXPECT_THROW(PutU16(buf, 7, 1), std::out_of_range);
  // The refused two-byte store at 7 left byte 7 untouched.
  EXPECT_EQ(buf[7], 0);
}

}  // namespace
}  // namespace ze
