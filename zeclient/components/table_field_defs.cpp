// Field definitions of the server's fields.
#include "zeclient/components/table_field_defs.h"

#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/field_conversion.h"

namespace ze {

// Maps the type first, and then the subtype for BLOB, integer and float types. Any type not listed
// becomes ftUnknown.
db::TFieldType FieldTypeOfBde(uint16_t bdeType, uint16_t subType) {
  switch (bdeType) {
    case fldZSTRING: return db::ftString;
    case fldDATE: return db::ftDate;
    case fldBLOB:
      switch (subType) {
        case fldstMEMO: return db::ftMemo;
        case fldstBINARY: return db::ftBlob;
        case fldstFMTMEMO: return db::ftFmtMemo;
        case fldstOLEOBJ: return db::ftParadoxOle;
        case fldstGRAPHIC: return db::ftGraphic;
        case fldstDBSOLEOBJ: return db::ftDBaseOle;
        case fldstTYPEDBINARY: return db::ftTypedBinary;
        default: return db::ftBlob;
      }
    case fldBOOL: return db::ftBoolean;
    case fldINT16: return db::ftSmallint;
    case fldINT32:
    case fldUINT32:
      // Signed and unsigned 32-bit integers both become ftInteger, and only the auto-increment
      // subtype turns either into ftAutoInc.
      return subType == fldstAUTOINC ? db::ftAutoInc : db::ftInteger;
    case fldFLOAT: return subType == fldstMONEY ? db::ftCurrency : db::ftFloat;
    case fldBCD: return db::ftBCD;
    case fldBYTES: return db::ftBytes;
    case fldTIME: return db::ftTime;
    case fldTIMESTAMP: return db::ftDateTime;
    case fldUINT16: return db::ftWord;
    case fldVARBYTES: return db::ftVarBytes;
    default: return db::ftUnknown;
  }
}

// Converts the dictionary type to BDE first, then keeps the length only for sized types. For
// example, type 46 with length 31 gives a BDE string of 30, so the result is ftString sized 30.
std::optional<TzeFieldDefShape> FieldDefShapeOf(uint8_t zeType, int32_t length) {
  const TBdeFieldType bde = ConvertFieldTypeToBde(zeType, length);
  const db::TFieldType type = FieldTypeOfBde(bde.type, bde.subType);
  if (type == db::ftUnknown) return std::nullopt;
  const bool sized = type == db::ftString || type == db::ftBCD || type == db::ftBytes;
  return TzeFieldDefShape{type, sized ? static_cast<int>(bde.length) : 0};
}

size_t CursorValueSize(uint8_t zeType, int32_t length) {
  const TBdeFieldType bde = ConvertFieldTypeToBde(zeType, length);
  // A zero-terminated string needs one byte more for its terminator, so 30 becomes 31.
  return size_t{bde.length} + (bde.type == fldZSTRING ? 1 : 0);
}

}  // namespace ze
