/*
 * Checks each conversion between ZovadEzare descriptors and their BDE forms against fixed tables:
 * field type codes in both directions, field descriptors as physical then logical, index
 * descriptors, validity checks and the small request-byte mappings. Every case with no BDE form
 * must raise an EzeClientException with code 717, read through ClientErrorOf. The tables hold the
 * edge cases: string lengths dropping their terminator byte, over-long strings becoming memo
 * blobs, and a type byte with its high bit set.
 */
#include "zeclient/engine/field_conversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "zeclient/base/exceptions.h"

namespace ze {
namespace {

// The code of the EzeClientException the call raises, or 0.
int32_t ClientErrorOf(const std::function<void()>& call) {
  // Returns 0 when the call finishes normally; an exception of any other type is not caught here
  // and ends the test.
  try {
    call();
  } catch (const EzeClientException& e) {
    return e.ErrorCode();
  }
  return 0;
}

// A string of stored length n becomes a ZSTRING of n - 1, so 21 gives 20 and 8192 gives 8191.
// Types 48 and 50 past 8192 (8193, 9000) become memo blobs instead. 0x80 | 7 maps as plain 7, so
// the high bit is ignored. Codes 25, 44, 51 and 127 lie in the gaps or past the end of the table
// and raise 717.
TEST(FieldConversionTest, ZovadEzareTypesAsBdeTypes) {
  const struct {
    uint8_t type;
    int32_t length;
    TBdeFieldType bde;
  } cases[] = {
      {0, 1, {fldBOOL, 2, 0}},          {1, 1, {fldZSTRING, 1, 0}},
      {2, 2, {fldZSTRING, 1, 0}},       {3, 1, {fldUINT16, 2, 0}},
      {4, 2, {fldUINT16, 2, 0}},        {5, 4, {fldINT32, 4, 0}},
      {6, 1, {fldINT16, 2, 0}},         {7, 2, {fldINT16, 2, 0}},
      {8, 4, {fldINT32, 4, 0}},         {9, 4, {fldINT32, 4, fldstAUTOINC}},
      {10, 4, {fldFLOAT, 8, 0}},        {11, 8, {fldFLOAT, 8, 0}},
      {12, 10, {fldFLOAT, 8, 0}},       {13, 8, {fldFLOAT, 8, 0}},
      {14, 8, {fldFLOAT, 8, fldstMONEY}}, {15, 4, {fldDATE, 4, 0}},
      {16, 4, {fldTIME, 4, 0}},         {17, 8, {fldTIMESTAMP, 8, 0}},
      {18, 4, {fldBLOB, 4, fldstBINARY}}, {19, 4, {fldBLOB, 4, fldstMEMO}},
      {20, 4, {fldBLOB, 4, fldstFMTMEMO}}, {21, 4, {fldBLOB, 4, fldstOLEOBJ}},
      {22, 4, {fldBLOB, 4, fldstGRAPHIC}}, {23, 4, {fldBLOB, 4, fldstDBSOLEOBJ}},
      {24, 4, {fldBLOB, 4, fldstTYPEDBINARY}}, {45, 300, {fldBYTES, 300, 0}},
      {46, 21, {fldZSTRING, 20, 0}},    {47, 1, {fldZSTRING, 0, 0}},
      {48, 21, {fldZSTRING, 20, 0}},    {49, 8192, {fldZSTRING, 8191, 0}},
      {50, 8192, {fldZSTRING, 8191, 0}}, {50, 9000, {fldBLOB, 4, fldstMEMO}},
      {48, 8193, {fldBLOB, 4, fldstMEMO}}, {0x80 | 7, 2, {fldINT16, 2, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertFieldTypeToBde(c.type, c.length), c.bde) << int{c.type} << "/" << c.length;
  }
  for (uint8_t bad : {25, 44, 51, 127}) {
    // The length 4 is fixed here, so only the type decides the failure.
    EXPECT_EQ(ClientErrorOf([&] { ConvertFieldTypeToBde(bad, 4); }), 717) << int{bad};
  }
}

// BCD maps to currency like FLOAT with the MONEY subtype. The units carry the length of ZSTRING,
// BYTES and VARBYTES. VARBYTES of 300 units and a BLOB with a non-blob subtype both raise 717, as
// does an unknown type.
TEST(FieldConversionTest, BdeTypesAsZovadEzareTypes) {
  const struct {
    uint16_t type, subType;
    int32_t units;
    TzeFieldType ze;
  } cases[] = {
      {fldZSTRING, 0, 20, {48, 20}},  {fldDATE, 0, 0, {15, 4}},
      {fldBLOB, fldstMEMO, 0, {19, 4}}, {fldBLOB, fldstBINARY, 0, {18, 4}},
      {fldBLOB, fldstFMTMEMO, 0, {20, 4}}, {fldBLOB, fldstOLEOBJ, 0, {21, 4}},
      {fldBLOB, fldstGRAPHIC, 0, {22, 4}}, {fldBLOB, fldstDBSOLEOBJ, 0, {23, 4}},
      {fldBLOB, fldstTYPEDBINARY, 0, {24, 4}}, {fldBOOL, 0, 0, {0, 1}},
      {fldINT16, 0, 0, {7, 2}},       {fldINT32, 0, 0, {8, 4}},
      {fldINT32, fldstAUTOINC, 0, {9, 4}}, {fldFLOAT, 0, 0, {11, 8}},
      {fldFLOAT, fldstMONEY, 0, {14, 8}}, {fldBCD, 0, 0, {14, 8}},
      {fldBYTES, 0, 12, {45, 12}},    {fldTIME, 0, 0, {16, 4}},
      {fldTIMESTAMP, 0, 0, {17, 8}},  {fldUINT16, 0, 0, {4, 2}},
      {fldUINT32, 0, 0, {5, 4}},      {fldFLOATIEEE, 0, 0, {12, 10}},
      {fldVARBYTES, 0, 256, {46, 256}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapBdeFieldTypeToZe(c.type, c.subType, c.units), c.ze) << c.type << "/" << c.subType;
  }
  EXPECT_EQ(ClientErrorOf([] { MapBdeFieldTypeToZe(fldVARBYTES, 0, 300); }), 717);
  EXPECT_EQ(ClientErrorOf([] { MapBdeFieldTypeToZe(fldBLOB, fldstMONEY, 0); }), 717);
  EXPECT_EQ(ClientErrorOf([] { MapBdeFieldTypeToZe(99, 0, 0); }), 717);
}

// The physical form is one-based (number 2 becomes 3) and keeps the ZovadEzare type, units,
// decimals and offset. The logical form zeroes units and offset, leaving the layout to the cursor.
// Type 14 becomes FLOAT/MONEY.
TEST(FieldConversionTest, FieldDescriptorsPhysicalAndLogical) {
  TzeFieldDescriptor field;
  field.number = 2;
  field.name = "VALOR";
  field.type = 14;
  field.units = 12;
  field.decimals = 2;
  field.offset = 23;
  field.length = 8;
  const FLDDesc physical = ConvertFieldDescToFld(field);
  EXPECT_EQ(physical.number, 3);
  EXPECT_EQ(physical.name, "VALOR");
  EXPECT_EQ(physical.type, 14);
  EXPECT_EQ(physical.subType, 0);
  EXPECT_EQ(physical.units1, 12);
  EXPECT_EQ(physical.units2, 2);
  EXPECT_EQ(physical.offset, 23);
  EXPECT_EQ(physical.length, 8);
  EXPECT_EQ(physical.validity, 0u);
  const FLDDesc logical = ConvertFldDescToBde(physical);
  EXPECT_EQ(logical.number, 3);
  EXPECT_EQ(logical.name, "VALOR");
  EXPECT_EQ(logical.type, fldFLOAT);
  EXPECT_EQ(logical.subType, fldstMONEY);
  EXPECT_EQ(logical.length, 8);
  EXPECT_EQ(logical.units1, 0);
  EXPECT_EQ(logical.units2, 0);
  EXPECT_EQ(logical.offset, 0);

  // A string of 21 bytes comes out as a ZSTRING of 20, with units1 carrying that 20.
  field.type = 48;
  field.length = 21;
  field.required = true;
  const FLDDesc text = ConvertFldDescToBde(ConvertFieldDescToFld(field));
  EXPECT_EQ(text.type, fldZSTRING);
  EXPECT_EQ(text.length, 20);
  EXPECT_EQ(text.units1, 20);
  // Validity is 1 when the field is required or carries a validity descriptor; either one is
  // enough.
  EXPECT_EQ(ConvertFieldDescToFld(field).validity, 1u);
  field.required = false;
  field.validity = std::make_unique<TzeValidityDescriptor>();
  EXPECT_EQ(ConvertFieldDescToFld(field).validity, 1u);
}

// Zero-based field numbers become one-based key fields (3 to 4, 0 to 1), and unused slots stay 0.
// Duplicates allowed gives unique false, and ascending false gives descending true.
TEST(FieldConversionTest, IndexDescriptors) {
  TzeIndexDescriptor index;
  index.number = 2;
  index.name = "BYCODE";
  index.keyLength = 14;
  index.fieldCount = 2;
  index.fieldNumbers[0] = 3;
  index.fieldNumbers[1] = 0;
  index.duplicates = true;
  index.ascending = false;
  index.caseInsensitive = true;
  IDXDesc d = ConvertIndexDescToBde(index);
  EXPECT_EQ(d.name, "BYCODE");
  EXPECT_EQ(d.indexId, 2);
  EXPECT_EQ(d.format, "BTREE");
  EXPECT_FALSE(d.unique);
  EXPECT_TRUE(d.descending);
  EXPECT_TRUE(d.maintained);
  EXPECT_FALSE(d.expressionIndex);
  EXPECT_EQ(d.fieldsInKey, 2);
  EXPECT_EQ(d.keyFields[0], 4);
  EXPECT_EQ(d.keyFields[1], 1);
  EXPECT_EQ(d.keyFields[2], 0);
  EXPECT_EQ(d.keyLength, 14);
  EXPECT_TRUE(d.caseInsensitive);

  // A user-defined key has no key fields and is described as an expression index.
  TzeIndexDescriptor user;
  user.fieldCount = kUserDefinedKey;
  user.keyLength = 4;
  d = ConvertIndexDescToBde(user);
  EXPECT_TRUE(d.expressionIndex);
  EXPECT_EQ(d.fieldsInKey, 0);
  EXPECT_TRUE(d.unique);

  // A key of more than 16 fields has no BDE description.
  index.fieldCount = 17;
  EXPECT_EQ(ClientErrorOf([&] { ConvertIndexDescToBde(index); }), 717);
  // A negative count other than kUserDefinedKey is refused like one above 16.
  index.fieldCount = -2;
  EXPECT_EQ(ClientErrorOf([&] { ConvertIndexDescToBde(index); }), 717);
}

// Only values whose has-flag is set are copied, so maximum stays zero although highValue[0] is 9.
// Values are copied over their whole buffer, up to index 255 of the default.
TEST(FieldConversionTest, ValidityValuesAreCopiedWhole) {
  TzeValidityDescriptor validity;
  validity.hasLowValue = true;
  validity.lowValue[0] = 5;  // a 32-bit minimum of 5, as the field stores it
  validity.hasHighValue = false;
  validity.highValue[0] = 9;  // not present: not copied
  validity.hasDefaultValue = true;
  validity.defaultValue[255] = 7;
  validity.picture = "999";
  const VCHKDesc d = ConvertValidityToBde(validity, 4, true);
  EXPECT_EQ(d.fieldNumber, 4);
  EXPECT_TRUE(d.required);
  EXPECT_TRUE(d.hasMinimum);
  EXPECT_FALSE(d.hasMaximum);
  EXPECT_TRUE(d.hasDefault);
  EXPECT_EQ(d.minimum, validity.lowValue);
  EXPECT_EQ(d.maximum[0], 0);
  EXPECT_EQ(d.defaultValue[255], 7);
  EXPECT_EQ(d.picture, "999");
}

// Lock types 1 and 2 swap and 3 falls back to 0. Search condition 3 also falls back to 0. Both
// flags are the inverse of their request byte.
TEST(FieldConversionTest, RequestByteMappings) {
  EXPECT_EQ(MapLockType(0), 0);
  EXPECT_EQ(MapLockType(1), 2);
  EXPECT_EQ(MapLockType(2), 1);
  EXPECT_EQ(MapLockType(3), 0);
  EXPECT_EQ(MapSearchCond(0), 0);
  EXPECT_EQ(MapSearchCond(1), 1);
  EXPECT_EQ(MapSearchCond(2), 2);
  EXPECT_EQ(MapSearchCond(3), 0);
  EXPECT_EQ(ReadWriteFlag(0), 1);
  EXPECT_EQ(ReadWriteFlag(1), 0);
  EXPECT_EQ(SharedFlag(0), 1);
  EXPECT_EQ(SharedFlag(1), 0);
}

}  // namespace
}  // namespace ze
