// TMemoryDataSet: a dataset whose records live in memory. Its field definitions are given by the
// program (FieldDefs().Add) before it opens; records keep insertion order, or the order of
// IndexFieldNames ("A;B", ascending, equal keys in insertion order). It supports editing, BLOB
// fields, calculated fields, filters by text and by event, Locate and Lookup, key search
// (SetKey/GotoKey, FindKey) and a master/detail range through MasterSource and MasterFields on the
// leading index fields. Its records survive Close and Open; EmptyDataSet removes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/filter_expr.h"

namespace db {

class TBlobField;

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(std::string name = "");
  ~TMemoryDataSet() override;

  // Order of the records: the fields of IndexFieldNames, ascending.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& value);
  void EmptyDataSet();

  // Master/detail: the detail shows the records whose leading index fields equal the master's
  // MasterFields; a new detail record gets those values before OnNewRecord runs.
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(TDataSource* source);  // EDatabaseError for a circular link
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& value) { masterLink_.SetFieldNames(value); }
  TDataSource* GetDataSource() const override { return MasterSource(); }

  // Key search on the leading index fields: SetKey enters the set-key state, field assignments
  // fill the key, GotoKey searches it (and returns to browse); FindKey does all three.
  void SetKey();
  bool GotoKey();
  bool FindKey(const std::vector<Variant>& values);

  bool Locate(const std::string& keyFields, const Variant& keyValues,
              TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                 const std::string& resultFields) override;

  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int value) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;

  void SetFilterText(const std::string& text) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  void Post() override;
  void Cancel() override;

  // How often CloseBlob ran, per field number (a check for programs and tests that a modified
  // BLOB is closed exactly once).
  int CloseBlobCount(int fieldNo) const;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursorOpen_; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalHandleException() override { HandleApplicationException(); }
  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  int GetRecordSize() override { return recordSize_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void CloseBlob(TField* field) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(const void* buffer, bool append) override;
  bool GetIsIndexField(TField* field) override;
  void DoOnNewRecord() override;
  bool FindRecord(bool restart, bool goForward) override;

 private:
  struct Row {
    uint32_t id = 0;
    std::vector<uint8_t> image;
    std::map<int, std::string> blobs;  // by field number
  };
  struct FieldSlot {
    int offset = 0;  // of the has-a-value byte in the record image
    int dataSize = 0;
    TFieldType type = ftUnknown;
  };
  class BlobStream;

  TRecordBuffer ActiveRecBuf() const;
  uint8_t* ImageOf(TRecordBuffer buffer) const { return buffer + kImageOffset; }
  uint32_t RecordIdOf(TRecordBuffer buffer) const;
  int IndexOfId(uint32_t id) const;
  bool RowVisible(const Row& row);
  bool RowPassesFilter(const Row& row);
  bool RowInRange(const Row& row);
  void FillBuffer(TRecordBuffer buffer, const Row& row);
  Variant RowValue(const Row& row, TField* field);
  int CompareRowKeys(const Row& a, const Row& b);
  void PlaceRow(std::unique_ptr<Row> row, bool append);
  void SortRows();
  void ResolveIndexFields();
  void ParseFilter();
  void ApplyMasterRange();
  void HandleMasterChange();
  void HandleMasterDisable();
  bool FindVisibleRow(const std::vector<TField*>& fields, const Variant& values,
                      TLocateOptions options, int& found);
  std::string BlobOfActive(TField* field);
  void StoreBlob(TBlobField* field, std::string data);

  static constexpr int kImageOffset = 5;  // 4 bytes record id, 1 byte bookmark flag

  bool cursorOpen_ = false;
  std::vector<std::unique_ptr<Row>> rows_;
  uint32_t nextId_ = 1;
  int cursor_ = -1;
  int recordSize_ = 0;
  std::map<int, FieldSlot> slots_;  // by field number
  std::string indexFieldNames_;
  std::vector<TField*> indexFields_;
  std::unique_ptr<TExprParser> filterParser_;
  TRecordBuffer filterBuffer_ = nullptr;
  std::unique_ptr<uint8_t[]> scratch_;
  std::unique_ptr<uint8_t[]> keyBuffer_;
  std::map<int, std::string> pendingBlobs_;  // BLOBs written in the record being edited
  std::map<int, int> closeBlobCounts_;
  TMasterDataLink masterLink_;
  std::vector<Variant> rangeValues_;  // leading index field values; empty: no range
  bool rangeActive_ = false;
  bool forceFilter_ = false;  // FindFirst and friends on an unfiltered dataset
};

}  // namespace db
