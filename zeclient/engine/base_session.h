// TttBaseSession: the session handle of the BDE-style call interface. One object per client
// session, made by the client engine and owned by the engine's session collection. It holds the
// session's open databases, configuration records and list cursors, its formats and directories,
// and gives each session-level BDE operation an operation of its own.
//
// The base answers what needs no server (formats, configuration records, descriptions, database
// name resolution, the network user name); the rest answers "not supported" (0x3001 after the box
// naming "TttBaseSession.<operation>", or quietly where marked). TzeClientSession carries out the
// operations that go to the server.
//
// Result convention (bapi_list_item.h): each operation stores its 16-bit result and returns it,
// unless marked otherwise. Fixed-size BDE records (bde_records.h) are passed as spans; a span too
// short for its record is taken as a missing buffer. Names and paths that the BDE lets be absent
// are `const char*` (nullptr for none).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zeclient/engine/bapi_list_item.h"
#include "zeclient/engine/bde_records.h"

namespace ze {

class TttBaseDatabase;
class TttBaseTable;

// The two numeric session properties the session only keeps, and the current directory.
inline constexpr uint32_t kSessionPropCurrentDir = 0x20002;
inline constexpr uint32_t kSessionPropValue1 = 0x20003;
inline constexpr uint32_t kSessionPropValue2 = 0x2000C;


class TttBaseSession : public TttBapiListItem {
 public:
  // engine: the owner; networkDirectory is also the first private directory; sessionName may be
  // none. The session registers in `sessions`.
  TttBaseSession(TttBapiListItem* engine, const char* networkDirectory, const char* sessionName,
                 TttCollection* sessions);
  ~TttBaseSession() override;

  TttCollection& Databases() { return databases_; }
  TttCollection& CfgRecords() { return cfgRecords_; }
  TttCollection& ListCursors() { return listCursors_; }
  const std::string& SessionName() const { return sessionName_; }
  const std::string& NetworkDirectory() const { return networkDirectory_; }
  const std::string& PrivateDirectory() const { return privateDirectory_; }
  int16_t LockWait() const { return lockWait_; }

  // ----- Properties
  // 0x20002: the current directory, cut to fit the buffer with its #0, length = its length + 1;
  // 0x20003 and 0x2000C: the kept 4-byte value.
  TzeResult GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                    uint16_t& length) override;
  TzeResult SetProp(uint32_t propertyId, uintptr_t value) override;

  // ----- The BDE-style session operations
  virtual TzeResult AddAlias(uintptr_t config, const char* aliasName, const char* driverType,
                             const char* parameters, bool persistent);
  virtual TzeResult AddPassword(const char* password);
  // Without a language driver: copies the source into the destination, whose room is `length`
  // bytes, the #0 included; dataLoss is not written.
  virtual TzeResult AnsiToNative(void* languageDriver, char* destination, const char* source,
                                 uint32_t length, bool& dataLoss);
  virtual TzeResult CfgAddRecord(uintptr_t config, const char* path, uint16_t fieldCount,
                                 const uint8_t* fieldDescs, const uint8_t* data);
  virtual TzeResult CfgBuildPath(uintptr_t config, const char* category, const char* group,
                                 const char* section, char* path);
  virtual TzeResult CfgDropRecord(uintptr_t config, const char* path);
  virtual TzeResult CfgGetHelp(uintptr_t config, const char* path, char* help);
  virtual TzeResult CfgGetNextNode(uintptr_t config, char* node);
  // The record's field count; when nonzero, its descriptors and data into the buffers given.
  virtual TzeResult CfgGetRecord(uintptr_t config, const char* path, uint16_t& fieldCount,
                                 uint8_t* fieldDescs, uint8_t* data);
  virtual TzeResult CfgMerge(uintptr_t config, uintptr_t other);
  virtual TzeResult CfgModifyRecord(uintptr_t config, const char* path, uint16_t fieldCount,
                                    const uint8_t* fieldDescs, const uint8_t* data);
  virtual TzeResult CfgPosition(uintptr_t config, const char* node);
  virtual TzeResult CfgSave(uintptr_t config, const char* file, bool persistent);
  virtual TzeResult CfgTranslate(uintptr_t config, const char* path, uint16_t field, char* text);
  virtual TzeResult CheckRefresh();
  virtual TzeResult CloseConfigFile(uintptr_t& config);
  // Frees the database and clears the handle.
  virtual TzeResult CloseDatabase(TttBaseDatabase*& database);
  virtual TzeResult CloseFieldXlt(uintptr_t translation);
  virtual TzeResult DeleteAlias(uintptr_t config, const char* aliasName);
  virtual TzeResult DropPassword(const char* password);
  virtual TzeResult GetCallBack(TttBaseTable* cursor, uint32_t callbackType,
                                uintptr_t& clientData);
  virtual TzeResult GetClientInfo(std::span<uint8_t> info);
  virtual TzeResult GetDatabaseDesc(const char* name, std::span<uint8_t> description);
  virtual TzeResult GetDateFormat(std::span<uint8_t> format);
  virtual TzeResult GetDriverDesc(const char* driverType, std::span<uint8_t> description);
  virtual TzeResult GetErrorContext(int16_t context, char* text);
  // Not a stored result: entry 1 answers the thread's last result, others 0. nativeError and
  // context (when given) are cleared.
  virtual TzeResult GetErrorEntry(uint16_t entry, uint32_t* nativeError, char* context);
  virtual TzeResult GetErrorInfo(bool full, uint8_t* info);
  // buffer: kBdeErrorTextSize bytes.
  virtual TzeResult GetErrorString(TzeResult code, char* buffer);
  virtual TzeResult GetFieldTypeDesc(const char* driverType, const char* tableType,
                                     const char* fieldType, uint8_t* description);
  virtual TzeResult GetIndexTypeDesc(const char* driverType, const char* indexType,
                                     uint8_t* description);
  virtual TzeResult GetLdName(const char* driverType, const char* tableType, char* name);
  virtual TzeResult GetLdObj(TttBaseTable* cursor, void*& languageDriver);
  // The logged-in user's name into buffer (bufferSize bytes, the #0 included); an empty name when
  // it cannot be found.
  virtual TzeResult GetNetUserName(char* buffer, size_t bufferSize);
  virtual TzeResult GetNumberFormat(std::span<uint8_t> format);
  virtual TzeResult GetSesInfo(std::span<uint8_t> info);
  virtual TzeResult GetSysConfig(std::span<uint8_t> config);
  virtual TzeResult GetSysInfo(std::span<uint8_t> info);
  virtual TzeResult GetSysVersion(std::span<uint8_t> version);
  virtual TzeResult GetTableTypeDesc(const char* driverType, const char* tableType,
                                     uint8_t* description);
  virtual TzeResult GetTimeFormat(std::span<uint8_t> format);
  virtual TzeResult LoadDriver(const char* driverType);
  virtual TzeResult NativeToAnsi(void* languageDriver, char* destination, const char* source,
                                 uint32_t length, bool& dataLoss);
  virtual TzeResult OpenCfgInfoList(uintptr_t config, uint32_t openMode, uint32_t configMode,
                                    const char* path, TttBaseTable*& cursor);
  virtual TzeResult OpenConfigFile(const char* file, bool create, uintptr_t& config);
  // Resolves the name (database type kept) and opens it through OpenDatabaseInternal; an unknown
  // name goes on with an empty description, for the open to refuse. A name that could not be
  // looked up (the alias list failed) answers that failure and opens nothing.
  // optionDescs: optionCount 62-byte descriptors; optionValues: the block their offsets point in.
  virtual TzeResult OpenDatabase(const char* name, const char* databaseType, uint32_t openMode,
                                 uint32_t shareMode, const char* password, uint16_t optionCount,
                                 std::span<const uint8_t> optionDescs,
                                 std::span<const uint8_t> optionValues,
                                 TttBaseDatabase*& database);
  virtual TzeResult OpenDatabaseList(TttBaseTable*& cursor);
  virtual TzeResult OpenDriverList(TttBaseTable*& cursor);
  virtual TzeResult OpenFieldTypesList(const char* driverType, const char* tableType,
                                       TttBaseTable*& cursor);
  virtual TzeResult OpenFieldXlt(const char* sourceType, const char* sourceDriver,
                                 const char* destinationType, uintptr_t& translation);
  virtual TzeResult OpenIndexTypesList(const char* driverType, TttBaseTable*& cursor);
  virtual TzeResult OpenLdList(TttBaseTable*& cursor);
  virtual TzeResult OpenTableTypesList(const char* driverType, TttBaseTable*& cursor);
  virtual TzeResult OpenUserList(TttBaseTable*& cursor);
  virtual TzeResult RegisterCallBack(TttBaseTable* cursor, uint32_t callbackType,
                                     uintptr_t clientData);
  virtual TzeResult SetDateFormat(std::span<const uint8_t> format);
  virtual TzeResult SetLockRetry(int16_t wait);
  virtual TzeResult SetNumberFormat(std::span<const uint8_t> format);
  virtual TzeResult SetPrivateDir(const char* directory);
  virtual TzeResult SetTimeFormat(std::span<const uint8_t> format);
  virtual TzeResult TranslateField(uintptr_t translation, const uint8_t* source,
                                   uint8_t* destination);
  virtual TzeResult TranslateRecordStructure(const char* sourceType, uint16_t fieldCount,
                                             const uint8_t* sourceDescs, const char* driverType,
                                             const char* languageDriver, uint8_t* descs,
                                             bool createSchema);
  // "DorodUzu" into buffer (bufferSize bytes, the #0 included); no result is stored.
  virtual void GetDriverName(char* buffer, size_t bufferSize);
  // Writes "STANDARD" into the description's type unless keepType; no result is stored.
  virtual void SetDefaultDbType(bool keepType, std::span<uint8_t> description);
  // A path gives the "PATH" description of it without asking anyone; any other name is looked up
  // among the aliases (OpenDatabaseList), without regard to case. 0 when found; 0x271E when the
  // list, read to its end, does not hold it (or the session keeps no list); else the failure that
  // kept the list from being read. The description is zero-filled unless found.
  virtual TzeResult ResolveDatabaseDesc(const char* name, std::span<uint8_t> description,
                                        bool keepType);
  virtual TzeResult OpenDatabaseInternal(std::span<const uint8_t> description, uint32_t openMode,
                                         uint32_t shareMode, const char* password,
                                         uint16_t optionCount,
                                         std::span<const uint8_t> optionDescs,
                                         std::span<const uint8_t> optionValues,
                                         TttBaseDatabase*& database);
  // Sums the open count of the table over every open database: 0x2728 when none has a cursor on
  // it, the failure of a database that answers anything else. handle is only tested for
  // presence.
  virtual TzeResult GetTableOpenCount(const void* handle, const char* tableName,
                                      const char* driverType, uint16_t& count);

 protected:
  // 0x3001 with the box naming "TttBaseSession.<operation>", or without it.
  TzeResult Unsupported(std::string_view operation);
  TzeResult UnsupportedQuiet(std::string_view operation);

 private:
  // The configuration record of that path (case-insensitive), or none.
  class TttBaseCfgRecord* FindCfgRecord(const char* path) const;
  // The session number: its place in the engine's collection (0 without one).
  uint16_t SessionCount() const;
  TzeResult OpenEmptyList(std::string_view name, TttBaseTable*& cursor);

  uint32_t property1_ = 0;
  uint32_t property2_ = 0;
  TttCollection databases_;
  std::array<uint8_t, kDateFormatSize> dateFormat_{};
  int16_t lockWait_ = 0;
  std::string sessionName_;
  std::string networkDirectory_;
  std::array<uint8_t, kNumberFormatSize> numberFormat_{};
  std::string privateDirectory_;
  std::array<uint8_t, kTimeFormatSize> timeFormat_{};
  TttCollection cfgRecords_;
  TttCollection listCursors_;
};

}  // namespace ze
