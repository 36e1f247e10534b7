// TZEClientDatabase: the database handle of one database opened on the ZovadEzare server. It keeps
// the server's database id and the session's comms engine and turns the database operations into
// requests: transactions; create, delete, rename and empty tables; delete indexes; fetch a table's
// data dictionary; open tables and the list cursors.
//
// Requests (message id; body, offsets in bytes; reply). Names are short strings of 31 characters
// (a length byte and the characters, 32 bytes); where marked "file name" they are first reduced to
// the name without directory and extension.
//   0x400 begin transaction  0 database id; 4 transaction flag (1); 5 bytes     4: transaction id
//   0x401 end transaction    0 transaction id; 4 commit (1) or roll back (0); 5  none
//   0x513 get dictionary     0 database id; 4 table (file name); 36 bytes       dictionary stream
//   0x514 create table       0 database id; 4 overwrite (1); 5 table (file      none
//                            name); 37 the dictionary's stream form; a stream
//   0x515 delete table       0 database id; 4 table; 36 bytes                   none
//   0x516 rename table       0 database id; 4 old name; 36 new name; 68 bytes   none
//   0x518 empty table        0 database id; 4 server cursor id or 0; 8 table    none
//                            (file name, or empty); 40 bytes
//   0x519 add index          0 database id; 4 server cursor id; 8 table         4: build key
//                            (empty); 40 index descriptor (179); 219 bytes
//   0x51A delete index       0 database id; 4 server cursor id or 0; 8 table;   none
//                            40 index name; 72 index id (4); 76 bytes
//   0x303 build status       0 build key (4)                                    33: status (32),
//                                                                               known flag (1)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel/stream.h"
#include "zeclient/base/data_dictionary.h"
#include "zeclient/engine/base_database.h"

namespace ze {

class TzeClientCommsEngine;
class TZEClientDatabase;

inline constexpr uint32_t kMsgBeginTransaction = 0x400;
inline constexpr uint32_t kMsgEndTransaction = 0x401;
inline constexpr uint32_t kMsgGetDictionary = 0x513;
inline constexpr uint32_t kMsgCreateTable = 0x514;
inline constexpr uint32_t kMsgDeleteTable = 0x515;
inline constexpr uint32_t kMsgRenameTable = 0x516;
inline constexpr uint32_t kMsgEmptyTable = 0x518;
inline constexpr uint32_t kMsgAddIndex = 0x519;
inline constexpr uint32_t kMsgDeleteIndex = 0x51A;
inline constexpr uint32_t kMsgBuildStatus = 0x303;

inline constexpr size_t kGetDictionaryRequestSize = 36;
inline constexpr size_t kDeleteTableRequestSize = 36;
inline constexpr size_t kRenameTableRequestSize = 68;
inline constexpr size_t kEmptyTableRequestSize = 40;
inline constexpr size_t kAddIndexRequestSize = 219;
inline constexpr size_t kDeleteIndexRequestSize = 76;
inline constexpr size_t kTransactionRequestSize = 5;
inline constexpr size_t kBuildStatusSize = 32;
inline constexpr size_t kBuildStatusReplySize = 33;
// The build status byte that tells the build is over.
inline constexpr size_t kBuildFinishedOffset = 28;
// The build key of a build that is over already.
inline constexpr uint32_t kBuildOver = 0xFFFFFFFF;
// A database or transaction the server has not (or no longer) given an id.
inline constexpr int32_t kNoServerId = -1;
// BDE end type that rolls a transaction back.
inline constexpr uint32_t kEndTranRollback = 2;

// What a database asks of a cursor on one of the server's tables (the client table): its server
// cursor id, its copy of the table's dictionary, and its road to the server.
class TzeServerCursor {
 public:
  virtual ~TzeServerCursor() = default;
  virtual int32_t ServerCursorId() const = 0;
  virtual TzeDataDictionary& Dictionary() = 0;
  // The comms engine's Request; without one 0x2C07.
  virtual TzeResult SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                                bool requestIsStream, void* reply, uint32_t replySize,
                                bool replyIsStream) = 0;
  // The number of the comms engine's connection the cursor was opened on; 0: none in particular.
  virtual uint32_t Connection() const { return 0; }
};

// How a client database makes its cursors. Each maker creates the cursor on the database (its
// owner) in the database's cursors collection and hands it back unopened; the database opens it.
// A maker that is not there leaves the operation "not supported".
struct TzeOpenTableArgs {
  std::string tableName;
  std::string indexName;
  uint16_t indexId = 0;
  uint32_t openMode = 0;
  uint32_t shareMode = 0;
  uint32_t translateMode = 0;
};
struct TzeDatabaseCursorMakers {
  // A cursor on a server table (which is also a TzeServerCursor).
  std::function<TttBaseTable*(TZEClientDatabase&, const TzeOpenTableArgs&)> table;
  std::function<TttBaseTable*(TZEClientDatabase&, bool extended, bool system,
                              std::string_view wildcard)>
      tableList;
  std::function<TttBaseTable*(TZEClientDatabase&, std::string_view tableName,
                              bool physicalTypes)>
      fieldList;
  std::function<TttBaseTable*(TZEClientDatabase&, std::string_view tableName)> indexList;
  std::function<TttBaseTable*(TZEClientDatabase&, std::string_view tableName)> vchkList;
};
// The makers in force (process-wide; set them before the first database opens).
TzeDatabaseCursorMakers& DatabaseCursorMakers();

class TZEClientDatabase : public TttBaseDatabase {
 public:
  // As TttBaseDatabase; a "ZEPATH" option (case-insensitive) replaces the description's path
  // first (at most 260 characters), so it is the path the database is opened by.
  TZEClientDatabase(TttBapiListItem* session, TzeClientCommsEngine* commsEngine,
                    std::span<const uint8_t> optionValues, std::span<const uint8_t> optionDescs,
                    uint16_t optionCount, const char* password, uint32_t openMode,
                    uint32_t shareMode, const uint8_t* description, TttCollection* databases);

  int32_t ServerDatabaseId() const { return serverDatabaseId_; }
  void SetServerDatabaseId(int32_t id) { serverDatabaseId_ = id; }
  int32_t TransactionId() const { return transactionId_; }
  TzeClientCommsEngine* CommsEngine() const { return commsEngine_; }
  // The number of the comms engine's connection the database was opened on (the one the engine
  // held when the database was made); 0: none in particular.
  uint32_t Connection() const { return connection_; }
  // What the database's requests meet now: 0 while its connection is there; once it has gone,
  // 0x2C0C (TzeClientCommsEngine::ConnectionAnswer).
  TzeResult ConnectionAnswer() const;

  // The comms engine's Request, on the database's connection alone; its result is not stored. No
  // comms engine: 0x2C07.
  TzeResult SendRequest(uint32_t msgId, const void* request, uint32_t requestLength,
                        bool requestIsStream, void* reply, uint32_t replySize,
                        bool replyIsStream);
  // The table's dictionary in its stream form into `stream`: from an open cursor of the table
  // that has it (unless forced), else from the server (the stream rewound first).
  TzeResult GetDictionary(std::string_view tableName, rtl::TStream& stream, bool force);

  // ----- Operations that go to the server
  TzeResult BeginTran(uint32_t isolationLevel, void*& transaction) override;
  // Builds the dictionary from the descriptor and sends it (ClientDatabaseCreateTable). A
  // dictionary that cannot be built raises; the result then stays 0x2501.
  TzeResult CreateTable(bool overwrite, const CRTblDesc& description) override;
  TzeResult DeleteIndex(TttBaseTable* cursor, const char* tableName, const char* driverType,
                        const char* indexName, const char* indexTagName,
                        uint16_t indexId) override;
  TzeResult DeleteTable(const char* tableName, const char* driverType) override;
  TzeResult EmptyTable(TttBaseTable* cursor, const char* tableName,
                       const char* driverType) override;
  // Also ends the transaction, answering the loss, when its connection has gone.
  TzeResult EndTran(void* transaction, uint32_t endType) override;
  TzeResult OpenFieldList(const char* tableName, const char* driverType, bool physicalTypes,
                          TttBaseTable*& cursor) override;
  TzeResult OpenIndexList(const char* tableName, const char* driverType,
                          TttBaseTable*& cursor) override;
  // A cursor that fails to open (or raises while opening) is freed: the handle is none.
  TzeResult OpenTable(const char* tableName, const char* driverType, const char* indexName,
                      const char* indexTagName, uint16_t indexId, uint32_t openMode,
                      uint32_t shareMode, uint32_t translateMode, bool unidirectional,
                      const uint8_t* optionParameters, TttBaseTable*& cursor) override;
  TzeResult OpenTableList(bool extended, bool system, const char* wildcard,
                          TttBaseTable*& cursor) override;
  TzeResult OpenVchkList(const char* tableName, const char* driverType,
                         TttBaseTable*& cursor) override;
  TzeResult RenameTable(const char* oldName, const char* driverType,
                        const char* newName) override;
  // No path: 0x2706.
  TzeResult SetDirectory(const char* path) override;

 private:
  // Opens a cursor a maker made; hands it back open, or frees it.
  TzeResult OpenMadeCursor(TttBaseTable* made, TttBaseTable*& cursor);
  // The list cursors: made by their maker (none: not supported) and opened.
  template <typename Maker, typename... Args>
  TzeResult OpenListWith(const Maker& maker, std::string_view operation, TttBaseTable*& cursor,
                         Args&&... args);
  // After a deleted index: the open cursor of the table reads its dictionary again.
  void RefreshDictionary(TttBaseTable* cursor, const char* tableName);
  // A request that names a cursor of the caller's: 0 when the cursor is none, or is on the
  // connection still there; else what its connection meets (its id names nothing on another).
  TzeResult CursorConnectionAnswer(TttBaseTable* cursor) const;

  int32_t serverDatabaseId_ = kNoServerId;
  int32_t transactionId_ = kNoServerId;
  uint8_t transactionFlag_ = 0;
  TzeClientCommsEngine* commsEngine_;
  uint32_t connection_;
};

// Creates the table from a dictionary on the database (request 0x514). No database: 0x2706; a
// handle that is not a client database raises EzeClientException 776. An invalid dictionary
// raises its own exception.
TzeResult ClientDatabaseCreateTable(TttBapiListItem* database, bool overwrite,
                                    std::string_view tableName, TzeDataDictionary& dictionary);
// Starts building an index on an open server cursor (request 0x519): the build key comes back.
// A cursor that is not a server cursor: 0x2706.
TzeResult ClientTableAddIndex(TttBaseTable* cursor, const TzeIndexDescriptor& index,
                              uint32_t& buildKey);
// How far the build of that key has come. Key 0xFFFFFFFF: over already, nothing is asked. No
// session: 0x2706; a handle that is not a client session raises EzeClientException 776; a key
// the server does not know: 0x2208. status: kBuildStatusSize bytes, as the server sends them.
TzeResult ClientSessionGetBuildStatus(TttBapiListItem* session, uint32_t buildKey,
                                      bool& finished, uint8_t* status);

}  // namespace ze
