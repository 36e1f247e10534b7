// TTable: a read-only dataset over one Paradox table of the engine stand-in, named by its
// directory (DatabaseName) and file name (TableName). Records come in the order of the table's
// block chain (for a keyed table, its key order), all the records the chain holds: a header count
// that disagrees is told through ShowNotice (bde_notices.h) when the table opens, and
// RecordCount gives the records that will be read. A password-protected table opens when a
// password of the default session gives its key. Text (alpha fields, memos, field names) is
// converted from the table's code page to Windows-1252; a blank value is null.
//
// Field types: alpha ftString, short ftSmallint, long ftInteger, auto-increment ftAutoInc,
// number ftFloat, currency ftCurrency, BCD ftBCD (up to 4 decimals; more decimals: ftFloat),
// date ftDate, time ftTime, timestamp ftDateTime, logical ftBoolean, bytes ftBytes, memo ftMemo,
// formatted memo ftFmtMemo, binary ftBlob, graphic ftGraphic, OLE ftParadoxOle. A field of a type
// the engine does not know reads as its raw bytes (ftBytes).
//
// Record buffer:
//   0  4            record number (from 0, in chain order), also the bookmark
//   4  1            bookmark flag
//   5  record size  the record as the table stores it
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bde/bde_errors.h"
#include "platform/bde/px_codepage.h"
#include "platform/bde/px_memo_file.h"
#include "platform/bde/px_table_file.h"
#include "platform/dataset/dataset.h"

namespace bde {

// The dataset's field type of a Paradox field.
db::TFieldType DatasetFieldType(const px::PxField& field);

class TTable : public db::TDataSet {
 public:
  explicit TTable(std::string name = "");
  ~TTable() override;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);  // only while closed
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& value);  // only while closed
  // The table file's full name as it is opened: DatabaseName, a separator ("/" after a host
  // directory, else "\") unless it ends with one, TableName.
  std::string TableFileName() const;

  int GetRecordCount() override;
  int GetRecNo() override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* field,
                                                 db::TBlobStreamMode mode) override;
  int Translate(const char* source, char* destination, bool toOem) override;
  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { curRec_ = -1; }
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void InternalHandleException() override;
  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
  int GetRecordSize() override;
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(const void* buffer, bool append) override;
  bool GetCanModify() override { return false; }

 private:
  static constexpr int kImageOffset = 5;

  void OpenTableFiles();
  void CloseTableFiles();
  void ReadFieldDefs();
  void ReportRecordCount() const;
  int64_t RecordCountOfTable() const { return table_ == nullptr ? 0 : table_->RecordCount(); }
  static int32_t RecNoOf(const uint8_t* buffer);
  db::TRecordBuffer ReadBuffer() const;
  // Raises the error of a value that cannot be read: what it is, where, and why (optional).
  [[noreturn]] void InvalidValue(const px::PxField& field, db::TRecordBuffer record,
                                 const std::string& what, const std::string& why = "",
                                 DBIResult code = kDbiErrInvalidValue) const;
  std::string BlobBytes(const px::PxField& field, db::TRecordBuffer record);

  std::string databaseName_;
  std::string tableName_;
  std::unique_ptr<px::TParadoxTableFile> table_;
  std::unique_ptr<px::TParadoxMemoFile> memo_;
  const px::CodePageMap* codePage_ = nullptr;
  std::vector<std::string> fieldNames_;  // Windows-1252, by field number - 1
  int64_t curRec_ = -1;
  bool open_ = false;
};

}  // namespace bde
