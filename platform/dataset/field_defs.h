// Field definitions: what the dataset's cursor offers (name, type, size, field number, required).
// Fields copy what they need from a definition when they are bound, so the definitions may be
// rebuilt while the dataset is open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"

namespace db {

class TFieldDef {
 public:
  TFieldDef(std::string name, TFieldType dataType, int size, bool required, int fieldNo)
      : name_(std::move(name)),
        dataType_(dataType),
        size_(size),
        required_(required),
        fieldNo_(fieldNo) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  int FieldNo() const { return fieldNo_; }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool value) { internalCalc_ = value; }

 private:
  std::string name_;
  TFieldType dataType_;
  int size_;
  bool required_;
  int fieldNo_;
  int precision_ = 0;
  bool internalCalc_ = false;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}

  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int index) const { return *defs_.at(static_cast<size_t>(index)); }
  // Adds a definition; field number 0 means the next (Count + 1). EDatabaseError on a duplicate
  // name (letter case ignored) or an empty one.
  TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false,
                 int fieldNo = 0);
  void Clear();
  int IndexOf(const std::string& name) const;               // case-insensitive; -1 when none
  const TFieldDef* FindDef(const std::string& name) const;  // nullptr when none
  const TFieldDef& Find(const std::string& name) const;     // EDatabaseError "Field '%s' not found"

  // Up to date with the dataset's cursor; Update asks the dataset (InitFieldDefs) when not.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> defs_;
  bool updated_ = false;
};

}  // namespace db
