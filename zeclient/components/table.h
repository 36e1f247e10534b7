// TzeTable: a dataset that shows one server table through one client cursor, reached through the
// client engine's calls. It finds its database through its table proxy (table_proxy.h): by
// DatabaseName in the session SessionName names, or by opening the server alias of that name.
//
// Record buffer (allocated zero-filled):
//   0                                     record image, in the cursor's record format
//   record length                         calculated fields: per field a has-a-value byte, then
//                                         the value
//   record length + calculated size       bookmark (the cursor's bookmark size)
//   after the bookmark                    bookmark flag (1 byte)
// The record length is the cursor's record buffer size and the bookmark size its bookmark size,
// both from the cursor properties, and both must be the sizes the cursor fills.
//
// Field values travel in the BDE forms the cursor hands out in its logical translate mode (a
// Boolean as a 16-bit word, -1 for true; text zero-terminated), which are the dataset's native
// forms.
//
// Opening (Open): the database is used (opening database, session and comms engine as needed),
// the proxy opens, the cursor opens on TableName (a refusal to write, 0x2A0B, opens it read-only
// and sets ReadOnly for good), fields and buffers are set up and the cursor stands at the start.
// Closing undoes each step; every step taken is undone also when a later one fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/index_defs.h"

namespace ze {

class TttBaseDatabase;
class TttBaseTable;
class TzeDatabase;
class TzeSession;
class TzeTableProxy;

class TzeTable : public db::TDataSet {
 public:
  explicit TzeTable(classes::TComponent* owner = nullptr);
  ~TzeTable() override;

  // The proxy is named after the table, followed by "_Proxy".
  void SetName(const std::string& name) override;
  // The proxy's session and database resolution first, then the dataset's (which opens a table
  // that was loaded active).
  void Loaded() override;

  // ----- Where the table is (kept in the proxy); changing them closes the table
  // The database's name; looking it up may list the server's aliases.
  std::string DatabaseName();
  void SetDatabaseName(const std::string& name);
  std::string SessionName();
  void SetSessionName(const std::string& name);
  const std::string& TableName() const;
  // Kept as the bare file name (no directory, no extension), at most 31 characters.
  void SetTableName(const std::string& name);
  // Closes the table; a database that is exclusive (read-only) keeps its tables so.
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  std::string Version() const;

  TzeDatabase* GetDatabase();
  TzeSession* GetSession();
  TzeTableProxy& Proxy() const { return *proxy_; }
  TttBaseTable* Handle() const { return cursor_; }
  bool ClosingItsProxy() const { return closingProxy_; }
  db::TIndexDefs& IndexDefs() { return indexDefs_; }
  int RecordLength() const { return recordLength_; }
  int RecordBufferSize() const { return bufferSize_; }
  int DatabaseUses() const { return databaseUses_; }

  // Deletes every record of the table on the server, open or closed.
  void EmptyTable();

  // ----- Dataset operations
  int GetRecordCount() override;
  bool IsSequenced() override { return false; }
  bool GetCurrentRecord(db::TRecordBuffer buffer) override;
  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;

 protected:
  // A cursor on TableName, read-only when the server lets the table only be read.
  virtual TttBaseTable* OpenTableCursor(const std::string& indexName);
  // The buffer field access uses in the current state; false with none.
  virtual bool GetActiveRecBuf(db::TRecordBuffer& buffer);
  // Places the calculated area, bookmark and flag after the record image; with reRead the sizes
  // are read from the cursor first.
  virtual void ComputeRecordLayout(bool reRead);
  // Releases the cursor's record locks and closes it; the handle is cleared.
  void CloseTableCursor(TttBaseTable*& cursor);
  TttBaseTable* tcCreateHandle();
  // One use of the table's database: taking the first opens it, giving back the last closes it.
  void OpenOwningDatabase(bool open);

  // ----- Opening and closing
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InitFieldDefs() override;
  void InternalInitFieldDefs() override;

  // ----- Records and buffers
  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override;
  db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
  int GetRecordSize() override { return recordLength_; }
  void ClearCalcFields(db::TRecordBuffer buffer) override;
  void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
  void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
  db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
  void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(db::TRecordBuffer buffer) override;
  void InternalRefresh() override {}
  void InternalHandleException() override;
  void CloseBlob(db::TField* field) override;

  // ----- Editing
  void InternalInitRecord(db::TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalAddRecord(const void* buffer, bool append) override;
  void InternalDelete() override;
  bool GetCanModify() override;

  void DataEvent(db::TDataEvent event, intptr_t info) override;

 private:
  // Record length and bookmark size from the cursor properties.
  void ReadCursorSizes();
  // The field definitions of the cursor's dictionary.
  void LoadFieldDefs(TttBaseTable* cursor);
  TttBaseDatabase* DatabaseHandle();
  // The bytes the cursor moves for a field's value; 0 for an unknown field number.
  size_t ValueSize(const db::TField* field) const;

  TzeTableProxy* proxy_;  // owned as a component of this table; freed first
  db::TIndexDefs indexDefs_{this};
  TttBaseTable* cursor_ = nullptr;  // freed by the client engine's CloseCursor
  bool exclusive_ = false;
  bool readOnly_ = false;
  int recordLength_ = 0;
  int bookmarkSize_ = 0;
  int bookmarkOffset_ = 0;
  int flagOffset_ = 0;
  int bufferSize_ = 0;
  std::vector<size_t> valueSizes_;  // by field number
  std::vector<uint8_t> scratch_;    // a value the cursor moves that a field's buffer cannot hold
  const uint8_t* foundRecord_ = nullptr;  // a record a key search delivered
  int databaseUses_ = 0;
  TzeDatabase* owningDatabase_ = nullptr;  // the database the first use opened
  bool closingProxy_ = false;
};

}  // namespace ze
