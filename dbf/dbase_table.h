// TDbaseTable: a dataset over one dBASE table file, its memo file and any number of single-field
// indexes it builds itself. Records are read and written in place, one at a time; deleted records
// stay in the file and are skipped unless ShowDeleted is set. New records always go to the end of
// the file.
//
// Record buffer:
//   0  4            record number (from 0), also the bookmark
//   4  1            bookmark flag
//   5  record size  the record image exactly as in the table file
//   then            calculated fields: one not-null byte, then the value, at the field's offset
//   then 3          spare
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbase_file.h"
#include "dbf/index_file.h"
#include "dbf/memo_file.h"
#include "platform/dataset/dataset.h"

namespace dbf {

// Rebuilds the dataset's field definitions from the table's descriptors. Field names that occur
// twice get "_1", "_2", ... so every field can be reached.
void ReadFieldDefs(TDbaseFile& table, db::TFieldDefs& fieldDefs);

// The dataset's field type of a table field, and back.
db::TFieldType DatasetFieldType(DbfFieldType type);
DbfFieldType TableFieldType(db::TFieldType type, DbfFieldType declared);

class TDbaseTable : public db::TDataSet {
 public:
  explicit TDbaseTable(std::string name = "");
  ~TDbaseTable() override;

  // Published properties.
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& value);
  const std::string& RunTimePath() const { return runTimePath_; }
  void SetRunTimePath(const std::string& value);
  const std::string& DesignTimePath() const { return designTimePath_; }
  void SetDesignTimePath(const std::string& value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool ShowDeleted() const { return showDeleted_; }
  void SetShowDeleted(bool value) { showDeleted_ = value; }
  std::string ComponentInfo() const { return "TDbaseTable V3.7"; }

  // The directory tables are taken from, with a trailing "\" (empty stays empty).
  std::string GetPath() const;
  // The table file's full name as it is opened.
  std::string TableFileName() const;

  // Builds a fresh index in the file dataset path + fileName on one field (the key is the
  // field's stored text) over every record, deleted ones included. A file of that name already
  // open is left alone. The index does not become the current one.
  void CreateIndexFile(const std::string& fileName, const std::string& keyField, int unused = 0);
  // The open index of dataset path + fileName becomes the current one (none when not open).
  void SelectIndex(const std::string& fileName);
  // Removes the index file dataset path + fileName from disk; an open index of it stays usable.
  void DeleteIndexFile(const std::string& fileName);

  TDbaseFile* TableFile() const { return table_; }
  TMemoFile* MemoFile() const { return memo_; }
  TIndex* CurrentIndex() const { return currentIndex_; }
  int OpenIndexCount() const { return static_cast<int>(indexes_.size()); }

  // db::TDataSet
  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int value) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;
  std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* field,
                                                 db::TBlobStreamMode mode) override;
  // Text between the table's code page and the library's: the OEM code page of the settings,
  // unless the table's language driver says it stores Windows text, which is taken as it is.
  int Translate(const char* source, char* destination, bool toOem) override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void InternalHandleException() override;
  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
  int GetRecordSize() override;
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
  void ClearCalcFields(db::TRecordBuffer buffer) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(const void* buffer, bool append) override {}
  bool GetCanModify() override { return !OpenReadOnly(); }

 private:
  class TMemoBlobStream;
  friend class TMemoBlobStream;

  static constexpr int kImageOffset = 5;

  bool OpenReadOnly() const;
  void OpenTableFiles();
  void CloseTableFiles(bool writeHeader);
  int GetRecordSizeConst() const {
    return table_ == nullptr ? 0 : static_cast<int>(table_->RecordSize());
  }
  int32_t RecordCountOfTable() const;
  int32_t RecNoOf(db::TRecordBuffer buffer) const;
  void SetRecNoOf(db::TRecordBuffer buffer, int32_t recNo) const;
  uint8_t* ImageOf(db::TRecordBuffer buffer) const { return buffer + kImageOffset; }
  uint8_t* CalcAreaOf(db::TRecordBuffer buffer) const;
  // A record image for what the file holds, beside the buffers of the dataset.
  uint8_t* SpareImage();
  db::TRecordBuffer ReadBuffer() const;
  bool AcceptRecord(db::TRecordBuffer buffer);
  std::string SiblingName(const std::string& extension) const;
  void SetUpTextConversion();
  void TranslateBytes(const char* source, char* destination, size_t length, bool toOem) const;
  void ReportDamagedMemo(TMemoFile::ReadResult read, db::TField* field, int64_t block,
                         int32_t recNo);

  std::string tableName_;
  std::string runTimePath_ = ".";
  std::string designTimePath_;
  bool readOnly_ = false;
  bool showDeleted_ = false;

  TDbaseFile* table_ = nullptr;  // uses of listed files
  TMemoFile* memo_ = nullptr;
  TIndexFile* mdx_ = nullptr;
  std::vector<std::unique_ptr<TIndex>> indexes_;
  TIndex* currentIndex_ = nullptr;
  int32_t curRec_ = -1;
  std::vector<uint8_t> spare_;  // see SpareImage
  bool open_ = false;
  db::TRecordBuffer filterBuffer_ = nullptr;
  std::string pendingMemoError_;     // a memo that could not be written; the next post fails
  bool memoDamageReported_ = false;  // once per opening of the table
  uint8_t toAnsi_[256] = {};         // byte maps of the open table's text conversion
  uint8_t toOem_[256] = {};
  bool asciiKept_ = false;  // both maps leave bytes below 0x80 as they are
};

}  // namespace dbf
