// How the runner recognises an MS-DOS record that is already in its target: the job's key
// definitions give key values from the current source record, and the target searches its
// current index for them. The search goes through TKeySearch, which the ZovadEzare table component
// fills in (and a test with anything that can search a key).
#pragma once

#include <string_view>
#include <vector>

#include "dos_converter/job_tables.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"

namespace gralen {

class TKeySearch {
 public:
  virtual ~TKeySearch() = default;
  // Searches the current index for a record whose leading index fields equal values, in order; on
  // success the table stands on it. The table is left in browse mode either way.
  virtual bool FindKey(const std::vector<db::Variant>& values) = 0;
};

// TKeySearch over any table with FindKey(const std::vector<db::Variant>&).
template <class Table>
class TKeySearchOf : public TKeySearch {
 public:
  explicit TKeySearchOf(Table& table) : table_(table) {}
  bool FindKey(const std::vector<db::Variant>& values) override { return table_.FindKey(values); }

 private:
  Table& table_;
};

// The value of one key definition for the source's current record:
//   ""           an empty text
//   "999<FIELD>" the field (name up to 20 characters) as a whole number in three digits; Null: ""
//   "CODFO"      the field CODFO as a whole number in five digits; Null: ""
//   "<FIELD>"    the field's value; Null: ""
// A field the source does not have raises the dataset's error.
db::Variant GetKeyValue(std::string_view keyDef, db::TDataSet& source);

// Whether the source's current record is to be appended to the target.
//   key count 0 or above 10: yes;
//   1: not when the source field of field map entry 0 is Null or an empty text, else when the
//      target does not find key 0;
//   2 to 10: when the target does not find keys 0 to n-1.
bool IsNewKey(int keyCount, const TJobKeys& keys, const TJobFieldMap& fieldMap,
              db::TDataSet& source, TKeySearch& target);

}  // namespace gralen
