// TZEClientDatabase: the database-level requests, and the free routines that create a table from
// a dictionary, start an index build and ask for its progress.
#include "zeclient/engine/client_database.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "zeclient/base/exceptions.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/field_conversion.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

// Width of the four-byte values: the transaction id and build key in replies, and the build-status
// request body.
constexpr size_t kIdSize = 4;
// Also the step between name fields in a body: rename puts the old name at 4 and the new one at 4
// + 32 = 36.
constexpr size_t kNameWidth = 32;  // a name of 31 characters
constexpr size_t kNameMax = 31;
constexpr std::string_view kZePathOption = "ZEPATH";
// What the server sent could not be taken in.
constexpr TzeResult kResultDataCorruption = 0x2103;

// A null pointer becomes an empty string, so a request built from a missing name carries an empty
// short string instead of constructing std::string from null.
std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The description as the database keeps it: a "ZEPATH" option replaces its path. Get() is none
// when there is neither a description nor the option.
class KeptDescription {
 public:
  // The given description is copied before the option is looked at, so a found "ZEPATH" value
  // overwrites the copied path at byte 64. Without a description, only the type field is filled in
  // first, so a description built from the option alone still names a type.
  KeptDescription(const uint8_t* description, uint16_t optionCount,
                  std::span<const uint8_t> optionDescs, std::span<const uint8_t> optionValues)
      : given_(description != nullptr) {
    if (given_) std::memcpy(bytes_.data(), description, kDbDescSize);
    std::string path;
    if (FindOptionValue(kZePathOption, optionCount, optionDescs, optionValues,
                        kDescriptionPathMax, path)) {
      if (!given_) PutZText(bytes_, kDbDescTypeOffset, 32, kStandardDbType);
      PutZText(bytes_, 64, 261, path);
      given_ = true;
    }
  }
  // The pointer is into this object: the temporary built in TZEClientDatabase's initializer list
  // lives until the end of that full expression, that is, while the base constructor runs.
  const uint8_t* Get() const { return given_ ? bytes_.data() : nullptr; }

 private:
  std::array<uint8_t, kDbDescSize> bytes_{};
  bool given_;
};

// Request bodies start with the server's database id.
template <size_t N>
std::array<uint8_t, N> BodyFor(const TZEClientDatabase& database) {
  // Zero-initialised, so name fields and any bytes a request leaves unset go out as zeros; bytes 0
  // to 3 carry the database id.
  std::array<uint8_t, N> body{};
  StoreI32(body.data(), database.ServerDatabaseId());
  return body;
}

// Gives 0 for a null cursor or one that is not a server cursor, such as a list cursor; this is the
// "server cursor id or 0" of the empty-table and delete-index bodies.
int32_t CursorIdOf(TttBaseTable* cursor) {
  auto* server = dynamic_cast<TzeServerCursor*>(cursor);
  return server != nullptr ? server->ServerCursorId() : 0;
}

[[noreturn]] void RaiseNotZeComponent() {
  throw EzeClientException(ClientStrings(), kClientZeOnly);
}

// The dictionary of a BDE create-table descriptor, in descriptor order.
void BuildDictionary(const CRTblDesc& description, TzeDataDictionary& dictionary) {
  // With no check descriptors the span is empty and every field stays not required.
  const std::span<const uint8_t> vchks(description.vchkDescs,
                                       description.vchkDescs != nullptr
                                           ? size_t{description.vchkCount} * kVchkDescSize
                                           : 0);
  // A null field array ends the loop whatever fieldCount says.
  for (uint16_t i = 0; i < description.fieldCount && description.fieldDescs != nullptr; ++i) {
    const FLDDesc field = ReadFldDesc(
        std::span<const uint8_t>(description.fieldDescs + size_t{i} * kFldDescSize, kFldDescSize));
    const TzeFieldType type = MapBdeFieldTypeToZe(field.type, field.subType, field.length);
    bool required = false;
    // A check belongs to field i when its first 16-bit value is i + 1. For example, the second
    // field (i = 1) matches a check numbered 2; the first such check decides, and later ones for
    // the same field are ignored.
    for (size_t v = 0; v + kVchkDescSize <= vchks.size(); v += kVchkDescSize) {
      if (LoadU16(vchks.data() + v) == i + 1) {
        required = LoadU16(vchks.data() + v + 2) != 0;
        break;
      }
    }
    dictionary.AddField(field.name, "", type.type, field.units1, field.units2, required);
  }
  for (uint16_t i = 0; i < description.indexCount && description.indexDescs != nullptr; ++i) {
    const IDXDesc index = ReadIdxDesc(
        std::span<const uint8_t>(description.indexDescs + size_t{i} * kIdxDescSize, kIdxDescSize));
    // The record has room for 16 key fields: a larger count is passed on as it stands, for the
    // dictionary to refuse, and never read past the record.
    std::array<int32_t, kIdxMaxKeyFields> keyFields{};
    // Descriptor key fields are 1-based and the dictionary's are 0-based; all 16 slots are
    // converted, so unused zero slots become -1.
    for (size_t k = 0; k < kIdxMaxKeyFields; ++k) keyFields[k] = index.keyFields[k] - 1;
    // The name is cut to 31 characters; the dictionary takes the negations of the unique and
    // descending flags.
    dictionary.AddIndex(index.name.substr(0, kNameMax), "", 0, index.fieldsInKey, keyFields,
                        !index.unique, !index.descending, index.caseInsensitive);
  }
}

}  // namespace

TzeDatabaseCursorMakers& DatabaseCursorMakers() {
  // Allocated once and never freed, so the reference stays valid even during static destruction;
  // the local static is initialised once even with concurrent first calls.
  static auto* makers = new TzeDatabaseCursorMakers;
  return *makers;
}

TZEClientDatabase::TZEClientDatabase(TttBapiListItem* session, TzeClientCommsEngine* commsEngine,
                                     std::span<const uint8_t> optionValues,
                                     std::span<const uint8_t> optionDescs, uint16_t optionCount,
                                     const char* password, uint32_t openMode, uint32_t shareMode,
                                     const uint8_t* description, TttCollection* databases)
    : TttBaseDatabase(session, optionValues, optionCount, optionDescs, password, openMode,
                      shareMode,
                      KeptDescription(description, optionCount, optionDescs, optionValues).Get(),
                      databases),
      commsEngine_(commsEngine),
      connection_(commsEngine != nullptr ? commsEngine->ConnectionNumber() : 0) {}

TzeResult TZEClientDatabase::ConnectionAnswer() const {
  return commsEngine_ != nullptr ? commsEngine_->ConnectionAnswer(connection_) : kResultOk;
}

TzeResult TZEClientDatabase::SendRequest(uint32_t msgId, const void* request,
                                         uint32_t requestLength, bool requestIsStream,
                                         void* reply, uint32_t replySize, bool replyIsStream) {
  // The result is returned raw; callers pass it through Answer themselves.
  if (commsEngine_ == nullptr) return kResultUnknownNetworkError;
  return commsEngine_->RequestOn(connection_, msgId, request, requestLength, requestIsStream,
                                 reply, replySize, replyIsStream);
}

TzeResult TZEClientDatabase::CursorConnectionAnswer(TttBaseTable* cursor) const {
  const auto* server = dynamic_cast<const TzeServerCursor*>(cursor);
  // A cursor that is not a server cursor, or no comms engine, counts as still connected.
  if (server == nullptr || commsEngine_ == nullptr) return kResultOk;
  return commsEngine_->ConnectionAnswer(server->Connection());
}

// ----- Transactions

TzeResult TZEClientDatabase::BeginTran(uint32_t, void*& transaction) {
  // Only one transaction at a time; the handle given back is the database itself, and EndTran
  // ignores it.
  if (TransactionState() != 0) return Answer(kResultTransactionActive);
  transaction = this;
  auto body = BodyFor<kTransactionRequestSize>(*this);
  body[4] = transactionFlag_;
  uint8_t reply[kIdSize] = {};
  const TzeResult result = SendRequest(kMsgBeginTransaction, body.data(), body.size(), false,
                                       reply, kIdSize, false);
  // State and id change only on success, so a failed begin leaves the database outside a
  // transaction.
  if (result == kResultOk) {
    SetTransactionState(1);
    transactionId_ = LoadI32(reply);
  }
  return Answer(result);
}

TzeResult TZEClientDatabase::EndTran(void*, uint32_t endType) {
  std::array<uint8_t, kTransactionRequestSize> body{};
  StoreI32(body.data(), transactionId_);
  // Any end type other than rollback (2) commits: for example, 0 or 1 sends byte 1.
  body[4] = endType != kEndTranRollback ? 1 : 0;
  const TzeResult result =
      SendRequest(kMsgEndTransaction, body.data(), body.size(), false, nullptr, 0, false);
  // A transaction lives on the connection it was begun on: once that has gone, the server has
  // rolled it back, and the end answers the loss. The database is then free to open again.
  const bool lost = result == kResultConnectionLost || result == kResultServerNotFound ||
                    ConnectionAnswer() != kResultOk;
  // Any other failure keeps the transaction state at 1, so the end can be tried again.
  if (result == kResultOk || lost) {
    SetTransactionState(0);
    transactionId_ = kNoServerId;
  }
  return Answer(result);
}

// ----- Tables

TzeResult TZEClientDatabase::CreateTable(bool overwrite, const CRTblDesc& description) {
  // Preset before building, because BuildDictionary may throw past Answer; the last error then
  // reads no memory.
  SetLastError(kResultNoMemory);
  TzeDataDictionary dictionary(TzeDataDictionary::kDefaultBlockSize);
  BuildDictionary(description, dictionary);
  return Answer(
      ClientDatabaseCreateTable(this, overwrite, FileNameOnly(description.tableName), dictionary));
}

TzeResult TZEClientDatabase::DeleteTable(const char* tableName, const char*) {
  auto body = BodyFor<kDeleteTableRequestSize>(*this);
  // The name goes as given, not reduced to its file name as empty table and get dictionary do.
  PutShortStr(body, 4, kNameWidth, TextOf(tableName));
  return Answer(SendRequest(kMsgDeleteTable, body.data(), body.size(), false, nullptr, 0, false));
}

TzeResult TZEClientDatabase::RenameTable(const char* oldName, const char*, const char* newName) {
  auto body = BodyFor<kRenameTableRequestSize>(*this);
  PutShortStr(body, 4, kNameWidth, TextOf(oldName));
  PutShortStr(body, 4 + kNameWidth, kNameWidth, TextOf(newName));
  return Answer(SendRequest(kMsgRenameTable, body.data(), body.size(), false, nullptr, 0, false));
}

TzeResult TZEClientDatabase::EmptyTable(TttBaseTable* cursor, const char* tableName,
                                        const char*) {
  // A cursor whose connection has gone answers that loss without sending, since its server id
  // would name nothing on the current connection.
  if (const TzeResult gone = CursorConnectionAnswer(cursor); gone != kResultOk) {
    return Answer(gone);
  }
  auto body = BodyFor<kEmptyTableRequestSize>(*this);
  StoreI32(body.data() + 4, CursorIdOf(cursor));
  // A null name leaves the field empty, leaving only the cursor id, possibly 0, to identify the
  // table.
  PutShortStr(body, 8, kNameWidth, tableName != nullptr ? FileNameOnly(tableName) : "");
  return Answer(SendRequest(kMsgEmptyTable, body.data(), body.size(), false, nullptr, 0, false));
}

TzeResult TZEClientDatabase::DeleteIndex(TttBaseTable* cursor, const char* tableName,
                                         const char*, const char* indexName, const char*,
                                         uint16_t indexId) {
  // Neither a name nor an id: refused before any request is sent.
  if ((indexName == nullptr || *indexName == '\0') && indexId == 0) {
    return Answer(kResultIndexReadOnly);
  }
  if (const TzeResult gone = CursorConnectionAnswer(cursor); gone != kResultOk) {
    return Answer(gone);
  }
  auto body = BodyFor<kDeleteIndexRequestSize>(*this);
  StoreI32(body.data() + 4, CursorIdOf(cursor));
  PutShortStr(body, 8, kNameWidth, TextOf(tableName));
  PutShortStr(body, 40, kNameWidth, TextOf(indexName));
  StoreU32(body.data() + 72, indexId);
  const TzeResult result =
      SendRequest(kMsgDeleteIndex, body.data(), body.size(), false, nullptr, 0, false);
  // The refresh runs whether or not the delete succeeded. Its own requests set the last error, so
  // the delete's result is answered after it and wins.
  RefreshDictionary(cursor, tableName);
  return Answer(result);
}

void TZEClientDatabase::RefreshDictionary(TttBaseTable* cursor, const char* tableName) {
  // The given cursor is used when it is a server cursor; otherwise the open cursor is looked up by
  // name, and when none is found nothing is refreshed.
  TttBaseTable* target = dynamic_cast<TzeServerCursor*>(cursor) != nullptr ? cursor : nullptr;
  if (target == nullptr && tableName != nullptr) FindCursor(tableName, target);
  auto* server = dynamic_cast<TzeServerCursor*>(target);
  if (server == nullptr) return;
  rtl::TMemoryStream stream;
  // Forced, so the cursor's own, now stale dictionary is not what comes back.
  if (GetDictionary(target->GetTableName(), stream, true) != kResultOk) return;
  // Read into a copy first: a reply that cannot be read leaves the cursor's dictionary whole.
  try {
    TzeDataDictionary fresh;
    stream.SetPosition(0);
    fresh.ReadFromStream(stream);
    // Assigned only once the whole stream has been read; an exception on the way leaves the
    // cursor's dictionary as it was and is swallowed.
    server->Dictionary().Assign(fresh);
  } catch (const std::exception&) {
  }
}

TzeResult TZEClientDatabase::GetDictionary(std::string_view tableName, rtl::TStream& stream,
                                           bool force) {
  // The whole name, path and all: cut to a name's width first, a long path would lose the
  // table's own name, and an open cursor of the table would not be found by its file name.
  if (!force) {
    TttBaseTable* cursor = nullptr;
    // The look-up's own result is no part of the answer.
    const TzeResult kept = LastError();
    const bool found = FindCursor(tableName, cursor) == kResultOk;
    SetLastError(kept);
    auto* server = dynamic_cast<TzeServerCursor*>(cursor);
    // A cursor whose dictionary has no fields counts as having none, and the server is asked.
    if (found && server != nullptr && server->Dictionary().FieldCount() > 0) {
      // The cursor's dictionary is the server's as it came, and the writer's own checks may
      // refuse what the reader took (a composite index without fields): then the server is asked,
      // as for a table without an open cursor, rather than the check's exception crossing a call
      // that answers with a code.
      try {
        server->Dictionary().WriteToStream(stream);
        return Answer(kResultOk);
      } catch (const rtl::Exception&) {
        // Drops whatever the failed write left, so the server's reply starts on an empty stream.
        stream.SetSize(0);
      }
    }
  }
  stream.SetPosition(0);
  auto body = BodyFor<kGetDictionaryRequestSize>(*this);
  // Here, unlike the look-up above, only the file name is sent.
  PutShortStr(body, 4, kNameWidth, FileNameOnly(tableName));
  // Reply size 0 with the stream flag: the reply is written into the stream, whatever its length.
  return Answer(
      SendRequest(kMsgGetDictionary, body.data(), body.size(), false, &stream, 0, true));
}

TzeResult TZEClientDatabase::SetDirectory(const char* path) {
  if (path == nullptr) return Answer(kResultInvalidHandle);
  return TttBaseDatabase::SetDirectory(path);
}

// ----- Cursors

TzeResult TZEClientDatabase::OpenMadeCursor(TttBaseTable* made, TttBaseTable*& cursor) {
  cursor = nullptr;
  // Ownership is taken before opening, so a failed open, or one that throws, deletes the cursor;
  // it is released to the caller only on success.
  std::unique_ptr<TttBaseTable> owned(made);
  const TzeResult result = owned->OpenCursor();
  if (result == kResultOk) cursor = owned.release();
  return Answer(result);
}

TzeResult TZEClientDatabase::OpenTable(const char* tableName, const char*, const char* indexName,
                                       const char*, uint16_t indexId, uint32_t openMode,
                                       uint32_t shareMode, uint32_t translateMode, bool,
                                       const uint8_t*, TttBaseTable*& cursor) {
  cursor = nullptr;
  const auto& maker = DatabaseCursorMakers().table;
  // No maker installed: answered as not supported, and the handle stays null.
  if (!maker) return UnsupportedQuiet("OpenTable");
  TzeOpenTableArgs args;
  args.tableName = TextOf(tableName);
  args.indexName = TextOf(indexName);
  args.indexId = indexId;
  args.openMode = openMode;
  args.shareMode = shareMode;
  args.translateMode = translateMode;
  // The maker's and the open's exceptions become codes: out of memory, or anything else as data
  // corruption. A cursor already made has been freed by OpenMadeCursor's owner.
  try {
    return OpenMadeCursor(maker(*this, args), cursor);
  } catch (const std::bad_alloc&) {
    return Answer(kResultNoMemory);
  } catch (const std::exception&) {
    return Answer(kResultDataCorruption);
  }
}

template <typename Maker, typename... Args>
TzeResult TZEClientDatabase::OpenListWith(const Maker& maker, std::string_view operation,
                                          TttBaseTable*& cursor, Args&&... args) {
  cursor = nullptr;
  if (!maker) return UnsupportedQuiet(operation);
  // Clears the last error before opening; unlike OpenTable, exceptions from the maker or the open
  // are not caught here.
  Answer(kResultOk);
  return OpenMadeCursor(maker(*this, std::forward<Args>(args)...), cursor);
}

TzeResult TZEClientDatabase::OpenTableList(bool extended, bool system, const char* wildcard,
                                           TttBaseTable*& cursor) {
  // The wildcard becomes a temporary string; the maker sees a view of it that lasts only for the
  // call.
  return OpenListWith(DatabaseCursorMakers().tableList, "OpenTableList", cursor, extended, system,
                      TextOf(wildcard));
}

TzeResult TZEClientDatabase::OpenFieldList(const char* tableName, const char*, bool physicalTypes,
                                           TttBaseTable*& cursor) {
  return OpenListWith(DatabaseCursorMakers().fieldList, "OpenFieldList", cursor,
                      TextOf(tableName), physicalTypes);
}

TzeResult TZEClientDatabase::OpenIndexList(const char* tableName, const char*,
                                           TttBaseTable*& cursor) {
  return OpenListWith(DatabaseCursorMakers().indexList, "OpenIndexList", cursor,
                      TextOf(tableName));
}

TzeResult TZEClientDatabase::OpenVchkList(const char* tableName, const char*,
                                          TttBaseTable*& cursor) {
  return OpenListWith(DatabaseCursorMakers().vchkList, "OpenVchkList", cursor, TextOf(tableName));
}

// ----- Free routines

TzeResult ClientDatabaseCreateTable(TttBapiListItem* database, bool overwrite,
                                    std::string_view tableName, TzeDataDictionary& dictionary) {
  // Works on any list item: a null handle gives an error code, while a non-client handle throws.
  if (database == nullptr) return kResultInvalidHandle;
  auto* client = dynamic_cast<TZEClientDatabase*>(database);
  if (client == nullptr) RaiseNotZeComponent();
  rtl::TMemoryStream stream;
  // 4 + 1 + 32 = 37 bytes, so the dictionary starts at offset 37 of the stream.
  uint8_t head[4 + 1 + kNameWidth] = {};
  StoreI32(head, client->ServerDatabaseId());
  head[4] = overwrite ? 1 : 0;
  PutShortStr(head, 5, kNameWidth, FileNameOnly(tableName));
  stream.Write(head, sizeof head);
  // An invalid dictionary throws here, before anything is sent.
  dictionary.WriteToStream(stream);
  // The whole request is the stream, so its length is given as 0 with the stream flag; the result
  // is returned raw, and CreateTable answers it.
  return client->SendRequest(kMsgCreateTable, &stream, 0, true, nullptr, 0, false);
}

TzeResult ClientTableAddIndex(TttBaseTable* cursor, const TzeIndexDescriptor& index,
                              uint32_t& buildKey) {
  auto* server = dynamic_cast<TzeServerCursor*>(cursor);
  if (server == nullptr) return kResultInvalidHandle;
  const auto* database = dynamic_cast<const TZEClientDatabase*>(cursor->Owner());
  std::array<uint8_t, kAddIndexRequestSize> body{};
  // A cursor whose owner is not a client database sends the "no id" value, -1.
  StoreI32(body.data(), database != nullptr ? database->ServerDatabaseId() : kNoServerId);
  StoreI32(body.data() + 4, server->ServerCursorId());
  // The table name stays empty: the cursor names the table.
  WriteIndexDescriptor(index, std::span<uint8_t>(body).subspan(8 + kNameWidth));
  uint8_t reply[kIdSize] = {};
  const TzeResult result =
      server->SendRequest(kMsgAddIndex, body.data(), body.size(), false, reply, kIdSize, false);
  // The build key is left untouched when the request fails.
  if (result == kResultOk) buildKey = LoadU32(reply);
  return result;
}

TzeResult ClientSessionGetBuildStatus(TttBapiListItem* session, uint32_t buildKey,
                                      bool& finished, uint8_t* status) {
  if (session == nullptr) return kResultInvalidHandle;
  auto* client = dynamic_cast<TzeClientSession*>(session);
  if (client == nullptr) RaiseNotZeComponent();
  // A build already over is answered locally: an all-zero status with the finished byte set, and
  // no request.
  if (buildKey == kBuildOver) {
    finished = true;
    if (status != nullptr) {
      std::memset(status, 0, kBuildStatusSize);
      status[kBuildFinishedOffset] = 1;
    }
    return kResultOk;
  }
  uint8_t request[kIdSize];
  StoreU32(request, buildKey);
  uint8_t reply[kBuildStatusReplySize] = {};
  const TzeResult result = client->SendRequest(kMsgBuildStatus, request, kIdSize, false, reply,
                                               kBuildStatusReplySize, false);
  if (result != kResultOk) return result;
  // Byte 32, after the 32 status bytes, says whether the server knows the key; when it is 0,
  // neither status nor finished is written.
  if (reply[kBuildStatusSize] == 0) return kResultObjectNotFound;
  if (status != nullptr) std::memcpy(status, reply, kBuildStatusSize);
  // Byte 28 of the status says whether the build is over.
  finished = reply[kBuildFinishedOffset] != 0;
  return kResultOk;
}

}  // namespace ze
