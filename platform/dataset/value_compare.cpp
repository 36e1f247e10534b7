/*
 * Gives the three-way order of two field values: nulls first, then by field type as text, boolean,
 * exact int64 or double comparison.
 */
#include "platform/dataset/value_compare.h"

namespace db {

bool IsTextFieldType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftMemo || type == ftFmtMemo;
}

int CompareFieldValues(const Variant& a, const Variant& b, TFieldType type) {
  // Two nulls are equal; one null sorts first, so Null against 5 gives -1.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  if (IsTextFieldType(type) || type == ftBytes || type == ftVarBytes) {
    int c = a.AsString().compare(b.AsString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // False minus true gives -1.
  if (type == ftBoolean) return static_cast<int>(a.AsBoolean()) - static_cast<int>(b.AsBoolean());
  if (a.IsOrdinal() && b.IsOrdinal()) {
    int64_t x = a.AsInt64(), y = b.AsInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  double x = a.AsDouble(), y = b.AsDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace db
