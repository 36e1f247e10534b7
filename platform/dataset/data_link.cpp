/*
 * Carries data events from a dataset to the objects that follow it. The dataset notifies its data
 * sources. Each source either works out its state again or forwards the event to its links, and
 * each link turns the event into one of its virtual hooks. Registration runs both ways: SetDataSet
 * and SetDataSource take the old entry out before adding the new one, and the destructors detach,
 * so destroying either side removes it from the other's list. TMasterDataLink resolves its master
 * field names when it becomes active and drives the detail dataset through its callbacks.
 */
#include "platform/dataset/data_link.h"

#include <algorithm>

#include "platform/dataset/dataset.h"

namespace db {

// ----- TDataSource

TDataSource::TDataSource(std::string name) : name_(std::move(name)) {}

TDataSource::~TDataSource() {
  // Iterates over a copy because SetDataSource(nullptr) calls RemoveLink, which erases from
  // links_. A link that throws is reported, and the remaining links still detach.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) {
    try {
      link->SetDataSource(nullptr);
    } catch (...) {
      HandleApplicationException();
    }
  }
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Refuses a dataset whose master chain already leads back to this source, since that would form
  // a cycle of events.
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError(msg::kCircularDataLink, dataSet);
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
  // The state is worked out again from the new dataset, or becomes dsInactive when there is none.
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  // Walks the master chain: the dataset, its data source, that source's dataset, and so on. For
  // example, if dataset B's GetDataSource() is this source, then IsLinkedTo(B) is true at the
  // first step.
  while (dataSet != nullptr) {
    const TDataSource* source = dataSet->GetDataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::UpdateState() {
  // A disabled source, or one without a dataset, reports dsInactive whatever the dataset's state.
  TDataSetState state = enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive;
  if (state == state_) return;
  bool wasActive = state_ != dsInactive;
  state_ = state;
  NotifyLinks(deUpdateState, 0);
  if (OnStateChange) OnStateChange(*this);
  // OnDataChange fires here only when the source crosses between inactive and active (dsInactive
  // to dsBrowse), not for dsBrowse to dsEdit.
  if (wasActive != (state_ != dsInactive) && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // An inactive source drops every event except state updates.
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  if (OnDataChange &&
      (event == deFieldChange || event == deRecordChange || event == deDataSetChange ||
       event == deDataSetScroll || event == deLayoutChange))
    OnDataChange(*this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
  // A copy, so links that detach during notification do not break the loop.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->DataEvent(event, info);
}

void TDataSource::AddLink(TDataLink* link) { links_.push_back(link); }

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// ----- TDataLink

TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == dataSource_) return;
  if (dataSource_ != nullptr) dataSource_->RemoveLink(this);
  dataSource_ = dataSource;
  if (dataSource_ != nullptr) dataSource_->AddLink(this);
  UpdateActive();
}

TDataSet* TDataLink::DataSet() const {
  return dataSource_ == nullptr ? nullptr : dataSource_->DataSet();
}

void TDataLink::UpdateActive() {
  // Active exactly when there is a source and that source is not dsInactive.
  SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  ActiveChanged();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateActive();
  } else if (active_) {
    switch (event) {
      case deFieldChange:
      case deRecordChange:
        RecordChanged(reinterpret_cast<TField*>(info));
        break;
      case deDataSetChange:
        DataSetChanged();
        break;
      case deDataSetScroll:
        // For a scroll event, info carries the distance.
        DataSetScrolled(static_cast<int>(info));
        break;
      case deLayoutChange:
        LayoutChanged();
        break;
      case deUpdateRecord:
        UpdateData();
        break;
      case deCheckBrowseMode:
        CheckBrowseMode();
        break;
      default:
        break;
    }
  }
  // Editing is recomputed after every event, including ignored ones, so EditingChanged fires
  // whenever the source enters or leaves dsEdit or dsInsert.
  bool editing = active_ && dataSource_ != nullptr &&
                 (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

// ----- TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& value) {
  if (fieldNames_ == value) return;
  fieldNames_ = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      // A name that cannot be resolved throws; the list is emptied so no partial set of fields is
      // kept.
      DataSet()->GetFieldList(fields_, fieldNames_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  // No callback runs while the detail is missing, closed or being destroyed.
  if (detail_ == nullptr || !detail_->Active() || (detail_->ComponentState() & csDestroying) != 0)
    return;
  // Active with resolved fields means the master moved or opened; otherwise the master closed or
  // named no fields.
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // Changes made while the master is in dsSetKey are not passed to the detail.
  if (DataSource()->State() == dsSetKey || detail_ == nullptr || !detail_->Active() ||
      fields_.empty() || !OnMasterChange)
    return;
  // A null field means the whole record changed. Otherwise only a change in one of the master
  // fields counts.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end())
    OnMasterChange();
}

}  // namespace db
