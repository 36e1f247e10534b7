// Data sources and data links: a TDataSource connects a dataset to the links that follow it; a
// link hears the dataset's data events. TMasterDataLink is the link a detail dataset keeps on its
// master: it tells the detail when the master's record or state changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"

namespace db {

class TDataLink;

class TDataSource {
 public:
  explicit TDataSource(std::string name = "");
  virtual ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);  // EDatabaseError for a circular link
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  TDataSetState State() const { return state_; }
  // Whether the dataset reaches this data source through its chain of master sources.
  bool IsLinkedTo(const TDataSet* dataSet) const;

  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);  // from the dataset
  void NotifyLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  std::string name_;
  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* dataSource);
  TDataSet* DataSet() const;  // the data source's dataset
  bool Active() const { return active_; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}
  virtual void EditingChanged() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool value);
  void UpdateActive();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
};

// The link of a detail dataset to its master: MasterFields ("A;B") name the master's fields;
// OnMasterChange runs when the master moves or one of those fields changes, OnMasterDisable when
// the master closes or the link loses its fields.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& value);
  const std::vector<TField*>& Fields() const { return fields_; }  // the master's fields

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace db
