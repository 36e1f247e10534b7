// TzeTable: the detail side of a master/detail link. The table keeps to the key range of the
// master's current values in its leading index fields, and a new record starts with them.
#include <cstring>

#include "zeclient/components/component_errors.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/table.h"

namespace ze {

void TzeTable::SetMasterSource(db::TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) {
    RaiseComponentError(this, DatasetTextFmt(kDsCircularDataLink, {source->Name()}));
  }
  if (!masterLink_.OnMasterChange) {
    masterLink_.OnMasterChange = [this] { HandleMasterChange(); };
    masterLink_.OnMasterDisable = [this] { HandleMasterDisable(); };
  }
  masterLink_.SetDataSource(source);
}

void TzeTable::SetMasterFields(const std::string& value) { masterLink_.SetFieldNames(value); }

void TzeTable::HandleMasterChange() {
  CheckBrowseMode();
  LoadMasterRange();
  ApplyKeyRange();
}

void TzeTable::HandleMasterDisable() { ClearKeyRange(); }

void TzeTable::LoadMasterRange() {
  {
    TempState setKey(*this, db::dsSetKey);
    BeginKeyEdit(kRangeStart);
    CopyMasterValues();
    // A bound of Null values is a bound all the same.
    SetKeyInfo(static_cast<uint32_t>(masterLink_.Fields().size()), true);
  }
  // Both bounds are the master's values, both inclusive.
  std::memcpy(KeyBuffer(kRangeEnd), KeyBuffer(kRangeStart), static_cast<size_t>(keyBufferSize_));
}

void TzeTable::ApplyMasterRange() {
  if (!masterLink_.Active() || masterLink_.Fields().empty()) return;
  LoadMasterRange();
  SendRangeToCursor();
}

void TzeTable::DoOnNewRecord() {
  if (masterLink_.Active()) CopyMasterValues();
  TDataSet::DoOnNewRecord();
}

void TzeTable::CopyMasterValues() {
  const auto& masterFields = masterLink_.Fields();
  for (size_t i = 0; i < masterFields.size(); ++i) {
    tcGetIndexField(static_cast<int>(i))->SetAsVariant(masterFields[i]->AsVariant());
  }
}

}  // namespace ze
