/*
 * Maps field types to printable names for error texts and tells BLOB types from the others.
 */
#include "platform/dataset/db_types.h"

namespace db {

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case ftUnknown:
      return "Unknown";
    case ftString:
      return "String";
    case ftSmallint:
      return "Smallint";
    case ftInteger:
      return "Integer";
    case ftWord:
      return "Word";
    case ftBoolean:
      return "Boolean";
    case ftFloat:
      return "Float";
    case ftCurrency:
      return "Currency";
    case ftBCD:
      return "BCD";
    case ftDate:
      return "Date";
    case ftTime:
      return "Time";
    case ftDateTime:
      return "DateTime";
    case ftBytes:
      return "Bytes";
    case ftVarBytes:
      return "VarBytes";
    case ftAutoInc:
      return "AutoInc";
    case ftBlob:
      return "Blob";
    case ftMemo:
      return "Memo";
    case ftGraphic:
      return "Graphic";
    case ftFmtMemo:
      return "FmtMemo";
    case ftParadoxOle:
      return "ParadoxOle";
    case ftDBaseOle:
      return "DBaseOle";
    case ftTypedBinary:
      return "TypedBinary";
    case ftCursor:
      return "Cursor";
    case ftFixedChar:
      return "FixedChar";
    case ftWideString:
      return "WideString";
    case ftLargeint:
      return "Largeint";
  }
  // Reached only by a number outside the enumeration, since every enumerator has its own case
  // above.
  return "Unknown";
}

// Depends on the enumeration's order: the seven types from ftBlob to ftTypedBinary (Blob, Memo,
// Graphic, FmtMemo, ParadoxOle, DBaseOle, TypedBinary) count as BLOBs, while ftCursor and later do
// not.
bool IsBlobType(TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

}  // namespace db
