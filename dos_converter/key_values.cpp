/*
 * Turns key definitions into values from the current source record, then asks the target whether
 * those values are already there. One key pads numbers to three digits and the supplier code pads
 * to five. Every Null becomes an empty text.
 */
#include "dos_converter/key_values.h"

#include <string>

#include "dos_converter/whole_numbers.h"

namespace gralen {
namespace {

constexpr std::string_view kPaddedPrefix = "999";
constexpr size_t kPaddedNameLength = 20;
constexpr std::string_view kSupplierCode = "CODFO";

db::Variant PaddedFieldValue(db::TDataSet& source, std::string_view field, int digits) {
  const db::Variant value = source.FieldByName(std::string(field))->AsVariant();
  if (value.IsNull()) return db::Variant("");
  // The test shows the result: "-12" with 3 digits gives "-012", and "7" with 5 digits gives
  // "00007".
  return db::Variant(ZeroPadded(WholeNumberOf(value.AsString()), digits));
}

bool IsEmptyKey(const db::Variant& value) {
  return value.IsNull() || value.IsEmpty() ||
         (value.VarType() == db::varString && value.AsString().empty());
}

}  // namespace

db::Variant GetKeyValue(std::string_view keyDef, db::TDataSet& source) {
  if (keyDef.empty()) return db::Variant("");
  if (keyDef.starts_with(kPaddedPrefix))
    return PaddedFieldValue(source, keyDef.substr(kPaddedPrefix.size(), kPaddedNameLength), 3);
  if (keyDef == kSupplierCode) return PaddedFieldValue(source, keyDef, 5);
  const db::Variant value = source.FieldByName(std::string(keyDef))->AsVariant();
  return value.IsNull() ? db::Variant("") : value;
}

bool IsNewKey(int keyCount, const TJobKeys& keys, const TJobFieldMap& fieldMap,
              db::TDataSet& source, TKeySearch& target) {
  if (keyCount <= 0 || keyCount > kKeysPerJob) return true;
  if (keyCount == 1) {
    // Only with a single key, this guard reads the source of field map entry 0, not the key
    // definition, and skips the search.
    if (IsEmptyKey(source.FieldByName(fieldMap[0].source)->AsVariant())) return false;
  }
  std::vector<db::Variant> values;
  for (int k = 0; k < keyCount; ++k) values.push_back(GetKeyValue(keys[k], source));
  return !target.FindKey(values);
}

}  // namespace gralen
