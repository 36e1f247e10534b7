// Index definitions: name, key fields ("A;B") and options of the indexes a dataset offers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"

namespace db {

class TIndexDef {
 public:
  TIndexDef(std::string name, std::string fields, TIndexOptions options)
      : name_(std::move(name)), fields_(std::move(fields)), options_(options) {}

  const std::string& Name() const { return name_; }
  const std::string& Fields() const { return fields_; }
  TIndexOptions Options() const { return options_; }
  const std::string& Expression() const { return expression_; }
  void SetExpression(std::string value) { expression_ = std::move(value); }

 private:
  std::string name_;
  std::string fields_;
  TIndexOptions options_;
  std::string expression_;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataSet) : dataSet_(dataSet) {}

  int Count() const { return static_cast<int>(defs_.size()); }
  const TIndexDef& operator[](int index) const { return *defs_.at(static_cast<size_t>(index)); }
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options);
  void Clear();
  int IndexOf(const std::string& name) const;            // case-insensitive; -1 when none
  const TIndexDef& Find(const std::string& name) const;  // EDatabaseError "Index '%s' not found"

  // The first index, neither descending nor an expression, whose fields are the given list or
  // begin with it (letter case ignored); with caseInsensitive only case-insensitive indexes fit.
  // nullptr when none fits.
  const TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // As GetIndexForFields (case-sensitive search), EDatabaseError "No index for fields '%s'".
  const TIndexDef& FindIndexForFields(const std::string& fields);

  // Up to date with the dataset; Update asks the dataset (UpdateIndexDefs).
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TIndexDef>> defs_;
  bool updated_ = false;
};

}  // namespace db
