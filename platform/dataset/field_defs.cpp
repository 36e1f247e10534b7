/*
 * Keeps an owned, ordered list of field definitions for one dataset and finds them by name with
 * letter case ignored. Add and Find report a bad name through the dataset's database error
 * helpers. Update fills the list only once, by asking the dataset to InitFieldDefs. After that,
 * Updated stays set until SetUpdated(false) clears it.
 */
#include "platform/dataset/field_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/kernel/text.h"

namespace db {

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required,
                           int fieldNo) {
  if (name.empty()) DatabaseError(msg::kFieldNameEmpty, dataSet_);
  if (IndexOf(name) >= 0) DatabaseErrorFmt(msg::kDuplicateFieldName, {name}, dataSet_);
  // A zero or negative number becomes Count + 1, so the third definition added without a number
  // gets 3.
  if (fieldNo <= 0) fieldNo = Count() + 1;
  defs_.push_back(std::make_unique<TFieldDef>(name, dataType, size, required, fieldNo));
  return *defs_.back();
}

void TFieldDefs::Clear() { defs_.clear(); }

int TFieldDefs::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (rtl::AnsiCompareText(defs_[i]->Name(), name) == 0) return static_cast<int>(i);
  return -1;
}

const TFieldDef* TFieldDefs::FindDef(const std::string& name) const {
  int index = IndexOf(name);
  return index < 0 ? nullptr : defs_[static_cast<size_t>(index)].get();
}

const TFieldDef& TFieldDefs::Find(const std::string& name) const {
  const TFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt(msg::kFieldNotFound, {name}, dataSet_);
  return *def;
}

void TFieldDefs::Update() {
  // With no dataset, or when already up to date, there is nothing to ask for.
  if (updated_ || dataSet_ == nullptr) return;
  dataSet_->InitFieldDefs();
  updated_ = true;
}

}  // namespace db
