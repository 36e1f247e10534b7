/*
 * Tests of the 179-byte index descriptor form. Writing puts every field at its layout offset, and
 * reading gives back an equal descriptor. A user-defined key writes no field numbers. Oversized
 * length bytes and field counts stay inside their slots on read and on write. Buffers shorter than
 * the form throw std::out_of_range.
 */
#include "zeclient/base/index_descriptor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "zeclient/base/le_bytes.h"

namespace ze {
namespace {

using Bytes = std::vector<uint8_t>;

// Every field differs from its default, so a lost or swapped field breaks the round trip.
// 0x01020304 has four distinct bytes, so byte order shows, and -7 checks the sign.
TzeIndexDescriptor Sample() {
  TzeIndexDescriptor index;
  index.number = 3;
  index.name = "BYNAME";
  index.description = "by name";
  index.file = 1;
  index.keyLength = 0x01020304;
  index.fieldCount = 2;
  index.fieldNumbers[0] = 5;
  index.fieldNumbers[1] = -7;
  index.duplicates = true;
  index.ascending = false;
  index.caseInsensitive = true;
  return index;
}

TEST(IndexDescriptorTest, FieldsSitAtTheirOffsets) {
  // The buffer starts as 0xEE, not zero, so the zero checks below prove that the writer clears
  // unused characters and slots itself.
  Bytes bytes(kIndexDescriptorSize, 0xEE);
  WriteIndexDescriptor(Sample(), bytes);
  EXPECT_EQ(LoadI32(&bytes[0]), 3);
  EXPECT_EQ(bytes[4], 6);
  EXPECT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 11), "BYNAME");
  // The six-character name fills bytes 5..10, and the remaining 25 of its 31 characters, 11..35,
  // are zero.
  EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.begin() + 36), Bytes(25, 0));
  EXPECT_EQ(bytes[36], 7);
  EXPECT_EQ(std::string(bytes.begin() + 37, bytes.begin() + 44), "by name");
  // The seven-character description fills 37..43, leaving 56 zero bytes up to 99.
  EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.begin() + 100), Bytes(56, 0));
  EXPECT_EQ(LoadI32(&bytes[100]), 1);
  // Little-endian: 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(Bytes(bytes.begin() + 104, bytes.begin() + 108), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(LoadI32(&bytes[108]), 2);
  EXPECT_EQ(LoadI32(&bytes[112]), 5);
  EXPECT_EQ(LoadI32(&bytes[116]), -7);
  // A field count of 2 fills 112..119, and the other 14 slots (56 bytes) are zero.
  EXPECT_EQ(Bytes(bytes.begin() + 120, bytes.begin() + 176), Bytes(56, 0));
  EXPECT_EQ(bytes[176], 1);
  EXPECT_EQ(bytes[177], 0);
  EXPECT_EQ(bytes[178], 1);
  // The round trip relies on the defaulted operator==, so every member takes part.
  EXPECT_EQ(ReadIndexDescriptor(bytes), Sample());
}

TEST(IndexDescriptorTest, UserDefinedKeysWriteNoFieldNumbers) {
  TzeIndexDescriptor index = Sample();
  // Sample's fieldNumbers[0] and [1] are still 5 and -7 here, yet none of them may be written when
  // the count is -1.
  index.fieldCount = kUserDefinedKey;
  Bytes bytes(kIndexDescriptorSize);
  WriteIndexDescriptor(index, bytes);
  EXPECT_EQ(LoadI32(&bytes[108]), -1);
  EXPECT_EQ(Bytes(bytes.begin() + 112, bytes.begin() + 176), Bytes(64, 0));
  TzeIndexDescriptor back = ReadIndexDescriptor(bytes);
  EXPECT_TRUE(back.IsUserDefined());
  EXPECT_EQ(back.fieldNumbers[0], 0);
}

TEST(IndexDescriptorTest, OutsideBytesStayWithinTheirSlots) {
  // Filling with 'x' makes every text byte and every Boolean byte nonzero.
  Bytes bytes(kIndexDescriptorSize, 'x');
  bytes[4] = 200;             // a name length past its 31 characters
  bytes[36] = 64;             // a description length past its 63
  StoreI32(&bytes[108], 40);  // more key fields than slots
  TzeIndexDescriptor index = ReadIndexDescriptor(bytes);
  EXPECT_EQ(index.name, std::string(31, 'x'));
  EXPECT_EQ(index.description, std::string(63, 'x'));
  EXPECT_EQ(index.fieldCount, 40);  // as it stands: AddIndex refuses it
  // Slot 15 lies at 112 + 15 x 4 = 172, the last one read although the count says 40.
  EXPECT_EQ(index.fieldNumbers[15], LoadI32(&bytes[172]));
  // The Boolean bytes 176..178 hold 'x', which is nonzero, so all three read true.
  EXPECT_TRUE(index.duplicates && index.ascending && index.caseInsensitive);

  TzeIndexDescriptor tooLong = Sample();
  tooLong.name = std::string(40, 'n');
  tooLong.fieldCount = 20;
  // One byte more than the form, with a 0xEE marker at the end, shows that a 40-character name and
  // a field count of 20 still write no further than 179 bytes.
  Bytes out(kIndexDescriptorSize + 1, 0xEE);
  WriteIndexDescriptor(tooLong, out);
  EXPECT_EQ(out[4], 31);
  EXPECT_EQ(out[36], 7);  // the next slot is untouched by the long name
  EXPECT_EQ(out[kIndexDescriptorSize], 0xEE);
}

TEST(IndexDescriptorTest, BuffersShorterThanTheFormAreRefused) {
  // 178 bytes, one short: reading and writing both throw.
  Bytes bytes(kIndexDescriptorSize - 1);
  EXPECT_THROW(ReadIndexDescriptor(bytes), std::out_of_range);
  EXPECT_THROW(WriteIndexDescriptor(Sample(), bytes), std::out_of_range);
}

}  // namespace
}  // namespace ze
