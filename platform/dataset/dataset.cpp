// TDataSet: component side, opening and closing, states, fields, events and data sources.
#include "platform/dataset/dataset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/dataset/data_link.h"
#include "platform/dataset/fields.h"
#include "platform/kernel/text.h"

namespace db {
namespace {

// Function-local statics are constructed on first use, so the handler can be set or used during
// other static initialization.
std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

TApplicationExceptionHandler& Handler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  Handler() = std::move(handler);
}

// The handler is copied under the lock and called outside it, so a handler that calls
// SetApplicationExceptionHandler does not deadlock.
void HandleApplicationException() noexcept {
  TApplicationExceptionHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock());
    handler = Handler();
  }
  // Outside a catch block there is nothing to rethrow, and a bare throw would call std::terminate.
  if (!std::current_exception()) return;
  try {
    // Rethrowing the current exception is how its type is told apart.
    throw;
  } catch (const std::exception& e) {
    try {
      if (handler)
        handler(e);
      else
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
      // The handler of last resort must not raise again.
    }
  } catch (...) {
    // Exceptions not derived from std::exception get only a generic message.
    std::fprintf(stderr, "%s\n", msg::kUnknownException);
  }
}

// ----- Construction

TDataSet::TDataSet(std::string name) : TDataSet(nullptr, std::move(name)) {}

TDataSet::TDataSet(classes::TComponent* owner, std::string name)
    : TComponent(owner), fields_(this), fieldDefs_(this) {
  SetName(name);
}

TDataSet::~TDataSet() {
  // Derived overrides are gone by now: a derived dataset closed itself (Destroying). What is left
  // is memory and the links of data sources to this dataset.
  TComponent::Destroying();
  // Iterates over a copy because SetDataSet(nullptr) calls RemoveDataSource, which erases from
  // dataSources_.
  for (TDataSource* source : std::vector<TDataSource*>(dataSources_)) {
    try {
      source->SetDataSet(nullptr);
    } catch (...) {
      HandleApplicationException();  // a detail that could not follow; the source is free anyway
    }
  }
}

void TDataSet::Destroying() {
  TComponent::Destroying();
  try {
    // Closing here still reaches the derived cursor overrides. Errors are reported rather than
    // thrown because this runs from a destructor.
    SetActive(false);
  } catch (...) {
    HandleApplicationException();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  // The flag is cleared before opening, so a failed open is not repeated by a later Loaded.
  if (streamedActive_) {
    streamedActive_ = false;
    SetActive(true);
  }
}

// ----- Opening and closing

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(msg::kDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive) DatabaseError(msg::kDataSetOpen, this);
}

void TDataSet::SetActive(bool value) {
  // While properties are being read, the value is only remembered, and Loaded applies it.
  if ((ComponentState() & csReading) != 0) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    // If BeforeOpen throws, the dataset stays closed and no cursor is opened.
    Fire(BeforeOpen);
    try {
      OpenCursor(false);
      SetState(dsBrowse);
    } catch (...) {
      // A failed open leaves the dataset closed and whatever the cursor took released.
      try {
        // SetState notifies data sources and can throw; the fallback still leaves the dataset
        // closed.
        SetState(dsInactive);
      } catch (...) {
        state_ = dsInactive;
      }
      try {
        // Cleanup errors are swallowed so the original exception is the one rethrown.
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    Fire(AfterOpen);
    // AfterScroll fires only when the open found a record.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    bool destroying = (ComponentState() & csDestroying) != 0;
    // Before and after events are skipped during destruction.
    if (!destroying) Fire(BeforeClose);
    // Links see dsInactive before the buffers and cursor are released.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) Fire(AfterClose);
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Fields are default only when no persistent fields were added before opening.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  internalOpenComplete_ = true;
  bufferCount_ = 1;
  // One visible buffer plus the temporary buffer at index bufferCount_ makes a list of two.
  SetBufListSize(bufferCount_ + 1);
  ClearBuffers();
  GetNextRecords();
  bof_ = true;
  // Eof is set only when no record was fetched, which together with Bof makes IsEmpty true.
  eof_ = recordCount_ == 0;
}

void TDataSet::CloseCursor() {
  internalOpenComplete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  bufferCount_ = 0;
  defaultFields_ = false;
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // The cursor opened only to read definitions is always closed on leaving, even when OpenCursor
  // throws; errors while closing are reported, not thrown.
  struct Closer {
    TDataSet& ds;
    ~Closer() {
      try {
        ds.CloseCursor();
      } catch (...) {
        HandleApplicationException();
      }
    }
  } closer{*this};
  OpenCursor(true);
}

// ----- States

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Any real state change drops the Modified flag.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState saved = state_;
  state_ = value;
  // A temporary state counts as disabling controls, so DataEvent sends no events except state
  // updates until RestoreState.
  ++disableCount_;
  modified_ = false;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disableCount_;
  modified_ = false;
}

TDataSet::TempState::TempState(TDataSet& dataSet, TDataSetState state)
    : dataSet_(dataSet), savedModified_(dataSet.modified_) {
  saved_ = dataSet.SetTempState(state);
}

TDataSet::TempState::~TempState() {
  dataSet_.RestoreState(saved_);
  dataSet_.modified_ = savedModified_;
}

void TDataSet::DisableControls() { ++disableCount_; }

void TDataSet::EnableControls() {
  // An EnableControls without a matching DisableControls is ignored.
  if (disableCount_ == 0) return;
  // The last enable sends one deDataSetChange so followers catch up on what they missed.
  if (--disableCount_ == 0) DataEvent(deDataSetChange, 0);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(msg::kDataSetReadOnly, this);
}

// ----- Fields

TField* TDataSet::AddField(std::unique_ptr<TField> field) {
  CheckInactive();
  return fields_.Add(std::move(field));
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_[i];
    // Definitions of unknown type get no field.
    if (def.DataType() == ftUnknown) continue;
    auto field = CreateField(def.DataType(), def.Size(), def.Name());
    field->SetRequired(def.Required());
    if (def.InternalCalcField()) field->fieldKind_ = fkInternalCalc;
    fields_.Add(std::move(field));
  }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::BindFields(bool binding) {
  // The calculated-field area is laid out again on every bind.
  calcFieldsSize_ = 0;
  for (const auto& owned : fields_) {
    TField* field = owned.get();
    if (!binding) {
      field->fieldNo_ = 0;
      continue;
    }
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      // Calculated and lookup fields have no cursor field (FieldNo -1) and take DataSize + 1 bytes
      // each in the calculated area: two 4-byte fields sit at offsets 0 and 5, making
      // calcFieldsSize_ 10.
      field->fieldNo_ = -1;
      field->offset_ = calcFieldsSize_;
      calcFieldsSize_ += field->DataSize() + 1;
      continue;
    }
    const TFieldDef& def = fieldDefs_.Find(field->FieldName());
    // A string field may bind to a fixed-char definition; any other type difference raises
    // kFieldTypeMismatch.
    if (def.DataType() != field->DataType() &&
        !(def.DataType() == ftFixedChar && field->DataType() == ftString))
      DatabaseErrorFmt(
          msg::kFieldTypeMismatch,
          {field->FieldName(), FieldTypeName(field->DataType()), FieldTypeName(def.DataType())},
          this);
    // The field keeps its own copy of what it needs: definitions may be rebuilt while open.
    field->fieldNo_ = def.FieldNo();
    // Sized kinds take their size from the definition, not from how they were created.
    if (field->IsBlob() || field->DataType() == ftString || field->DataType() == ftFixedChar ||
        field->DataType() == ftBytes || field->DataType() == ftVarBytes ||
        field->DataType() == ftBCD)
      field->size_ = def.Size();
  }
}

void TDataSet::FreeFieldBuffers() {
  for (const auto& field : fields_) field->FreeBuffers();
}

void TDataSet::CheckRequiredFields() {
  for (const auto& field : fields_) {
    // Only data fields that are required and writable are checked.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
      DatabaseErrorFmt(msg::kFieldRequired, {field->FieldName()}, this);
  }
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const {
  size_t pos = 0;
  // Using <= lets the text after the last ';' be read. "A; B" gives A and B; an empty text or
  // "A;;B" skips the blank names.
  while (pos <= fieldNames.size()) {
    size_t end = fieldNames.find(';', pos);
    if (end == std::string::npos) end = fieldNames.size();
    std::string name = rtl::Trim(std::string_view(fieldNames).substr(pos, end - pos));
    // A missing name raises through FieldByName.
    if (!name.empty()) list.push_back(FieldByName(name));
    pos = end + 1;
  }
}

Variant TDataSet::FieldValues(const std::string& fieldNames) const {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  // A single field returns its own value, not a one-element array.
  if (list.size() == 1) return list[0]->AsVariant();
  std::vector<Variant> values;
  for (TField* field : list) values.push_back(field->AsVariant());
  return Variant::ArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const Variant& value) {
  std::vector<TField*> list;
  GetFieldList(list, fieldNames);
  // A single field given an array takes element 0 through the loop below.
  if (list.size() == 1 && !value.IsArray()) {
    list[0]->SetAsVariant(value);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(value[static_cast<int>(i)]);
}

int TDataSet::Translate(const char* source, char* destination, bool toOem) {
  if (source == nullptr || destination == nullptr) return 0;
  // The base does no conversion; it copies only when the buffers differ.
  if (source != destination) std::strcpy(destination, source);
  return static_cast<int>(std::strlen(destination));
}

// ----- Calculated fields

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  // Nothing is done when there are no calculated fields and no handler.
  if (calcFieldsSize_ == 0 && !OnCalcFields) return;
  // The temporary state is restored even if OnCalcFields throws.
  TempState temp(*this, dsCalcFields);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  // Recorded so CalcBuffer() returns the buffer being calculated.
  calcBuffer_ = buffer;
  ClearCalcFields(buffer);
  if (OnCalcFields) OnCalcFields(*this);
}

// ----- Events

void TDataSet::Fire(const TDataSetNotifyEvent& event) {
  if (event) event(*this);
}

void TDataSet::DoBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::DoAfterScroll() { Fire(AfterScroll); }
void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      TField* field = reinterpret_cast<TField*>(info);
      // Only data and internal calculated fields mark the record modified; changes to calculated
      // fields do not.
      if (field != nullptr &&
          (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)) {
        SetModified(true);
        // While editing, calculated fields are recomputed after each data change when
        // auto-calculation is on.
        if ((state_ == dsEdit || state_ == dsInsert) && autoCalcFields_ && calcFieldsSize_ > 0)
          GetCalcFields(ActiveBuffer());
      }
      if (field != nullptr) field->Change();
      break;
    }
    case dePropertyChange:
      // A property change marks the field definitions out of date.
      fieldDefs_.SetUpdated(false);
      break;
    default:
      break;
  }
  // While controls are disabled, only state updates reach the data sources.
  if (!ControlsDisabled() || event == deUpdateState) NotifyDataSources(event, info);
}

// ----- Data sources

void TDataSet::AddDataSource(TDataSource* dataSource) { dataSources_.push_back(dataSource); }

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), dataSource),
                     dataSources_.end());
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A copy, so sources that detach during notification do not break the loop.
  for (TDataSource* source : std::vector<TDataSource*>(dataSources_))
    source->DataEvent(event, info);
}

bool TDataSet::IsLinkedTo(const TDataSource* dataSource) const {
  // The mirror of TDataSource::IsLinkedTo: follows source to dataset to that dataset's source,
  // looking for this dataset.
  while (dataSource != nullptr) {
    const TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

// ----- Filter properties (the base stores them; a dataset that filters reacts in its override)

void TDataSet::SetFilterText(const std::string& text) { filterText_ = text; }
void TDataSet::SetFiltered(bool value) { filtered_ = value; }
void TDataSet::SetFilterOptions(TFilterOptions value) { filterOptions_ = value; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  onFilterRecord_ = std::move(handler);
}

bool TDataSet::FindFirst() {
  bool found = FindRecord(true, true);
  // The result is kept for Found(); the base FindRecord finds nothing.
  found_ = found;
  return found;
}

bool TDataSet::FindLast() {
  bool found = FindRecord(true, false);
  found_ = found;
  return found;
}

bool TDataSet::FindNext() {
  bool found = FindRecord(false, true);
  found_ = found;
  return found;
}

bool TDataSet::FindPrior() {
  bool found = FindRecord(false, false);
  found_ = found;
  return found;
}

// The base has no search and reports no match.
bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Variant::Null();
}

}  // namespace db
