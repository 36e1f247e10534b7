// TDataSet: the record-buffer dataset model. A derived dataset supplies a cursor (InternalOpen,
// GetRecord, InternalFirst, ...) and record buffers it allocates and lays out itself; the model
// keeps the state, the buffers around the active record, the fields, events, data sources and
// filter properties.
//
// Life cycle: a derived class that needs its own overrides during destruction (closing a cursor)
// calls Destroying() in its destructor: C++ does not reach a derived override from the base
// destructor, so the base destructor only releases memory.
//
// One record buffer is visible (BufferCount 1), plus the temporary buffer at the end of the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/component.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/variant.h"
#include "platform/kernel/stream.h"

namespace db {

class TDataSource;

// The application's handler of exceptions nobody caught (shown to the user by the application
// object). The default one writes the message to standard error.
using TApplicationExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
// Hands the exception being handled (call inside a catch block) to the application's handler.
// Never throws.
void HandleApplicationException() noexcept;

// A component (the name, owner, loading and design state of classes::TComponent).
class TDataSet : public classes::TComponent {
 public:
  // A dataset of its own (the creator frees it), or one that its owner component frees.
  explicit TDataSet(std::string name = "");
  explicit TDataSet(classes::TComponent* owner, std::string name = "");
  ~TDataSet() override;

  // ----- Component side
  // Called after the component's properties were loaded; opens it when it was loaded active.
  // While its properties are being read (BeginLoading, csReading), SetActive only remembers the
  // value.
  void Loaded() override;

  // ----- Opening and closing
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }
  void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
  void CheckInactive() const;  // "Cannot perform this operation on an open dataset"

  // ----- Navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return bof_ && eof_; }
  int RecordCount() { return GetRecordCount(); }
  virtual int GetRecordCount();  // -1 when the dataset cannot tell
  int RecNo() { return GetRecNo(); }
  virtual int GetRecNo() { return -1; }  // 1-based; -1 when the dataset cannot tell
  virtual void SetRecNo(int value) {}
  virtual bool IsSequenced() { return true; }
  void Refresh();
  void Resync(TResyncMode mode);
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();
  // Copies the active record into the buffer when there is one; false otherwise.
  virtual bool GetCurrentRecord(TRecordBuffer buffer) { return false; }

  // ----- Editing
  void Edit();  // on an empty dataset: Insert
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void CheckBrowseMode();  // posts a modified edit, cancels an unmodified one, ends set-key
  void UpdateRecord();     // "Dataset not in edit or insert mode" outside them
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  void ClearFields();
  // Adds a record from values in field order (fewer values leave the rest null).
  void AppendRecord(const std::vector<Variant>& values);
  void InsertRecord(const std::vector<Variant>& values);

  // ----- Bookmarks
  int BookmarkSize() const { return bookmarkSize_; }
  TBookmarkStr Bookmark();  // empty when there is no active record
  void SetBookmark(const TBookmarkStr& bookmark) { GotoBookmark(bookmark); }
  void GotoBookmark(const TBookmarkStr& bookmark);
  virtual bool BookmarkValid(const uint8_t* bookmark) { return false; }
  virtual int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) { return 0; }

  // ----- Fields
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // Adds a field of the program's own (persistent: kept over close and open). Only while closed.
  TField* AddField(std::unique_ptr<TField> field);
  // The fields named in "A;B" (blanks around names ignored); EDatabaseError for a missing one.
  void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
  // One field: its value; several ("A;B"): an array of their values.
  Variant FieldValues(const std::string& fieldNames) const;
  void SetFieldValues(const std::string& fieldNames, const Variant& value);
  bool DefaultFields() const { return defaultFields_; }
  int CalcFieldsSize() const { return calcFieldsSize_; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  // Field value access in the native forms of field.h; the dataset decides which buffer a field
  // reads in the current state. A null buffer only tests for a value.
  virtual bool GetFieldData(TField* field, void* buffer) { return false; }
  virtual void SetFieldData(TField* field, const void* buffer) {}
  // A stream over a BLOB field of the active record; nullptr when the dataset has no BLOBs.
  virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) {
    return nullptr;
  }
  // Text conversion between the dataset's stored form and the program's (toOem: towards the
  // stored form). Returns the length of the result. The base copies the NUL-terminated text.
  virtual int Translate(const char* source, char* destination, bool toOem);

  // ----- Filters and searching
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetFilterText(const std::string& text);
  virtual void SetFiltered(bool value);
  virtual void SetFilterOptions(TFilterOptions value);
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const { return found_; }
  // The base finds nothing (false / Null); datasets that can search override them.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);

  // ----- Index definitions of datasets that have them (the base has none)
  virtual void UpdateIndexDefs() {}

  // ----- Data sources and controls
  bool IsLinkedTo(const TDataSource* dataSource) const;
  virtual TDataSource* GetDataSource() const { return nullptr; }
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }

  // ----- Events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // A temporary state, restored on every exit path together with the Modified flag it found (so
  // a look at other records in the middle of an edit does not make the edit look untouched).
  class TempState {
   public:
    TempState(TDataSet& dataSet, TDataSetState state);
    ~TempState();
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;
    TDataSetState Saved() const { return saved_; }

   private:
    TDataSet& dataSet_;
    TDataSetState saved_;
    bool savedModified_;
  };

 protected:
  // ----- The cursor, supplied by the derived dataset
  virtual void OpenCursor(bool infoQuery);  // info query: field definitions only
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InitFieldDefs();
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalRefresh() {}
  virtual void InternalHandleException() = 0;

  // ----- Records and buffers
  virtual std::unique_ptr<uint8_t[]> AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(std::unique_ptr<uint8_t[]>& buffer) { buffer.reset(); }
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual int GetRecordSize() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) {}
  virtual void InitRecord(TRecordBuffer buffer);  // InternalInitRecord, ClearCalcFields, bfInserted
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  virtual void CalculateFields(TRecordBuffer buffer);  // ClearCalcFields, OnCalcFields
  void GetCalcFields(TRecordBuffer buffer);  // CalculateFields in the calculate-fields state
  virtual void CloseBlob(TField* field) {}

  // ----- Editing, supplied by the derived dataset
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost();  // the base checks required fields
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(const void* buffer, bool append) = 0;
  virtual bool GetCanModify() { return true; }
  virtual bool GetIsIndexField(TField* field) { return false; }
  virtual void DoOnNewRecord();
  virtual bool FindRecord(bool restart, bool goForward) { return false; }

  // ----- Events and notification
  virtual void DataEvent(TDataEvent event, intptr_t info);
  void DoBeforeScroll();
  void DoAfterScroll();

  // ----- Buffer bookkeeping
  TRecordBuffer ActiveBuffer() const { return Buffer(activeRecord_); }
  TRecordBuffer TempBuffer() const { return Buffer(bufferCount_); }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  TRecordBuffer Buffer(int index) const;
  int BufferCount() const { return bufferCount_; }
  int BufListSize() const { return static_cast<int>(buffers_.size()); }
  void SetBufListSize(int value);  // (re)allocates through Alloc/FreeRecordBuffer
  int ActiveRecord() const { return activeRecord_; }
  int CurrentRecord() const { return currentRecord_; }
  int RecordsInBuffers() const { return recordCount_; }
  void ClearBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetBookmarkSize(int value) { bookmarkSize_ = value; }

  // ----- State
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetFound(bool value) { found_ = value; }
  void CheckCanModify();  // "Cannot modify a read-only dataset"
  // Runs an editing operation with the cursor on the active record; an EDatabaseError goes to the
  // error event, which may retry or abort it.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& onError);
  // Marks the dataset and its owned components as being destroyed and closes the dataset with the
  // derived overrides still reachable; call from the derived destructor.
  void Destroying();

  // ----- Fields
  void CreateFields();   // one field per definition (default fields)
  void DestroyFields();  // the default fields
  void BindFields(bool binding);
  void FreeFieldBuffers();
  void CheckRequiredFields();

 private:
  void DoInternalOpen();
  void MoveBuffer(int curIndex, int newIndex);
  void ActivateBuffers();
  void SetCurrentRecord(int index);
  void BeginInsertAppend();
  void EndInsertAppend();
  void Fire(const TDataSetNotifyEvent& event);
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void NotifyDataSources(TDataEvent event, intptr_t info);
  friend class TDataSource;
  friend class TField;
  friend class TBlobField;
  friend class TFieldDefs;

  bool streamedActive_ = false;
  TDataSetState state_ = dsInactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool internalOpenComplete_ = false;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  int disableCount_ = 0;
  int bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  TRecordBuffer calcBuffer_ = nullptr;
  TFields fields_;
  TFieldDefs fieldDefs_;
  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
  std::vector<TDataSource*> dataSources_;
};

}  // namespace db
