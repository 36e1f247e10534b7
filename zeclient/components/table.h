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
//
// Keys (table_indexes.cpp, table_keys.cpp): the cursor follows the index IndexName names, or the
// one whose fields IndexFieldNames lists. Six key buffers hold search keys and range bounds as
// record images, each followed by its key information:
//   0                 record image (record length bytes) holding the key field values
//   record length     key field count (32-bit; the cursor calls take its low 16 bits)
//   record length + 4 exclusive flag (1: the bound itself is left out)
//   record length + 5 modified flag (non-zero when the key holds values)
// Buffer 0 is the lookup key of FindKey, 1 and 2 the range being built, 3 and 4 the range the
// cursor keeps to, 5 a saved copy of the key being edited.
//
// Filters (table_filters.cpp) are evaluated by the client cursor (zeeLocal) or sent to the server
// with the cursor (zeeServer). Master/detail (table_master_detail.cpp) keeps the table on a key
// range equal to the master's current values. Locate and Lookup (table_locate.cpp) search the
// current index, a second cursor on an index that fits, or every record through a filter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_link.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/index_defs.h"

namespace ze {

struct IDXDesc;
class TttBaseDatabase;
class TttBaseTable;
class TttFilterListItem;
class TzeBlobStream;
class TzeDatabase;
class TzeSession;
class TzeTable;
class TzeTableProxy;

// Where a filter text is evaluated: by the client cursor, or by the server.
enum TzeFilterEvaluationType { zeeLocal, zeeServer };
using TzeWord32 = uint32_t;
// Asked when the server gives up a walk through a server filter for its time-out; cancel ends
// the walk, else it goes on.
using TzeServerFilterTimeoutEvent = std::function<void(TzeTable& sender, bool& cancel)>;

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

  // ----- Indexes and keys
  // The index by name (empty unless chosen by name), or by the fields it has ("A;B"; empty when
  // chosen by name). An unknown name raises "Index name [X] does not exist".
  std::string IndexName() const;
  virtual void SetIndexName(const std::string& name);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& names);
  // Searches the current index for the values of its leading fields; moves there when found.
  // False only when the server finds no such record; any other failure raises.
  bool FindKey(const std::vector<db::Variant>& values);
  void UpdateIndexDefs() override;

  // ----- Filters
  TzeFilterEvaluationType FilterEval() const { return filterEval_; }
  void SetFilterEval(TzeFilterEvaluationType value);
  TzeWord32 FilterTimeout() const { return filterTimeout_; }
  void SetFilterTimeout(TzeWord32 value);
  bool FilterResync() const { return filterResync_; }
  void SetFilterResync(bool value) { filterResync_ = value; }
  TzeServerFilterTimeoutEvent OnServerFilterTimeout;
  void SetFilterText(const std::string& text) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(db::TFilterOptions value) override;
  void SetOnFilterRecord(db::TFilterRecordEvent handler) override;

  // ----- Master/detail
  db::TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // A source that leads back to this table raises "Circular data link with data source [X]".
  void SetMasterSource(db::TDataSource* source);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& value);
  db::TDataSource* GetDataSource() const override { return MasterSource(); }

  // ----- Searching
  bool Locate(const std::string& keyFields, const db::Variant& keyValues,
              db::TLocateOptions options) override;
  // The values of resultFields in the record found, Null when none; the current record stays.
  db::Variant Lookup(const std::string& keyFields, const db::Variant& keyValues,
                     const std::string& resultFields) override;

  // ----- Editing (a Post or Cancel in the set-key state ends the key's edit)
  void Post() override;
  void Cancel() override;

  // ----- Dataset operations
  int GetRecordCount() override;
  bool IsSequenced() override { return false; }
  bool GetCurrentRecord(db::TRecordBuffer buffer) override;
  bool BookmarkValid(const uint8_t* bookmark) override;
  int CompareBookmarks(const uint8_t* bookmark1, const uint8_t* bookmark2) override;
  bool GetFieldData(db::TField* field, void* buffer) override;
  void SetFieldData(db::TField* field, const void* buffer) override;
  // A TzeBlobStream on a BLOB field of the active record (blob_stream.h).
  std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* field,
                                                 db::TBlobStreamMode mode) override;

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
  // BLOB streams on the buffers' records end with them.
  void FreeRecordBuffer(std::unique_ptr<uint8_t[]>& buffer) override;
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
  bool GetIsIndexField(db::TField* field) override;
  // A new detail record takes the master's key values, then OnNewRecord runs.
  void DoOnNewRecord() override;
  bool FindRecord(bool restart, bool goForward) override;

  void DataEvent(db::TDataEvent event, intptr_t info) override;

  // ----- Keys and ranges
  // Fills key buffer `number` with the values for the leading index fields.
  void LoadKeyBuffer(int number, const std::vector<db::Variant>& values);
  // Searches the current key buffer; moves there when found.
  bool GoToKeyBuffer();
  // The field of the i-th index field (0-based).
  db::TField* tcGetIndexField(int index);
  // Sends the range being built (buffers 1 and 2) unless it is already the cursor's; then First.
  void ApplyKeyRange();
  void ClearKeyRange();
  bool SendRangeToCursor();
  bool ResetServerRange(bool tolerant);

  // ----- Filters
  void ActivateFilters();
  void DeactivateFilters();
  void DropFilters();
  void DoServerFilterTimeout(bool& cancel);

  // ----- Master/detail
  void ApplyMasterRange();

 private:
  friend class TzeBlobStream;

  // ----- Indexes (table_indexes.cpp)
  void ReadIndexInfo();
  void ClearIndexInfo();
  void SwitchToStartIndex();
  std::string ResolveIndexName(const std::string& text, bool byName);
  void ChangeIndex(const std::string& value, bool byName);
  void SwitchCursorIndex(const std::string& name);
  void DescToIndexDef(const IDXDesc& desc);

  // ----- Key buffers (table_keys.cpp)
  static constexpr int kLookupKey = 0;
  static constexpr int kRangeStart = 1;
  static constexpr int kRangeEnd = 2;
  static constexpr int kAppliedStart = 3;
  static constexpr int kAppliedEnd = 4;
  static constexpr int kSavedKey = 5;
  void CreateKeyBuffers();
  void DisposeKeyBuffers();
  int32_t BlankKeyBuffer(uint8_t* buffer);
  uint8_t* KeyBuffer(int number) const { return keyBuffers_[static_cast<size_t>(number)].get(); }
  // Enters the set-key edit of a key buffer: it becomes current, its old content is saved in
  // buffer 5 and it is blanked.
  void BeginKeyEdit(int number);
  // The current key's information: its field count, inclusive, and whether it holds values.
  void SetKeyInfo(uint32_t fieldCount, bool modified);
  void EndKeyEdit(bool commit);

  // ----- Filters (table_filters.cpp)
  void ChangeFilter(const std::string& text, db::TFilterOptions options, TzeWord32 timeout,
                    TzeFilterEvaluationType evaluation);
  void AddExpressionFilter(const std::string& text, db::TFilterOptions options);
  void AddCallbackFilter();
  void SendServerFilter(const std::string& text, db::TFilterOptions options, TzeWord32 timeout);
  void ClearServerFilter();
  void OpenFilters();
  void CloseFilters();
  static int16_t FilterRecordCallback(uintptr_t clientData, const uint8_t* record,
                                      int32_t recordNumber);

  // ----- Master/detail (table_master_detail.cpp)
  void HandleMasterChange();
  void HandleMasterDisable();
  void LoadMasterRange();
  // The master's values into the leading index fields, in the buffer of the current state.
  void CopyMasterValues();

  // ----- Locate (table_locate.cpp)
  bool FindByKeyFields(const std::string& keyFields, const db::Variant& keyValues,
                       db::TLocateOptions options, bool synchronise);
  bool FieldsMatchIndex(const std::vector<db::TField*>& fields, bool caseInsensitive) const;
  TttBaseTable* GetKeyFieldsCursor(const std::string& fieldNames, bool caseInsensitive);
  void DropKeyFieldsCursor();
  TttFilterListItem* BuildKeyFieldsFilter(const std::vector<db::TField*>& fields,
                                          const db::Variant& values, db::TLocateOptions options);

  // ----- BLOB streams (blob_stream.cpp)
  void InvalidateBlobStreams();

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

  // Index selection and the current index.
  bool indexByName_ = false;
  std::string indexName_;
  std::string indexFieldNames_;
  std::vector<uint16_t> indexFields_;  // 1-based field numbers, in key order
  int keyLength_ = 0;
  bool indexCaseInsensitive_ = false;
  // Key buffers, from the open to the close.
  std::array<std::unique_ptr<uint8_t[]>, 6> keyBuffers_;
  int keyBufferSize_ = 0;
  uint8_t* currentKey_ = nullptr;

  // Filters.
  TzeFilterEvaluationType filterEval_ = zeeServer;
  TzeWord32 filterTimeout_ = 100;
  bool filterResync_ = true;
  TttFilterListItem* expressionFilter_ = nullptr;  // owned by the cursor
  TttFilterListItem* callbackFilter_ = nullptr;    // owned by the cursor
  uint8_t* filterRecord_ = nullptr;  // the record a filter callback or a locate looks at

  // The link to the master; its notifications are connected when a source is set.
  db::TMasterDataLink masterLink_{this};

  // A clone of the cursor on an index that fits a locate's fields, and what it was made for.
  TttBaseTable* lookupCursor_ = nullptr;  // freed by the client engine's CloseCursor
  std::string lookupFieldNames_;
  bool lookupCaseInsensitive_ = false;
  bool lookupCached_ = false;

  std::vector<TzeBlobStream*> blobStreams_;  // live streams on this table's buffers
};

}  // namespace ze
