// Type maps and descriptor conversions.
#include "zeclient/engine/field_conversion.h"

#include <algorithm>

#include "zeclient/base/exceptions.h"
#include "zeclient/base/result_codes.h"

namespace ze {
namespace {

// The longest wide string still described as text; longer ones are memos.
constexpr int32_t kMaxWideTextLength = 8192;
// The largest VARBYTES size that still maps to type 46; a larger one raises the exception.
constexpr int32_t kMaxVarBytesUnits = 256;

[[noreturn]] void RaiseInvalidParameter() {
  // Every rejected type or descriptor raises this same client exception.
  RaiseZE<EzeClientException>(ClientStrings(), kClientInvalidParameter);
}

}  // namespace

TBdeFieldType ConvertFieldTypeToBde(uint8_t zeType, int32_t length) {
  // Used by the string cases, which reserve one unit: a NAME field of 21 bytes (units 20) becomes
  // a ZSTRING of length 20.
  const auto minusOne = static_cast<uint16_t>(length - 1);
  // The type byte's top bit is masked off, so 0x80 | 14 maps the same way as 14.
  switch (zeType & 0x7F) {
    case 0: return {fldBOOL, 2, 0};
    case 1: case 2: return {fldZSTRING, 1, 0};
    case 3: case 4: return {fldUINT16, 2, 0};
    case 5: case 8: return {fldINT32, 4, 0};
    case 6: case 7: return {fldINT16, 2, 0};
    case 9: return {fldINT32, 4, fldstAUTOINC};
    case 10: case 11: case 12: case 13: return {fldFLOAT, 8, 0};
    case 14: return {fldFLOAT, 8, fldstMONEY};
    case 15: return {fldDATE, 4, 0};
    case 16: return {fldTIME, 4, 0};
    case 17: return {fldTIMESTAMP, 8, 0};
    case 18: return {fldBLOB, 4, fldstBINARY};
    case 19: return {fldBLOB, 4, fldstMEMO};
    case 20: return {fldBLOB, 4, fldstFMTMEMO};
    case 21: return {fldBLOB, 4, fldstOLEOBJ};
    case 22: return {fldBLOB, 4, fldstGRAPHIC};
    case 23: return {fldBLOB, 4, fldstDBSOLEOBJ};
    case 24: return {fldBLOB, 4, fldstTYPEDBINARY};
    // Byte arrays keep their full length; no unit is reserved.
    case 45: return {fldBYTES, static_cast<uint16_t>(length), 0};
    case 46: case 47: return {fldZSTRING, minusOne, 0};
    case 48: case 49: case 50:
      // Up to 8192 bytes a string stays text. REMARKS in the accounts table, at 9001 bytes,
      // becomes a memo BLOB with a 4-byte handle instead.
      if (length <= kMaxWideTextLength) return {fldZSTRING, minusOne, 0};
      return {fldBLOB, 4, fldstMEMO};
    default:
      // RaiseInvalidParameter does not return, so no return is needed after the switch.
      RaiseInvalidParameter();
  }
}

TzeFieldType MapBdeFieldTypeToZe(uint16_t bdeType, uint16_t subType, int32_t units) {
  switch (bdeType) {
    // The units become the length of type 48 unchanged; ConvertFieldTypeToBde is the direction
    // that subtracts one.
    case fldZSTRING: return {48, units};
    case fldDATE: return {15, 4};
    case fldBLOB:
      switch (subType) {
        case fldstMEMO: return {19, 4};
        case fldstBINARY: return {18, 4};
        case fldstFMTMEMO: return {20, 4};
        case fldstOLEOBJ: return {21, 4};
        case fldstGRAPHIC: return {22, 4};
        case fldstDBSOLEOBJ: return {23, 4};
        case fldstTYPEDBINARY: return {24, 4};
        default: break;
      }
      // A BLOB subtype not listed leaves the switch and reaches the exception below.
      break;
    case fldBOOL: return {0, 1};
    case fldINT16: return {7, 2};
    // A 32-bit integer is 8 unless its subtype is auto-increment (9). A float is 11 unless its
    // subtype is money (14).
    case fldINT32: return subType == fldstAUTOINC ? TzeFieldType{9, 4} : TzeFieldType{8, 4};
    case fldFLOAT: return subType == fldstMONEY ? TzeFieldType{14, 8} : TzeFieldType{11, 8};
    // BCD is held as currency, 8 bytes.
    case fldBCD: return {14, 8};
    case fldBYTES: return {45, units};
    case fldTIME: return {16, 4};
    case fldTIMESTAMP: return {17, 8};
    case fldUINT16: return {4, 2};
    case fldUINT32: return {5, 4};
    // The IEEE float type maps to the 10-byte extended type 12.
    case fldFLOATIEEE: return {12, 10};
    case fldVARBYTES:
      // Up to 256 units, VARBYTES becomes type 46 of the same length; longer ones fall through to
      // the exception.
      if (units <= kMaxVarBytesUnits) return {46, units};
      break;
    default: break;
  }
  RaiseInvalidParameter();
}

FLDDesc ConvertFieldDescToFld(const TzeFieldDescriptor& field) {
  FLDDesc d;
  // Dictionary fields count from 0 and descriptors from 1, hence the +1. Index key fields below
  // get the same shift.
  d.number = static_cast<uint16_t>(field.number + 1);
  d.name = field.name;
  d.type = field.type;
  d.units1 = static_cast<int16_t>(field.units);
  d.units2 = static_cast<int16_t>(field.decimals);
  d.offset = static_cast<uint16_t>(field.offset);
  d.length = static_cast<uint16_t>(field.length);
  // A field that is required or has a validity record gets validity 1; nothing else about it is
  // carried here.
  d.validity = field.required || field.validity ? 1 : 0;
  return d;
}

FLDDesc ConvertFldDescToBde(const FLDDesc& physical) {
  // The type word holds the dictionary type, narrowed to a byte. The physical length, terminator
  // included, drives the string rules: 21 becomes ZSTRING 20.
  const TBdeFieldType bde = ConvertFieldTypeToBde(static_cast<uint8_t>(physical.type), physical.length);
  FLDDesc d;
  d.number = physical.number;
  d.name = physical.name;
  d.type = bde.type;
  d.subType = bde.subType;
  d.length = bde.length;
  // Only string and byte fields get units1, set to the converted length; all others keep FLDDesc's
  // defaults.
  if (bde.type == fldZSTRING || bde.type == fldBYTES) d.units1 = static_cast<int16_t>(bde.length);
  return d;
}

IDXDesc ConvertIndexDescToBde(const TzeIndexDescriptor& index) {
  // This range check runs before the loop, so the loop never writes past keyFields.
  if (index.fieldCount > kMaxKeyFields || index.fieldCount < kUserDefinedKey) {
    RaiseInvalidParameter();
  }
  IDXDesc d;
  d.name = index.name;
  d.indexId = static_cast<uint16_t>(index.number);
  d.format = "BTREE";
  // Unique and descending are the inverses of the dictionary's duplicates and ascending flags.
  d.unique = !index.duplicates;
  d.descending = !index.ascending;
  d.maintained = true;
  // An expression key has no field list, so fieldsInKey and keyFields keep their defaults.
  if (index.IsUserDefined()) {
    d.expressionIndex = true;
  } else {
    d.fieldsInKey = static_cast<uint16_t>(index.fieldCount);
    for (int32_t i = 0; i < index.fieldCount; ++i) {
      d.keyFields[static_cast<size_t>(i)] = static_cast<uint16_t>(index.fieldNumbers[static_cast<size_t>(i)] + 1);
    }
  }
  // The key length is copied for both kinds of key; for BYCODE in the accounts table it is 10.
  d.keyLength = static_cast<uint16_t>(index.keyLength);
  d.caseInsensitive = index.caseInsensitive;
  return d;
}

VCHKDesc ConvertValidityToBde(const TzeValidityDescriptor& validity, uint16_t fieldNumber,
                              bool required) {
  VCHKDesc d;
  d.fieldNumber = fieldNumber;
  d.required = required;
  d.hasMinimum = validity.hasLowValue;
  d.hasMaximum = validity.hasHighValue;
  d.hasDefault = validity.hasDefaultValue;
  // Each value is copied only when its flag is set, so an absent minimum, maximum or default keeps
  // VCHKDesc's default. The picture is always copied.
  if (validity.hasLowValue) d.minimum = validity.lowValue;
  if (validity.hasHighValue) d.maximum = validity.highValue;
  if (validity.hasDefaultValue) d.defaultValue = validity.defaultValue;
  d.picture = validity.picture;
  return d;
}

uint8_t MapLockType(uint32_t bdeLock) {
  switch (bdeLock) {
    // The two lock codes are swapped: lock 1 goes out as 2 and lock 2 as 1. Any other value goes
    // out as 0.
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

uint8_t MapSearchCond(uint32_t bdeCondition) {
  // Every condition other than 1 and 2, including 0, goes out as 0.
  return bdeCondition == 1 || bdeCondition == 2 ? static_cast<uint8_t>(bdeCondition) : 0;
}

// Both flags invert the mode: mode 0 gives 1, and any other mode gives 0.
uint8_t ReadWriteFlag(uint32_t bdeOpenMode) { return bdeOpenMode == 0 ? 1 : 0; }

uint8_t SharedFlag(uint32_t bdeShareMode) { return bdeShareMode == 0 ? 1 : 0; }

}  // namespace ze
