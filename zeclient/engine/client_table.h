// TZEClientTable: the cursor on a ZovadEzare server table. Every cursor operation becomes a request
// to the server through the client comms engine; the table's data dictionary, kept from the open,
// answers layout, field, index and validity questions on the client, and field values are turned
// between the stored and the BDE forms here. Every record a conversion writes passes through it.
//
// Requests (message id; body, offsets in bytes; reply). Integers little-endian; names are short
// strings of 31 characters (a length byte and the characters, 32 bytes); flags are one byte, 0
// or 1. Every body but 0x500 and 0x70B starts with the server cursor id (4). The lock byte: none
// 0, read lock 1, write lock 2 (MapLockType).
//   0x500 open cursor      0 database id; 4 table (file name only); 36 index name;    stream:
//   cursor
//                          68 index id (4); 72 read-write; 73 shared; 74 bytes         id,
//                          dictionary,
//                                                                                      index id
//   0x510 lock table       4 lock byte; 5                                             none
//   0x511 unlock table     4 all locks; 5 lock byte; 6                                none
//   0x512 table locked?    4 lock byte; 5                                             1 byte
//   0x517 record count     4                                                          4: count
//   0x600 create BLOB      4                                                          4: BLOB
//   number 0x602 read BLOB        4 BLOB; 8 offset; 12 length asked; 16                      4:
//   bytes n,
//                                                                                      then n bytes
//   0x603 BLOB size        4 BLOB; 8                                                  4: size
//   0x604 truncate BLOB    4 BLOB; 8 new length; 12                                   none
//   0x605 write BLOB       4 BLOB; 8 offset; 12 length n; 16 the n bytes              none
//   0x608 free BLOB        4 BLOB; 8 read-only; 9                                     none
//   0x700 to begin, 0x701 to end, 0x702 close, 0x708 reset range: the cursor id only  none
//   0x703 get bookmark     4 bookmark size; 8                                         the bookmark
//   0x704 to bookmark      4 size b; 8 bookmark (b)                                   none
//   0x705 to key           4 search; 5 direct key; 6 field count (4); 10 partial      none
//                          length (4); 14 length k (4); 18 key or record (k)
//   0x706 switch index     4 index name; 36 index id (4); 40 stay on record; 41       none
//   0x707 set range        4 key itself; 5/18 field counts (4); 9/22 partial          none
//                          lengths (4); 13/26 key lengths (4); 17/30 inclusive;
//                          31 start key, then end key
//   0x709 compare marks    4 size b; 8 first (b); 8+b second (b)                      4: signed
//   0x70A clone            4 read-write; 5                                            4: cursor id
//   0x70B to cursor        0 source cursor id; 4 this cursor id; 8                    none
//   0x70C server filter    4 time-out (4); 8 filter tree (its total size)             none
//   0x800 fetch current    4 record size; 8 bookmark size; 12 lock byte; 13           the record
//   0x801 fetch next, 0x802 fetch prior: as 0x800, sizes 0 when only moving           the record
//   0x803 unlock record    4 all locks; 5                                             none
//   0x804 delete           4 record size or 0; 8                                      the record
//   0x805 insert           4 record size r; 8 bookmark size; 12 lock byte; 13 record  none
//   0x806 modify           4 record size r; 8 bookmark size; 12 release lock; 13      none
//                          record
//   0x807 extract key      4 key length; 8 use current record; 9 record image         the key
//   0x808 record for key   4 direct key; 5 field count; 9 partial length; 13 record   the record
//                          size; 17 key length k; 21 bookmark size; 25 key (k)
//
// Sizes: a record buffer is the dictionary's record length (the fields and their null bitmap;
// GetRecordSize, and the record buffer size of the cursor properties), in every translate mode;
// a bookmark is the current index's key length + 20 bytes. Replies are taken into zeroed blocks,
// so a reply shorter than its layout never leaves stale bytes behind to be read as an id or a
// count.
//
// Results: each operation stores its result as the cursor's last result and returns it (a few, as
// marked, only return it); no operation raises. 0x2501 is preset where a request block is made.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "zeclient/base/data_dictionary.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/range_stack.h"

namespace ze {

class TzeClientCommsEngine;

inline constexpr uint32_t kMsgOpenCursor = 0x500;
inline constexpr uint32_t kMsgAcqTableLock = 0x510;
inline constexpr uint32_t kMsgRelTableLock = 0x511;
inline constexpr uint32_t kMsgIsTableLocked = 0x512;
inline constexpr uint32_t kMsgRecordCount = 0x517;
inline constexpr uint32_t kMsgCreateBlob = 0x600;
inline constexpr uint32_t kMsgGetBlob = 0x602;
inline constexpr uint32_t kMsgGetBlobSize = 0x603;
inline constexpr uint32_t kMsgTruncateBlob = 0x604;
inline constexpr uint32_t kMsgPutBlob = 0x605;
inline constexpr uint32_t kMsgFreeBlob = 0x608;
inline constexpr uint32_t kMsgSetToBegin = 0x700;
inline constexpr uint32_t kMsgSetToEnd = 0x701;
inline constexpr uint32_t kMsgCloseCursor = 0x702;
inline constexpr uint32_t kMsgGetBookMark = 0x703;
inline constexpr uint32_t kMsgSetToBookmark = 0x704;
inline constexpr uint32_t kMsgSetToKey = 0x705;
inline constexpr uint32_t kMsgSwitchToIndex = 0x706;
inline constexpr uint32_t kMsgSetRange = 0x707;
inline constexpr uint32_t kMsgResetRange = 0x708;
inline constexpr uint32_t kMsgCompareBookMarks = 0x709;
inline constexpr uint32_t kMsgCloneCursor = 0x70A;
inline constexpr uint32_t kMsgSetToCursor = 0x70B;
inline constexpr uint32_t kMsgServerFilter = 0x70C;
inline constexpr uint32_t kMsgFetchCurrent = 0x800;
inline constexpr uint32_t kMsgFetchNext = 0x801;
inline constexpr uint32_t kMsgFetchPrior = 0x802;
inline constexpr uint32_t kMsgRelRecordLock = 0x803;
inline constexpr uint32_t kMsgDeleteRecord = 0x804;
inline constexpr uint32_t kMsgInsertRecord = 0x805;
inline constexpr uint32_t kMsgModifyRecord = 0x806;
inline constexpr uint32_t kMsgExtractKey = 0x807;
inline constexpr uint32_t kMsgGetRecordForKey = 0x808;

inline constexpr size_t kOpenCursorRequestSize = 74;
inline constexpr size_t kFetchRequestSize = 13;
inline constexpr size_t kRecordRequestHead = 13;  // insert and modify, before the record
inline constexpr size_t kSetToKeyRequestHead = 18;
inline constexpr size_t kSetRangeRequestHead = 31;
inline constexpr size_t kRecordForKeyRequestHead = 25;
inline constexpr size_t kPutBlobRequestHead = 16;
inline constexpr size_t kExtractKeyRequestHead = 9;
// Results of the cursor's own checks.
inline constexpr TzeResult kResultInvalidKeyFields = 0x2737;    // "Invalid number of key fields."
inline constexpr TzeResult kResultInvalidFilter = 0x2743;       // "Invalid filter."
inline constexpr TzeResult kResultInvalidBlobRequest = 0x274C;  // "Invalid BLOB request."
// A bookmark is the current index's key and this much more.
inline constexpr uint32_t kBookmarkExtra = 20;
// The empty filter tree that clears a server filter: version 2, total size 10, all else 0.
inline constexpr uint16_t kEmptyFilterTreeVersion = 2;

class TZEClientTable : public TttBaseTable, public TzeServerCursor {
 public:
  // Asked whether a walk the server keeps interrupting (0x3C54) should stop: set abort.
  using AbortEvent = std::function<void(bool& abort)>;

  // database: the owner (a TZEClientDatabase, whose server id the open sends); cursors: its
  // cursors collection. No cursor is open on the server until OpenCursor.
  TZEClientTable(TttBapiListItem* database, TzeClientCommsEngine* commsEngine,
                 uint32_t translateMode, uint32_t shareMode, uint32_t openMode, uint16_t indexId,
                 std::string_view indexName, std::string_view tableName, TttCollection* cursors);
  // Closes the server cursor when one is open.
  ~TZEClientTable() override;

  // ----- TzeServerCursor
  int32_t ServerCursorId() const override { return cursorId_; }
  TzeDataDictionary& Dictionary() override { return dictionary_; }
  // The comms engine's Request, on the cursor's connection alone; without a comms engine 0x2C07
  // and nothing is sent.
  TzeResult SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream) override;
  // That of its database (a client database), else the one the engine held when it was made.
  uint32_t Connection() const override { return connection_; }

  TzeClientCommsEngine* CommsEngine() const { return commsEngine_; }
  TzeTableRangeStack& RangeStack() { return ranges_; }
  void SetServerCursorId(int32_t id) { cursorId_ = id; }
  // The BDE open mode the last OpenBlob was given (1 read-only).
  uint32_t BlobOpenMode() const { return blobOpenMode_; }

  AbortEvent OnCheckAbort;
  // False without an abort event; otherwise the event's answer (it starts false).
  virtual bool CheckAbort();

  // ----- Sizes and layout
  uint32_t GetRecordSize() override;
  uint32_t GetBookmarkSize() override;
  void LoadFieldDescs() override;
  int CompareFieldValues(const TFilterOperand& first, const TFilterOperand& second,
                         uint16_t partialLength, bool caseInsensitive) override;
  TzeResult TranslateGet(const TttFieldDescItem& field, const uint8_t* record, uint8_t* value,
                         bool& blank) override;
  // A value the field cannot take (0x2723) leaves the field as it was, null flag and bytes.
  TzeResult TranslatePut(const TttFieldDescItem& field, uint8_t* record,
                         const uint8_t* value) override;

  // ----- Opening and closing
  TzeResult OpenCursor() override;
  // 0x2706 when no server cursor is open. A failed close leaves the cursor open.
  TzeResult CloseCursor() override;
  TzeResult CloneCursor(bool readOnly, TttBaseTable*& cursor) override;
  TzeResult GetCursorProps(std::span<uint8_t> props) override;

  // ----- Moving and fetching (0x3C54 from a server filter is asked again until CheckAbort says
  // stop)
  TzeResult FetchNext(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;
  TzeResult FetchPrior(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;
  TzeResult FetchCurrent(uint32_t lock, uint8_t* record, uint8_t* recordProps) override;
  TzeResult SetToBegin() override;
  TzeResult SetToEnd() override;
  // A source that is not a server cursor: 0x2706. This cursor moves to where the source stands.
  TzeResult SetToCursor(TttBaseTable* source) override;
  TzeResult GetBookMark(uint8_t* bookmark) override;
  // No bookmark: 0x2706.
  TzeResult SetToBookmark(const uint8_t* bookmark) override;
  // A missing bookmark is decided here (first only -1, second only 1, neither 0), unasked.
  TzeResult CompareBookMarks(const uint8_t* first, const uint8_t* second, int16_t& result) override;
  TzeResult GetExactRecordCount(uint32_t& count) override;

  // ----- Changing records
  TzeResult InitRecord(uint8_t* record) override;
  TzeResult InsertRecord(uint32_t lock, const uint8_t* record) override;
  TzeResult ModifyRecord(const uint8_t* record, bool releaseLock) override;
  TzeResult DeleteRecord(uint8_t* record) override;

  // ----- Locks
  TzeResult AcqTableLock(uint32_t lockType) override;
  TzeResult RelTableLock(bool all, uint32_t lockType) override;
  TzeResult IsTableLocked(uint32_t lockType, uint16_t& locks) override;
  TzeResult RelRecordLock(bool all) override;

  // ----- Keys, ranges and indexes
  TzeResult SetToKey(uint32_t searchCondition, bool directKey, uint16_t fieldCount,
                     uint16_t partialLength, const uint8_t* key) override;
  TzeResult SetRange(bool keyItself, uint16_t fieldCount1, uint16_t partialLength1,
                     const uint8_t* key1, bool key1Included, uint16_t fieldCount2,
                     uint16_t partialLength2, const uint8_t* key2, bool key2Included) override;
  // Returns its result without storing it.
  TzeResult ResetRange() override;
  TzeResult GetRecordForKey(bool directKey, uint16_t fieldCount, uint16_t partialLength,
                            const uint8_t* key, uint8_t* record) override;
  TzeResult ExtractKey(const uint8_t* record, uint8_t* key) override;
  TzeResult SwitchToIndex(std::string_view indexName, uint16_t indexId, bool stayOnRecord) override;
  // Builds the index on the server, waits for the build, then reads the dictionary again. More
  // than 16 key fields: 0x2737. Returns its result without storing it.
  TzeResult AddIndex(std::span<const uint8_t> idxDesc) override;
  // 1 and up: index n - 1 of the dictionary; 0: the current index; past the indexes 0x270D.
  TzeResult GetIndexDesc(uint16_t indexNumber, std::span<uint8_t> desc) override;
  TzeResult GetIndexSeqNo(std::string_view indexName, uint16_t indexId,
                          uint16_t& sequenceNumber) override;
  // The n-th (1-based) field that is required or has a validity record; none: 0x2208.
  TzeResult GetVchkDesc(uint16_t sequenceNumber, std::span<uint8_t> desc) override;

  // ----- BLOBs. The field (1-based) must be of a BLOB type (18-24): else 0x274C. Its record
  // bytes hold the BLOB number; a non-null field holding 0 is 0x272E.
  TzeResult OpenBlob(uint8_t* record, uint16_t field, uint32_t openMode) override;
  // Reads at most `length` bytes, and never more than arrived: bytesRead says how many.
  TzeResult GetBlob(uint8_t* record, uint16_t field, uint32_t offset, uint32_t length,
                    uint8_t* destination, uint32_t& bytesRead) override;
  TzeResult GetBlobSize(uint8_t* record, uint16_t field, uint32_t& size) override;
  // A null field gets a new BLOB first, whose number goes into the record.
  TzeResult PutBlob(uint8_t* record, uint16_t field, uint32_t offset, uint32_t length,
                    const uint8_t* source) override;
  TzeResult TruncateBlob(uint8_t* record, uint16_t field, uint32_t length) override;
  // A BLOB the server reports modified (0x3302) is dropped from the record, which is written back.
  TzeResult FreeBlob(uint8_t* record, uint16_t field) override;

 private:
  // One request whose body starts with the cursor id.
  template <size_t N>
  std::array<uint8_t, N> Body() const {
    std::array<uint8_t, N> body{};
    StoreI32(body.data(), cursorId_);
    return body;
  }
  TzeResult Send(uint32_t msgId, std::span<const uint8_t> body, void* reply = nullptr,
                 uint32_t replySize = 0);
  // Insert and modify: the record after its sizes and the lock or release flag.
  TzeResult SendRecord(uint32_t msgId, const uint8_t* record, uint8_t flag);
  // Fetches the current, next or prior record; a move asks again while a server filter times
  // out.
  TzeResult Fetch(uint32_t msgId, uint32_t lock, uint8_t* record, uint8_t* recordProps);
  uint32_t CurrentKeyLength() const;
  // A BLOB field of a record: the error that refuses the field, or 0 with the BLOB number (none
  // for a null field).
  struct BlobField {
    TzeResult result = kResultOk;
    uint32_t number = 0;
    bool isNull = true;
  };
  BlobField BlobOf(const uint8_t* record, uint16_t field);
  // GetRecordForKey with client filters: the records of the key, walked here.
  TzeResult WalkKeyWithFilters(bool directKey, uint16_t fieldCount, uint16_t partialLength,
                               const uint8_t* key, uint8_t* record);
  // Reads the table's dictionary again from the server (after an index was added).
  void ReloadDictionary();

  TzeClientCommsEngine* commsEngine_;
  uint32_t connection_;
  int32_t cursorId_ = kNoServerId;
  TzeDataDictionary dictionary_{TzeDataDictionary::kDefaultBlockSize};
  TzeTableRangeStack ranges_;
  uint32_t blobOpenMode_ = 0;
};

// Sends a filter tree (CANExpr) for the server to filter the cursor's records with, or, with no
// tree, clears the server's filter. timeoutMs bounds one move's search on the server (0 none).
// A cursor that is not a server cursor: 0x2706; a tree shorter than its size word says, or
// shorter than its header: 0x2743.
TzeResult ClientTableSetServerFilter(TttBaseTable* cursor, std::span<const uint8_t> tree,
                                     uint32_t timeoutMs);

}  // namespace ze
