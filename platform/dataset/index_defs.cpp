/*
 * Keeps a dataset's index definitions and answers lookups by name and by key field list. Add
 * refuses a second non-empty name, ignoring letter case. Find and FindIndexForFields turn a failed
 * lookup into a database error that names the dataset. GetIndexForFields first calls Update, which
 * asks the owning dataset to refresh the list, so each search sees the dataset's current indexes.
 */
#include "platform/dataset/index_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/kernel/text.h"

namespace db {

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  // An empty name skips the duplicate check, so any number of unnamed definitions may be added.
  if (!name.empty() && IndexOf(name) >= 0)
    DatabaseErrorFmt(msg::kDuplicateIndexName, {name}, dataSet_);
  defs_.push_back(std::make_unique<TIndexDef>(name, fields, options));
  return *defs_.back();
}

void TIndexDefs::Clear() { defs_.clear(); }

int TIndexDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (rtl::AnsiCompareText(defs_[i]->Name(), name) == 0) return static_cast<int>(i);
  return -1;
}

const TIndexDef& TIndexDefs::Find(const std::string& name) const {
  int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(msg::kIndexNotFound, {name}, dataSet_);
  return *defs_[static_cast<size_t>(index)];
}

const TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  Update();
  size_t length = fields.size();
  for (const auto& def : defs_) {
    // Descending and expression indexes never serve a field search, whatever their fields.
    if ((def->Options() & (ixDescending | ixExpression)) != 0) continue;
    if (caseInsensitive && (def->Options() & ixCaseInsensitive) == 0) continue;
    const std::string& own = def->Fields();
    // A list of equal length must match whole. A shorter list must end just before a ';' in the
    // index's fields, so "NAME" fits "NAME;CODE" but "NAM" does not.
    if (own.size() == length) {
      if (rtl::AnsiCompareText(own, fields) == 0) return def.get();
    } else if (own.size() > length && own[length] == ';' &&
               rtl::AnsiCompareText(std::string_view(own).substr(0, length), fields) == 0) {
      return def.get();
    }
  }
  return nullptr;
}

const TIndexDef& TIndexDefs::FindIndexForFields(const std::string& fields) {
  const TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseErrorFmt(msg::kNoIndexForFields, {fields}, dataSet_);
  return *def;
}

void TIndexDefs::Update() {
  if (dataSet_ != nullptr) dataSet_->UpdateIndexDefs();
}

}  // namespace db
