/*
 * Tests that a configuration record copies the caller's blocks and sizes its value block from the
 * descriptors' lengths. It also checks that the record zeroes what the caller leaves out and drops
 * all fields on a count of zero. The Descriptors helper builds zeroed 62-byte descriptors that
 * carry only a length word and a field number.
 */
#include "zeclient/engine/base_cfg_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "zeclient/engine/bde_records.h"

namespace ze {
namespace {

// One zeroed 62-byte descriptor per length, in the order given.
std::vector<uint8_t> Descriptors(std::initializer_list<uint16_t> lengths) {
  std::vector<uint8_t> block(lengths.size() * kFldDescSize, 0);
  size_t at = 0;
  for (uint16_t length : lengths) {
    // The length word at offset 44, written by hand.
    block[at + 44] = static_cast<uint8_t>(length);
    // The high byte of the length goes after the low one, so 300 is written as 44 then 1.
    block[at + 45] = static_cast<uint8_t>(length >> 8);
    // The first byte numbers the fields from 1: at / 62 is 0 for the first descriptor, 1 for the
    // second.
    block[at] = static_cast<uint8_t>(at / kFldDescSize + 1);
    at += kFldDescSize;
  }
  return block;
}

TEST(BaseCfgRecordTest, TheValueBlockIsAsLongAsTheDescriptorsLengthsAddUpTo) {
  TttCollection records;
  // Two descriptors make 2 x 62 = 124 bytes, and their lengths add up to 10 + 300 = 310 value
  // bytes.
  const auto descriptors = Descriptors({10, 300});
  std::vector<uint8_t> values(310);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i);
  // The record is handed the collection, and the count check below expects it to be listed there.
  auto* record = new TttBaseCfgRecord(nullptr, &records, "\\DRIVERS\\ZE\\INIT", 2,
                                      descriptors.data(), values.data());
  EXPECT_EQ(record->Path(), "\\DRIVERS\\ZE\\INIT");
  EXPECT_EQ(record->FieldCount(), 2);
  EXPECT_EQ(record->DescriptorBlockSize(), 124u);
  EXPECT_EQ(record->ValueSize(), 310u);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), record->Values().begin()));
  EXPECT_TRUE(std::equal(descriptors.begin(), descriptors.end(), record->Descriptors().begin()));
  EXPECT_EQ(records.Count(), 1);
}

TEST(BaseCfgRecordTest, WithoutCallerBlocksTheRecordIsZeroed) {
  // Null blocks give one zeroed descriptor whose length word is 0, so there is no value block.
  TttBaseCfgRecord record(nullptr, nullptr, "P", 1, nullptr, nullptr);
  EXPECT_EQ(record.DescriptorBlockSize(), kFldDescSize);
  EXPECT_EQ(record.ValueSize(), 0u);  // zeroed descriptors describe no bytes
  const auto descriptors = Descriptors({4});
  const uint8_t values[] = {1, 2, 3, 4};
  // A length of 4 with no values gives four zero bytes. The next call passes values, which are
  // then copied in full.
  record.SetFields(1, descriptors.data(), nullptr);
  EXPECT_EQ(record.ValueSize(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(record.Values().begin(), record.Values().end()),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  record.SetFields(1, descriptors.data(), values);
  EXPECT_EQ(record.Values()[3], 4);
}

TEST(BaseCfgRecordTest, ACountOfZeroLeavesNoFields) {
  const auto descriptors = Descriptors({8});
  TttBaseCfgRecord record(nullptr, nullptr, "P", 1, descriptors.data(), nullptr);
  // A count of 0 discards the field set up by the constructor, including its 8-byte value block.
  record.SetFields(0, descriptors.data(), nullptr);
  EXPECT_EQ(record.FieldCount(), 0);
  EXPECT_EQ(record.ValueSize(), 0u);
  EXPECT_EQ(record.DescriptorBlockSize(), 0u);
  EXPECT_TRUE(record.Values().empty());
}

}  // namespace
}  // namespace ze
