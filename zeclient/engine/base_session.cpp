// TttBaseSession: what a session answers without a server - properties, formats, configuration
// records, descriptions and database-name resolution, the network user name.
#include "zeclient/engine/base_session.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/kernel/files.h"
#include "platform/kernel/text.h"
#include "platform/kernel/user.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/base/small_text.h"
#include "zeclient/engine/base_cfg_record.h"
#include "zeclient/engine/base_database.h"
#include "zeclient/engine/base_table.h"

namespace ze {
namespace {

// The user name is asked for into a buffer of this many characters.
constexpr win::DWORD kNetUserNameBuffer = 256;
// A path name reaches a description as a short string.
constexpr size_t kResolvedPathMax = 255;

// A null text becomes an empty string, so the constructor, GetDriverDesc and SetPrivateDir accept
// null names and directories.
std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// A record buffer given by the caller: none when absent or too short for the record.
bool HasRoom(std::span<const uint8_t> buffer, size_t size) { return buffer.size() >= size; }

}  // namespace

// The private directory starts out as the network directory and stays that way until SetPrivateDir
// replaces it; both are reported by GetSesInfo.
TttBaseSession::TttBaseSession(TttBapiListItem* engine, const char* networkDirectory,
                               const char* sessionName, TttCollection* sessions)
    : TttBapiListItem(engine, sessions),
      sessionName_(TextOf(sessionName)),
      networkDirectory_(TextOf(networkDirectory)),
      privateDirectory_(TextOf(networkDirectory)) {}

// The databases go first: their cursors may still reach the session's server while they close.
TttBaseSession::~TttBaseSession() {
  listCursors_.Clear();
  databases_.Clear();
  cfgRecords_.Clear();
}

// Counts the members of the collection the session sits in, so this includes the session itself;
// outside any collection the count is 0, and a count above 65535 would be cut to 16 bits.
uint16_t TttBaseSession::SessionCount() const {
  return Collection() != nullptr ? static_cast<uint16_t>(Collection()->Count()) : 0;
}

// ----- Properties

TzeResult TttBaseSession::GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                                  uint16_t& length) {
  switch (propertyId) {
    case kSessionPropCurrentDir: {
      const std::string directory = win::GetCurrentDir();
      // The text and its #0 within the buffer: a buffer of n bytes takes n - 1 characters.
      ShortStrToPChar(static_cast<char*>(value), valueSize, directory);
      // The length is the full directory length plus its #0, whatever the buffer took: a
      // 40-character directory in a 16-byte buffer copies 15 characters but reports 41, which lets
      // the caller see that it needs a larger buffer.
      length = static_cast<uint16_t>(std::min<size_t>(directory.size() + 1, UINT16_MAX));
      return Answer(kResultOk);
    }
    case kSessionPropValue1:
    case kSessionPropValue2:
      // Both values are 32 bits, so any buffer under 4 bytes is refused before anything is
      // written.
      if (value == nullptr || valueSize < 4) return Answer(kResultInvalidParameter);
      StoreU32(static_cast<uint8_t*>(value),
               propertyId == kSessionPropValue1 ? property1_ : property2_);
      length = 4;
      return Answer(kResultOk);
    default:
      // Every other property id is answered by the list-item base.
      return TttBapiListItem::GetProp(propertyId, value, valueSize, length);
  }
}

TzeResult TttBaseSession::SetProp(uint32_t propertyId, uintptr_t value) {
  if (propertyId == kSessionPropValue1 || propertyId == kSessionPropValue2) {
    (propertyId == kSessionPropValue1 ? property1_ : property2_) = static_cast<uint32_t>(value);
    return Answer(kResultOk);
  }
  return TttBapiListItem::SetProp(propertyId, value);
}

// ----- Text conversion

namespace {

// The text is the same in both character sets here: a copy that fits the destination's `room`
// bytes, its #0 included.
void CopyText(char* destination, const char* source, uint32_t room) {
  // A null source or destination copies nothing, yet the callers still answer OK.
  if (destination == nullptr || source == nullptr) return;
  // strnlen stops reading the source after `room` bytes, so an unterminated source is never read
  // past that point. With room 5 and the source "ABCDEFG", the text becomes "ABCD" followed by its
  // #0.
  ShortStrToPChar(destination, room, std::string_view(source, strnlen(source, room)));
}

}  // namespace

TzeResult TttBaseSession::AnsiToNative(void* languageDriver, char* destination,
                                       const char* source, uint32_t length, bool&) {
  // Only the case without a language driver is handled; any driver given answers not supported,
  // and the bool out parameter is never written.
  if (languageDriver != nullptr) return Unsupported("AnsiToNative");
  CopyText(destination, source, length);
  return Answer(kResultOk);
}

TzeResult TttBaseSession::NativeToAnsi(void* languageDriver, char* destination,
                                       const char* source, uint32_t length, bool&) {
  if (languageDriver != nullptr) return Unsupported("NativeToAnsi");
  CopyText(destination, source, length);
  return Answer(kResultOk);
}

// ----- Configuration records

TttBaseCfgRecord* TttBaseSession::FindCfgRecord(const char* path) const {
  // The lock is held for the whole scan. Null items are skipped, and the first record whose path
  // matches without regard to case is returned.
  TttCollectionLock lock(cfgRecords_);
  for (int32_t i = 0; i < cfgRecords_.Count(); ++i) {
    auto* record = static_cast<TttBaseCfgRecord*>(cfgRecords_.Items(i));
    if (record != nullptr && rtl::SameText(record->Path(), path)) return record;
  }
  return nullptr;
}

TzeResult TttBaseSession::CfgAddRecord(uintptr_t, const char* path, uint16_t fieldCount,
                                       const uint8_t* fieldDescs, const uint8_t* data) {
  if (path == nullptr) return Answer(kResultInvalidParameter);
  // Adding a path that already has a record changes nothing and still answers OK; only
  // CfgModifyRecord replaces an existing record's fields.
  if (FindCfgRecord(path) == nullptr) {
    // The pointer is not kept here; the record is handed cfgRecords_ and is reached later only
    // through FindCfgRecord.
    new TttBaseCfgRecord(this, &cfgRecords_, path, fieldCount, fieldDescs, data);
  }
  return Answer(kResultOk);
}

TzeResult TttBaseSession::CfgDropRecord(uintptr_t, const char* path) {
  if (path == nullptr) return Answer(kResultInvalidParameter);
  TttBaseCfgRecord* record = FindCfgRecord(path);
  if (record == nullptr) return Answer(kResultRecordNotFound);
  // Deleting the record is the whole removal: nothing in this method takes it out of cfgRecords_
  // itself.
  delete record;
  return Answer(kResultOk);
}

TzeResult TttBaseSession::CfgGetRecord(uintptr_t, const char* path, uint16_t& fieldCount,
                                       uint8_t* fieldDescs, uint8_t* data) {
  // Zeroed first, so every failing path reports no fields.
  fieldCount = 0;
  if (path == nullptr) return Answer(kResultInvalidParameter);
  TttBaseCfgRecord* record = FindCfgRecord(path);
  if (record == nullptr) return Answer(kResultRecordNotFound);
  fieldCount = static_cast<uint16_t>(record->FieldCount());
  if (fieldCount != 0) {
    const auto descs = record->Descriptors();
    // No buffer sizes are passed, so the caller's buffers must already hold the record's full
    // descriptor and value blocks. A null buffer simply skips that block.
    if (fieldDescs != nullptr && !descs.empty()) std::memcpy(fieldDescs, descs.data(), descs.size());
    const auto values = record->Values();
    if (data != nullptr && !values.empty()) std::memcpy(data, values.data(), values.size());
  }
  return Answer(kResultOk);
}

TzeResult TttBaseSession::CfgModifyRecord(uintptr_t, const char* path, uint16_t fieldCount,
                                          const uint8_t* fieldDescs, const uint8_t* data) {
  if (path == nullptr) return Answer(kResultInvalidParameter);
  TttBaseCfgRecord* record = FindCfgRecord(path);
  if (record == nullptr) return Answer(kResultRecordNotFound);
  // The path stays the same; only the field count, descriptors and values are replaced.
  record->SetFields(fieldCount, fieldDescs, data);
  return Answer(kResultOk);
}

// The base session holds nothing that could go stale, so a refresh always succeeds.
TzeResult TttBaseSession::CheckRefresh() { return Answer(kResultOk); }

// ----- Databases

TzeResult TttBaseSession::CloseDatabase(TttBaseDatabase*& database) {
  // A null handle is refused rather than passed to delete, so the caller gets an error result.
  if (database == nullptr) return Answer(kResultInvalidHandle);
  delete database;
  // The caller's variable is nulled so that the freed database cannot be reached through it again.
  database = nullptr;
  return Answer(kResultOk);
}

TzeResult TttBaseSession::GetDatabaseDesc(const char* name, std::span<uint8_t> description) {
  // An empty name cannot be an alias or a path, so it is answered as unknown before the
  // description buffer is even checked.
  if (name == nullptr || *name == '\0') return Answer(kResultUnknownDatabase);
  if (!HasRoom(description, kDbDescSize)) return Answer(kResultInvalidParameter);
  return ResolveDatabaseDesc(name, description, false);
}

TzeResult TttBaseSession::OpenDatabase(const char* name, const char*, uint32_t openMode,
                                       uint32_t shareMode, const char* password,
                                       uint16_t optionCount, std::span<const uint8_t> optionDescs,
                                       std::span<const uint8_t> optionValues,
                                       TttBaseDatabase*& database) {
  // Nulled first, so every failure leaves the caller without a database.
  database = nullptr;
  if (name == nullptr) return Answer(kResultUnknownDatabase);
  std::array<uint8_t, kDbDescSize> description{};
  // An unknown name leaves the description zero-filled; the open itself then answers for it. A
  // name that could not be looked up is that failure: the open would only hide it.
  const TzeResult resolved = ResolveDatabaseDesc(name, description, true);
  // For example, a name that is no alias comes back as kResultUnknownDatabase with a zeroed
  // description and goes on to the open. A failure to read the alias list stops here instead.
  if (resolved != kResultOk && resolved != kResultUnknownDatabase) return Answer(resolved);
  return OpenDatabaseInternal(description, openMode, shareMode, password, optionCount,
                             optionDescs, optionValues, database);
}

void TttBaseSession::SetDefaultDbType(bool keepType, std::span<uint8_t> description) {
  if (!keepType && HasRoom(description, kDbDescSize)) {
    // The type field is 32 bytes at kDbDescTypeOffset and gets "STANDARD" with its #0. Passing
    // true leaves whatever type the alias list supplied.
    PutZText(description, kDbDescTypeOffset, 32, kStandardDbType);
  }
}

TzeResult TttBaseSession::ResolveDatabaseDesc(const char* name, std::span<uint8_t> description,
                                              bool keepType) {
  if (!HasRoom(description, kDbDescSize)) return Answer(kResultInvalidParameter);
  // Cleared first, so any field that the path branch or the list does not fill reads as zero.
  std::fill_n(description.begin(), kDbDescSize, uint8_t{0});
  const std::string_view wanted = name != nullptr ? name : "";
  // A name that looks like a path is taken as the database's location. Its name and text come from
  // the client string kClientPath, and its type is always "STANDARD", whatever keepType says.
  if (HasPathChars(wanted, true)) {
    const std::string path = ClientStrings().GetString(kClientPath);
    DBDesc desc;
    desc.name = path;
    desc.text = path;
    // A path longer than kResolvedPathMax is cut to its first 255 characters.
    desc.physicalPath = std::string(wanted.substr(0, kResolvedPathMax));
    WriteDbDesc(desc, description);
    SetDefaultDbType(false, description);
    return Answer(kResultOk);
  }
  TttBaseTable* list = nullptr;
  TzeResult result = OpenDatabaseList(list);
  // A session that keeps no alias list knows no alias.
  if (result == kResultNotSupported) result = kResultUnknownDatabase;
  // The list is owned only when it opened, and it is then freed on every return, the early match
  // included.
  std::unique_ptr<TttBaseTable> owned(result == kResultOk ? list : nullptr);
  // A successful open that yields no cursor is treated like a session without an alias list.
  if (result == kResultOk && list == nullptr) result = kResultUnknownDatabase;
  while (result == kResultOk) {
    // Each record is read straight into the caller's description, so after a miss the last record
    // read is still there.
    result = list->GetNextRecord(kNoLock, description.data(), nullptr);
    // The alias is the #0-terminated text in the first 32 bytes of the record, compared without
    // regard to case.
    if (result == kResultOk && rtl::SameText(GetZText(description, 0, 32), wanted)) {
      // GetDatabaseDesc passes false, so its caller sees the type "STANDARD"; OpenDatabase passes
      // true and keeps the alias list's own type.
      SetDefaultDbType(keepType, description);
      return Answer(kResultOk);
    }
  }
  // Only a list read to its end says that the name is no alias; a list that could not be read
  // says nothing, and its failure is the answer.
  if (result == kResultEof) result = kResultUnknownDatabase;
  // Clears the last record read, so a failed look-up never leaves a different alias's description
  // behind.
  std::fill_n(description.begin(), kDbDescSize, uint8_t{0});
  return Answer(result);
}

TzeResult TttBaseSession::GetTableOpenCount(const void* handle, const char* tableName,
                                            const char* driverType, uint16_t& count) {
  // Zeroed first, so a null handle reports no open cursors.
  count = 0;
  if (handle == nullptr) return Answer(kResultInvalidHandle);
  // Every database is asked: one without a cursor on the table says nothing of the others.
  TttCollectionLock lock(databases_);
  for (int32_t i = 0; i < databases_.Count(); ++i) {
    auto* database = static_cast<TttBaseDatabase*>(databases_.Items(i));
    uint16_t open = 0;
    const TzeResult result = database->GetTableOpenCount(tableName, driverType, open);
    // Any answer other than OK or no-such-table ends the scan at once and becomes the result.
    if (result != kResultOk && result != kResultNoSuchTable) return Answer(result);
    // The sum is kept in 16 bits. For example, databases with 1 and 2 cursors on the table give 3.
    count = static_cast<uint16_t>(count + open);
  }
  // A total of 0 answers no-such-table even though every database answered without error.
  return Answer(count > 0 ? kResultOk : kResultNoSuchTable);
}

// ----- Cursors the session only hands on

TzeResult TttBaseSession::GetCallBack(TttBaseTable* cursor, uint32_t callbackType,
                                      uintptr_t& clientData) {
  // A null cursor answers not supported without the box, whereas GetLdObj treats a null cursor as
  // a success.
  if (cursor == nullptr) return UnsupportedQuiet("GetCallBack");
  return Answer(cursor->GetCallBack(callbackType, clientData));
}

TzeResult TttBaseSession::RegisterCallBack(TttBaseTable* cursor, uint32_t callbackType,
                                           uintptr_t clientData) {
  if (cursor == nullptr) return UnsupportedQuiet("RegisterCallBack");
  return Answer(cursor->RegisterCallBack(callbackType, clientData));
}

TzeResult TttBaseSession::GetLdObj(TttBaseTable* cursor, void*& languageDriver) {
  // Without a cursor there is no language driver, so the caller gets null and OK.
  if (cursor != nullptr) return Answer(cursor->GetLdObj(languageDriver));
  languageDriver = nullptr;
  return Answer(kResultOk);
}

TzeResult TttBaseSession::OpenEmptyList(std::string_view name, TttBaseTable*& cursor) {
  // The cursor belongs to listCursors_, which the destructor empties first.
  cursor = new TzeEmptyTable(this, name, &listCursors_);
  return Answer(kResultOk);
}

TzeResult TttBaseSession::OpenDriverList(TttBaseTable*& cursor) {
  // Each list here is an empty cursor that differs only in its name, so callers see a list with no
  // rows rather than an error.
  return OpenEmptyList("DriverList", cursor);
}
TzeResult TttBaseSession::OpenLdList(TttBaseTable*& cursor) {
  return OpenEmptyList("LdList", cursor);
}
TzeResult TttBaseSession::OpenUserList(TttBaseTable*& cursor) {
  return OpenEmptyList("UsersList", cursor);
}

// ----- Descriptions and formats

TzeResult TttBaseSession::GetClientInfo(std::span<uint8_t> info) {
  // Only the session count and the work directory are filled; the work directory is the network
  // directory given at construction.
  if (!HasRoom(info, kClientInfoSize)) return Answer(kResultInvalidParameter);
  CLIENTInfo client;
  client.sessions = SessionCount();
  client.workDirectory = networkDirectory_;
  WriteClientInfo(client, info);
  return Answer(kResultOk);
}

TzeResult TttBaseSession::GetDriverDesc(const char* driverType, std::span<uint8_t> description) {
  if (!HasRoom(description, kDriverDescSize)) return Answer(kResultInvalidParameter);
  WriteDriverDesc(TextOf(driverType), description);
  return Answer(kResultOk);
}

TzeResult TttBaseSession::GetSesInfo(std::span<uint8_t> info) {
  if (!HasRoom(info, kSesInfoSize)) return Answer(kResultInvalidParameter);
  SESInfo session;
  // The session number is the session's index in its collection, or 0 when it sits in none.
  session.sessionNumber = static_cast<uint16_t>(Collection() != nullptr ? Index() : 0);
  session.name = sessionName_;
  {
    // The lock covers both the database count and the cursor sum, so the two describe the same set
    // of databases.
    TttCollectionLock lock(databases_);
    session.databases = static_cast<uint16_t>(databases_.Count());
    for (int32_t i = 0; i < databases_.Count(); ++i) {
      auto* database = static_cast<TttBaseDatabase*>(databases_.Items(i));
      session.cursors = static_cast<uint16_t>(session.cursors + database->Cursors().Count());
    }
  }
  session.lockWait = lockWait_;
  session.networkDirectory = networkDirectory_;
  session.privateDirectory = privateDirectory_;
  WriteSesInfo(session, info);
  return Answer(kResultOk);
}

TzeResult TttBaseSession::GetSysConfig(std::span<uint8_t> config) {
  if (!HasRoom(config, kSysConfigSize)) return Answer(kResultInvalidParameter);
  // The configuration is reported as all zeros.
  std::fill_n(config.begin(), kSysConfigSize, uint8_t{0});
  return Answer(kResultOk);
}

TzeResult TttBaseSession::GetSysInfo(std::span<uint8_t> info) {
  if (!HasRoom(info, kSysInfoSize)) return Answer(kResultInvalidParameter);
  WriteSysInfo(SessionCount(), info);
  return Answer(kResultOk);
}

TzeResult TttBaseSession::GetSysVersion(std::span<uint8_t> version) {
  if (!HasRoom(version, kSysVersionSize)) return Answer(kResultInvalidParameter);
  // The version is reported as all zeros.
  std::fill_n(version.begin(), kSysVersionSize, uint8_t{0});
  return Answer(kResultOk);
}

namespace {

TzeResult CopyOut(std::span<const uint8_t> from, std::span<uint8_t> to) {
  // The destination must hold the whole stored format; a larger one keeps its bytes past the
  // format untouched.
  if (!HasRoom(to, from.size())) return kResultInvalidParameter;
  std::copy(from.begin(), from.end(), to.begin());
  return kResultOk;
}

TzeResult CopyIn(std::span<const uint8_t> from, std::span<uint8_t> to) {
  // The source must hold at least the whole stored format; only that many bytes are copied and any
  // extra is ignored.
  if (!HasRoom(from, to.size())) return kResultInvalidParameter;
  std::copy_n(from.begin(), to.size(), to.begin());
  return kResultOk;
}

}  // namespace

TzeResult TttBaseSession::GetDateFormat(std::span<uint8_t> format) {
  return Answer(CopyOut(dateFormat_, format));
}
TzeResult TttBaseSession::GetNumberFormat(std::span<uint8_t> format) {
  return Answer(CopyOut(numberFormat_, format));
}
TzeResult TttBaseSession::GetTimeFormat(std::span<uint8_t> format) {
  return Answer(CopyOut(timeFormat_, format));
}
TzeResult TttBaseSession::SetDateFormat(std::span<const uint8_t> format) {
  return Answer(CopyIn(format, dateFormat_));
}
TzeResult TttBaseSession::SetNumberFormat(std::span<const uint8_t> format) {
  return Answer(CopyIn(format, numberFormat_));
}
TzeResult TttBaseSession::SetTimeFormat(std::span<const uint8_t> format) {
  return Answer(CopyIn(format, timeFormat_));
}

TzeResult TttBaseSession::SetLockRetry(int16_t wait) {
  // Stored only; GetSesInfo reports it back.
  lockWait_ = wait;
  return Answer(kResultOk);
}

TzeResult TttBaseSession::SetPrivateDir(const char* directory) {
  // A null directory becomes an empty private directory.
  privateDirectory_ = TextOf(directory);
  return Answer(kResultOk);
}

// ----- Errors and names

TzeResult TttBaseSession::GetErrorEntry(uint16_t entry, uint32_t* nativeError, char* context) {
  if (nativeError != nullptr) *nativeError = 0;
  if (context != nullptr) *context = '\0';
  // Entry 1 returns the thread's last stored result, and any other entry returns OK. Both out
  // values are cleared whatever the entry.
  return entry == 1 ? ThreadLastResult() : kResultOk;
}

TzeResult TttBaseSession::GetNetUserName(char* buffer, size_t bufferSize) {
  // Only the buffer is checked here; its size goes to ShortStrToPChar.
  if (buffer == nullptr) return Answer(kResultInvalidHandle);
  char name[kNetUserNameBuffer] = {};
  win::DWORD length = kNetUserNameBuffer;
  // Whatever stopped the look-up, the caller gets an empty name rather than an old one.
  if (win::WNetGetUser(nullptr, name, &length) != win::NO_ERROR) name[0] = '\0';
  // strnlen keeps the copy inside the 256-byte name even if the look-up left it without a #0.
  ShortStrToPChar(buffer, bufferSize, std::string_view(name, strnlen(name, sizeof name)));
  return Answer(kResultOk);
}

void TttBaseSession::GetDriverName(char* buffer, size_t bufferSize) {
  // Every session reports the server driver's name, cut to fit the buffer.
  ShortStrToPChar(buffer, bufferSize, kZeDriverName);
}

}  // namespace ze
