// TttBaseDatabase: the database handle of the BDE-style call interface. A session makes one per
// opened database and keeps it in its databases collection; the database owns the cursors opened
// on it (tables and lists) and frees them with itself.
//
// The base holds the database description, password, transaction state and cursors, answers what
// needs no server (descriptions, directory, open counts, cursor look-up, transaction information)
// and answers the rest "not supported" (0x3001 after the box naming "TttBaseDatabase.<operation>",
// or quietly where marked). TZEClientDatabase carries out the operations that go to the server.
//
// Result convention (bapi_list_item.h): each operation stores its 16-bit result and returns it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zeclient/engine/bapi_list_item.h"
#include "zeclient/engine/bde_records.h"

namespace ze {

class TttBaseTable;

// The BDE create-table descriptor. It carries pointers, so it is a native record only; of it the
// client reads the table name and the three descriptor arrays.
struct CRTblDesc {
  std::string tableName;  // at most 260 characters
  uint16_t fieldCount = 0;
  const uint8_t* fieldDescs = nullptr;  // fieldCount FLDDesc records of 62 bytes
  uint16_t indexCount = 0;
  const uint8_t* indexDescs = nullptr;  // indexCount IDXDesc records of 893 bytes
  uint16_t vchkCount = 0;
  const uint8_t* vchkDescs = nullptr;  // vchkCount VCHKDesc records of 1219 bytes
};

// The database type of descriptions that are not the server's own.
inline constexpr std::string_view kStandardDbType = "STANDARD";
// The driver name, and database type, of the server's own databases.
inline constexpr std::string_view kZeDriverName = "DorodUzu";

// Option descriptors of an open: FLDDesc records whose name names the option and whose offset
// (42) and length (44) place its value in the values block.
inline constexpr size_t kOptionValueOffset = 42;
inline constexpr size_t kOptionValueLength = 44;
// The longest password and database type a database keeps.
inline constexpr size_t kDatabaseNameMax = 31;
// The longest path a description holds.
inline constexpr size_t kDescriptionPathMax = 260;

// The value of the first option of that name (case-insensitive), read as #0-terminated text at
// most `max` characters long and never beyond its declared length or the values block. False when
// no option has the name.
bool FindOptionValue(std::string_view name, uint16_t optionCount,
                     std::span<const uint8_t> optionDescs, std::span<const uint8_t> optionValues,
                     size_t max, std::string& value);

class TttBaseDatabase : public TttBapiListItem {
 public:
  // description: a 357-byte DBDesc, or none (a blank one of type "STANDARD"). The database
  // registers in `databases` (its session's) with the session as owner.
  TttBaseDatabase(TttBapiListItem* session, std::span<const uint8_t> optionValues,
                  uint16_t optionCount, std::span<const uint8_t> optionDescs,
                  const char* password, uint32_t openMode, uint32_t shareMode,
                  const uint8_t* description, TttCollection* databases);
  ~TttBaseDatabase() override;

  TttCollection& Cursors() { return cursors_; }
  uint32_t OpenMode() const { return openMode_; }
  uint32_t ShareMode() const { return shareMode_; }
  uint32_t TransactionState() const { return transactionState_; }

  // ----- Properties
  // Low word 0: the 16-bit value 22; low word 2: the database type, cut to fit the buffer with its
  // #0, length = its length + 1.
  TzeResult GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                    uint16_t& length) override;
  TzeResult SetPropCheck(uint32_t propertyId, bool writing) override;

  // ----- Description and password
  std::string GetDbType() const;
  // The 357-byte description, read and written in place.
  std::span<uint8_t> GetDBDesc() { return description_; }
  std::string GetPhysicalPath() const;
  const std::string& GetPassword() const { return password_; }
  void SetDbType(std::string_view type);
  void SetPassword(std::string_view password);
  // Applies the "USER NAME" option: its value becomes the description's name.
  virtual void ParseOpenParams(uint16_t optionCount, std::span<const uint8_t> optionDescs,
                               std::span<const uint8_t> optionValues);

  // The first open cursor of that table (or, for a path, of that file), case-insensitive, whose
  // file name is known. 0x2702 without cursors or name, 0x2728 when none matches.
  TzeResult FindCursor(std::string_view name, TttBaseTable*& cursor);

  // ----- The BDE-style database operations
  virtual TzeResult AcqPersistTableLock(const char* tableName, const char* driverType);
  virtual TzeResult AddIndex(TttBaseTable* cursor, const char* tableName, const char* driverType,
                             std::span<const uint8_t> indexDesc, const char* keyViolationTable);
  // transaction: set to the transaction's handle.
  virtual TzeResult BeginTran(uint32_t isolationLevel, void*& transaction);
  virtual TzeResult CopyTable(bool overwrite, const char* sourceTable, const char* driverType,
                              const char* destinationTable);
  virtual TzeResult CreateInMemTable(const char* tableName, uint16_t fieldCount,
                                     const uint8_t* fieldDescs, TttBaseTable*& cursor);
  virtual TzeResult CreateTable(bool overwrite, const CRTblDesc& description);
  virtual TzeResult CreateTempTable(const CRTblDesc& description, TttBaseTable*& cursor);
  virtual TzeResult DeleteIndex(TttBaseTable* cursor, const char* tableName,
                                const char* driverType, const char* indexName,
                                const char* indexTagName, uint16_t indexId);
  virtual TzeResult DeleteTable(const char* tableName, const char* driverType);
  virtual TzeResult DoRestructure(uint16_t descriptorCount, const CRTblDesc& description,
                                  const char* saveAs, const char* keyViolationTable,
                                  const char* problemTable, bool analyzeOnly);
  virtual TzeResult EmptyTable(TttBaseTable* cursor, const char* tableName,
                               const char* driverType);
  // endType 2 rolls back; any other commits.
  virtual TzeResult EndTran(void* transaction, uint32_t endType);
  virtual TzeResult FormFullName(const char* tableName, const char* driverType, char* fullName);
  // The name is taken up to its first ';'.
  virtual TzeResult GetCursorForTable(const char* tableName, TttBaseTable*& cursor);
  // The description's path into buffer (bufferSize bytes, the #0 included).
  virtual TzeResult GetDirectory(bool defaultDirectory, char* buffer, size_t bufferSize);
  // The cursors on that table (names compared in their first 31 characters, without regard to
  // case): 0 with a count of 1 or more, else 0x2728.
  virtual TzeResult GetTableOpenCount(const char* tableName, const char* driverType,
                                      uint16_t& count);
  virtual TzeResult GetTranInfo(void* transaction, std::span<uint8_t> info);
  virtual TzeResult OpenFamilyList(const char* tableName, const char* driverType,
                                   TttBaseTable*& cursor);
  virtual TzeResult OpenFieldList(const char* tableName, const char* driverType,
                                  bool physicalTypes, TttBaseTable*& cursor);
  virtual TzeResult OpenFileList(const char* wildcard, TttBaseTable*& cursor);
  virtual TzeResult OpenFunctionList(uint32_t options, TttBaseTable*& cursor);
  virtual TzeResult OpenFunctionArgList(const char* functionName, uint16_t overload,
                                        TttBaseTable*& cursor);
  virtual TzeResult OpenIndexList(const char* tableName, const char* driverType,
                                  TttBaseTable*& cursor);
  virtual TzeResult OpenRintList(const char* tableName, const char* driverType,
                                 TttBaseTable*& cursor);
  virtual TzeResult OpenSecurityList(const char* tableName, const char* driverType,
                                     TttBaseTable*& cursor);
  virtual TzeResult OpenSPList(bool extended, bool system, const char* qualifier,
                               TttBaseTable*& cursor);
  virtual TzeResult OpenSPParamList(const char* procedureName, bool physicalTypes,
                                    uint16_t overload, TttBaseTable*& cursor);
  virtual TzeResult OpenTable(const char* tableName, const char* driverType,
                              const char* indexName, const char* indexTagName, uint16_t indexId,
                              uint32_t openMode, uint32_t shareMode, uint32_t translateMode,
                              bool unidirectional, const uint8_t* optionParameters,
                              TttBaseTable*& cursor);
  virtual TzeResult OpenTableList(bool extended, bool system, const char* wildcard,
                                  TttBaseTable*& cursor);
  virtual TzeResult OpenVchkList(const char* tableName, const char* driverType,
                                 TttBaseTable*& cursor);
  virtual TzeResult PackTable(TttBaseTable* cursor, const char* tableName, const char* driverType,
                              bool regenerateIndexes);
  virtual TzeResult QAlloc(uint32_t language, uintptr_t& statement);
  virtual TzeResult QExecDirect(uint32_t language, const char* query, TttBaseTable*& cursor);
  virtual TzeResult QExecProcDirect(const char* procedureName, uint16_t parameterCount,
                                    const uint8_t* parameterDescs, const uint8_t* record,
                                    TttBaseTable*& cursor);
  virtual TzeResult QPrepareExt(uint32_t language, const char* query, uint16_t properties,
                                uintptr_t& statement);
  virtual TzeResult QPrepareProc(const char* procedureName, uint16_t parameterCount,
                                 const uint8_t* parameterDescs, const uint8_t* record,
                                 uintptr_t& statement);
  virtual TzeResult RegenIndex(TttBaseTable* cursor, const char* tableName,
                               const char* driverType, const char* indexName,
                               const char* indexTagName, uint16_t indexId);
  virtual TzeResult RelPersistTableLock(const char* tableName, const char* driverType);
  virtual TzeResult RenameTable(const char* oldName, const char* driverType, const char* newName);
  // The path (at most 260 characters) becomes the description's.
  virtual TzeResult SetDirectory(const char* path);
  virtual TzeResult SortTable(const char* tableName, const char* driverType, TttBaseTable* cursor,
                              const char* sortedName, TttBaseTable*& sortedCursor);

 protected:
  void SetTransactionState(uint32_t state) { transactionState_ = state; }
  // 0x3001 with the box naming "TttBaseDatabase.<operation>", or without it.
  TzeResult Unsupported(std::string_view operation);
  TzeResult UnsupportedQuiet(std::string_view operation);

 private:
  // AddIndex, DeleteIndex and EmptyTable: the caller's cursor, or one opened on the table for the
  // operation and freed after it.
  template <typename Operation>
  TzeResult OnTableCursor(TttBaseTable* cursor, const char* tableName, uint16_t indexId,
                          const char* indexName, Operation operation);

  uint32_t transactionState_ = 0;
  uint32_t isolationLevel_ = 0;
  std::array<uint8_t, kDbDescSize> description_{};
  uint32_t shareMode_;
  uint32_t openMode_;
  std::string password_;
  TttCollection cursors_;
};

}  // namespace ze
