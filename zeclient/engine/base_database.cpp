// TttBaseDatabase: what a database answers without a server - description, password, directory,
// cursor look-up and open counts, transaction information - and the shared road of the operations
// that need a cursor on a table.
#include "zeclient/engine/base_database.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/kernel/text.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/base/small_text.h"
#include "zeclient/engine/base_table.h"

namespace ze {
namespace {

// Property ids by their low word.
constexpr uint16_t kPropCount = 0;
constexpr uint16_t kPropDbType = 2;
// The number the count property reports.
constexpr uint16_t kPropertyCountValue = 22;
// Table names are compared in their first 31 characters when counting open cursors.
constexpr int32_t kTableNameCompared = 31;
// Transaction information always reports a nesting level of 0.
constexpr uint16_t kTranInfoNesting = 0;

// Keeps at most max characters; shorter text is returned whole.
std::string Cut(std::string_view text, size_t max) {
  return std::string(text.substr(0, std::min(text.size(), max)));
}

}  // namespace

// Looks at no more than optionCount descriptors, and fewer if the block holds fewer whole 62-byte
// records. Each option name is read as zero-ended text from 32 bytes at offset 2 and compared
// without case. The first match ends the search with true, even when its value comes out empty.
bool FindOptionValue(std::string_view name, uint16_t optionCount,
                     std::span<const uint8_t> optionDescs, std::span<const uint8_t> optionValues,
                     size_t max, std::string& value) {
  const size_t count = std::min<size_t>(optionCount, optionDescs.size() / kFldDescSize);
  for (size_t i = 0; i < count; ++i) {
    const auto desc = optionDescs.subspan(i * kFldDescSize, kFldDescSize);
    if (!rtl::SameText(GetZText(desc, 2, 32), name)) continue;
    const size_t offset = LoadU16(desc.data() + kOptionValueOffset);
    const size_t length = LoadU16(desc.data() + kOptionValueLength);
    value.clear();
    // An offset past the value block still counts as found, with an empty value.
    if (offset < optionValues.size()) {
      const auto* text = reinterpret_cast<const char*>(optionValues.data() + offset);
      // Reads up to the first zero byte within the smallest of the block's remainder, the
      // descriptor's length and max: offset 10 in a 16-byte block, with length 20 and max 31,
      // reads at most 6 bytes.
      const size_t room = std::min({optionValues.size() - offset, length, max});
      value.assign(text, strnlen(text, room));
    }
    return true;
  }
  return false;
}

TttBaseDatabase::TttBaseDatabase(TttBapiListItem* session, std::span<const uint8_t> optionValues,
                                 uint16_t optionCount, std::span<const uint8_t> optionDescs,
                                 const char* password, uint32_t openMode, uint32_t shareMode,
                                 const uint8_t* description, TttCollection* databases)
    : TttBapiListItem(session, databases), shareMode_(shareMode), openMode_(openMode) {
  // A given description is copied whole; without one, only the type field is written with the
  // standard type.
  if (description != nullptr) {
    std::memcpy(description_.data(), description, kDbDescSize);
  } else {
    PutZText(description_, kDbDescTypeOffset, 32, kStandardDbType);
  }
  if (password != nullptr) password_ = Cut(password, kDatabaseNameMax);
  // Options are parsed last, so a user-name option overwrites the first 32-byte field even of a
  // copied description.
  ParseOpenParams(optionCount, optionDescs, optionValues);
}

TttBaseDatabase::~TttBaseDatabase() { cursors_.Clear(); }

// ----- Properties

TzeResult TttBaseDatabase::GetProp(uint32_t propertyId, void* value, uint16_t valueSize,
                                   uint16_t& length) {
  // Zeroed first, so a refused request and the base fallback both report no bytes written.
  length = 0;
  // Only the low word of the id selects the property.
  switch (propertyId & 0xFFFF) {
    case kPropCount:
      if (value == nullptr || valueSize < 2) return Answer(kResultInvalidParameter);
      StoreU16(static_cast<uint8_t*>(value), kPropertyCountValue);
      length = 2;
      return Answer(kResultOk);
    case kPropDbType: {
      const std::string type = GetDbType();
      // The text and its #0 within the buffer: a buffer of n bytes takes n - 1 characters.
      ShortStrToPChar(static_cast<char*>(value), valueSize, type);
      // Counts the whole type and its #0 even when the buffer cut it, so an 8-character type
      // reports 9.
      length = static_cast<uint16_t>(type.size() + 1);
      return Answer(kResultOk);
    }
    default:
      return TttBapiListItem::GetProp(propertyId, value, valueSize, length);
  }
}

TzeResult TttBaseDatabase::SetPropCheck(uint32_t propertyId, bool writing) {
  const uint16_t low = propertyId & 0xFFFF;
  if (low == kPropCount || low == kPropDbType) {
    // Count and type can be read but not written; any other id goes to the base, which answers 0.
    return Answer(writing ? kResultNotSupported : kResultOk);
  }
  return TttBapiListItem::SetPropCheck(propertyId, writing);
}

// ----- Description and password

std::string TttBaseDatabase::GetDbType() const {
  return GetZText(description_, kDbDescTypeOffset, 32);
}

// The physical path is the zero-ended text in the 261 bytes at offset 64.
std::string TttBaseDatabase::GetPhysicalPath() const { return GetZText(description_, 64, 261); }

void TttBaseDatabase::SetDbType(std::string_view type) {
  PutZText(description_, kDbDescTypeOffset, 32, type);
}

void TttBaseDatabase::SetPassword(std::string_view password) {
  password_ = Cut(password, kDatabaseNameMax);
}

// Of all the options, only the user name is taken, into the first 32-byte field of the
// description.
void TttBaseDatabase::ParseOpenParams(uint16_t optionCount, std::span<const uint8_t> optionDescs,
                                      std::span<const uint8_t> optionValues) {
  std::string userName;
  if (FindOptionValue(ClientStrings().GetString(kClientUserName), optionCount, optionDescs,
                      optionValues, kDatabaseNameMax, userName)) {
    PutZText(description_, 0, 32, userName);
  }
}

// ----- Cursors

TzeResult TttBaseDatabase::FindCursor(std::string_view name, TttBaseTable*& cursor) {
  // The cursor is set to null first, so every failure leaves it null; an empty collection or an
  // empty name is an invalid parameter, not a missing table.
  cursor = nullptr;
  if (cursors_.Count() == 0 || name.empty()) return Answer(kResultInvalidParameter);
  // A name with path characters is matched against file names, and any other name against table
  // names.
  const bool byFile = HasPathChars(name, true);
  // The collection stays locked for the whole walk.
  TttCollectionLock lock(cursors_);
  for (int32_t i = 0; i < cursors_.Count(); ++i) {
    auto* candidate = static_cast<TttBaseTable*>(cursors_.Items(i));
    const std::string fileName = candidate->GetFileName();
    const std::string compared = byFile ? fileName : candidate->GetTableName();
    // A cursor without a file name never matches, even when its table name does.
    if (rtl::SameText(compared, name) && !fileName.empty()) {
      cursor = candidate;
      return Answer(kResultOk);
    }
  }
  return Answer(kResultNoSuchTable);
}

TzeResult TttBaseDatabase::GetCursorForTable(const char* tableName, TttBaseTable*& cursor) {
  // A null name becomes empty, which FindCursor refuses as an invalid parameter.
  std::string name = tableName != nullptr ? tableName : "";
  CutAtChar(name, ';');
  return FindCursor(name, cursor);
}

// Counts the cursors whose table names equal the given one in their first 31 characters, ignoring
// case; with no match, count stays 0 and the answer is no-such-table.
TzeResult TttBaseDatabase::GetTableOpenCount(const char* tableName, const char*,
                                             uint16_t& count) {
  count = 0;
  const std::string_view name = tableName != nullptr ? tableName : "";
  TttCollectionLock lock(cursors_);
  for (int32_t i = 0; i < cursors_.Count(); ++i) {
    auto* cursor = static_cast<TttBaseTable*>(cursors_.Items(i));
    if (CompareShortStrNoCase(cursor->GetTableName(), name, kTableNameCompared) == 0) ++count;
  }
  return Answer(count > 0 ? kResultOk : kResultNoSuchTable);
}

// A given cursor is used as it is; otherwise the table is opened by name, and the unique_ptr
// closes it on every path once the operation returns. A failed open passes its own result on.
template <typename Operation>
TzeResult TttBaseDatabase::OnTableCursor(TttBaseTable* cursor, const char* tableName,
                                         uint16_t indexId, const char* indexName,
                                         Operation operation) {
  if (cursor != nullptr) return Answer(operation(*cursor));
  if (tableName == nullptr) return Answer(kResultInvalidParameter);
  TttBaseTable* opened = nullptr;
  // Read-write and exclusive: the operation changes the table for everyone.
  const TzeResult result = OpenTable(tableName, nullptr, indexName, nullptr, indexId, 0, 1, 0,
                                     true, nullptr, opened);
  std::unique_ptr<TttBaseTable> owned(opened);
  if (result != kResultOk || opened == nullptr) return Answer(result);
  return Answer(operation(*opened));
}

TzeResult TttBaseDatabase::AddIndex(TttBaseTable* cursor, const char* tableName, const char*,
                                    std::span<const uint8_t> indexDesc, const char*) {
  // The index id is read only from a descriptor that is at least kIdxDescSize bytes long;
  // otherwise it is 0.
  const uint16_t indexId =
      indexDesc.size() >= kIdxDescSize ? LoadU16(indexDesc.data() + kIdxIdOffset) : 0;
  return OnTableCursor(cursor, tableName, indexId, nullptr,
                       [&](TttBaseTable& table) { return table.AddIndex(indexDesc); });
}

TzeResult TttBaseDatabase::DeleteIndex(TttBaseTable* cursor, const char* tableName, const char*,
                                       const char* indexName, const char* indexTagName,
                                       uint16_t indexId) {
  return OnTableCursor(cursor, tableName, indexId, indexName, [&](TttBaseTable& table) {
    // Null names reach the table as empty text.
    return table.DeleteIndex(indexName != nullptr ? indexName : "",
                             indexTagName != nullptr ? indexTagName : "", indexId);
  });
}

// Opens by name with index 0 and no index name when no cursor is given.
TzeResult TttBaseDatabase::EmptyTable(TttBaseTable* cursor, const char* tableName, const char*) {
  return OnTableCursor(cursor, tableName, 0, nullptr,
                       [](TttBaseTable& table) { return table.EmptyTable(); });
}

// ----- Directory and transactions

TzeResult TttBaseDatabase::GetDirectory(bool, char* buffer, size_t bufferSize) {
  // The path field is written into the buffer, cut to fit its size.
  ShortStrToPChar(buffer, bufferSize, GetPhysicalPath());
  return Answer(kResultOk);
}

TzeResult TttBaseDatabase::SetDirectory(const char* path) {
  // The field keeps 260 characters and its #0.
  PutZText(description_, 64, 261, path != nullptr ? path : "");
  return Answer(kResultOk);
}

TzeResult TttBaseDatabase::GetTranInfo(void*, std::span<uint8_t> info) {
  // The buffer must hold kTranInfoSize bytes; the stored state and isolation level are written,
  // with nesting 0.
  if (info.size() < kTranInfoSize) return Answer(kResultInvalidParameter);
  WriteTranInfo(XInfo{transactionState_, isolationLevel_, kTranInfoNesting}, info);
  return Answer(kResultOk);
}

// The table list is opened with both flags false, filtered by the wildcard.
TzeResult TttBaseDatabase::OpenFileList(const char* wildcard, TttBaseTable*& cursor) {
  return OpenTableList(false, false, wildcard, cursor);
}

}  // namespace ze
