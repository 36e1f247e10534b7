// TZEClientTable: what the dictionary answers on the client - field values in and out of records,
// index and validity descriptors - and the requests that change or filter the table as a whole:
// adding an index and the server-side filter.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/forms/screen.h"
#include "platform/kernel/stream.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/engine/field_conversion.h"
#include "zeclient/engine/list_cursors.h"
#include "zeclient/engine/value_conversion.h"

namespace ze {
namespace {

// The byte offset in the caller's index descriptor at which AddIndex reads the key-field count,
// before the descriptor is parsed as a whole.
constexpr size_t kIdxFieldsInKeyOffset = 341;

// The bytes a field's value takes in the caller's buffer: its logical length in translate mode 2
// (a text value also its terminator), else its stored length.
size_t ValueSize(const TttFieldDescItem& field, bool logical) {
  if (!logical) return field.Physical().length;
  const FLDDesc& desc = field.Logical();
  // For example, a zero-terminated string of logical length 20 takes 21 bytes in the caller's
  // buffer, and a field of any other type takes its logical length as it is.
  return size_t{desc.length} + (desc.type == fldZSTRING ? 1 : 0);
}

// A field's bytes in a record, placed by the dictionary.
template <typename Byte>
std::span<Byte> StoredBytes(const TzeDataDictionary& dictionary, int32_t field, Byte* record) {
  // The span starts at the field's offset and covers its stored length, so the record passed must
  // be laid out by this same dictionary and be at least that long.
  const TzeFieldDescriptor& desc = dictionary.GetFieldDescriptor(field);
  return {record + desc.offset, static_cast<size_t>(desc.length)};
}

}  // namespace

// Reads one field of a record into the caller's buffer. blank always reports the null flag, and a
// null value pointer asks for only that. A null field yields zeros. Otherwise the stored bytes are
// copied raw, or converted to the logical form in logical translate mode.
TzeResult TZEClientTable::TranslateGet(const TttFieldDescItem& field, const uint8_t* record,
                                       uint8_t* value, bool& blank) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  // The descriptor numbers fields from 1 and the dictionary from 0, so field 0 becomes -1 and is
  // rejected as out of range.
  const int32_t number = field.FieldNumber() - 1;
  if (number < 0 || number >= Dictionary().FieldCount()) return Answer(kResultOutOfRange);
  blank = Dictionary().IsRecordFieldNull(number, record);
  if (value == nullptr) return Answer(kResultOk);
  const bool logical = TranslateMode() == kTranslateLogical;
  const std::span<uint8_t> out(value, ValueSize(field, logical));
  if (blank) {
    // The whole value size is zeroed, so a text value reads back as empty and no earlier bytes of
    // the buffer remain.
    std::fill(out.begin(), out.end(), uint8_t{0});
    return Answer(kResultOk);
  }
  const FLDDesc& physical = field.Physical();
  const std::span<const uint8_t> stored = StoredBytes(Dictionary(), number, record);
  if (!logical) {
    std::copy(stored.begin(), stored.end(), out.begin());
    return Answer(kResultOk);
  }
  const bool converted = ConvertValueToBde(static_cast<uint8_t>(physical.type),
                                           static_cast<int32_t>(stored.size()), stored, out);
  return Answer(converted ? kResultOk : kResultTranslateError);
}

// Writes a caller's value into one field of a record. A null value pointer is handed to the
// dictionary as it is, outside logical mode the value is taken in its stored form, and in logical
// mode it is converted into the record's bytes.
TzeResult TZEClientTable::TranslatePut(const TttFieldDescItem& field, uint8_t* record,
                                       const uint8_t* value) {
  if (record == nullptr) return Answer(kResultInvalidParameter);
  const int32_t number = field.FieldNumber() - 1;
  if (number < 0 || number >= Dictionary().FieldCount()) return Answer(kResultOutOfRange);
  if (value == nullptr) {
    Dictionary().SetRecordField(number, record, nullptr);
    return Answer(kResultOk);
  }
  if (TranslateMode() != kTranslateLogical) {
    Dictionary().SetRecordField(number, record, value);
    return Answer(kResultOk);
  }
  const FLDDesc& physical = field.Physical();
  const std::span<uint8_t> stored = StoredBytes(Dictionary(), number, record);
  // What the field held, to put back should the value not fit it.
  const bool wasNull = Dictionary().IsRecordFieldNull(number, record);
  const std::vector<uint8_t> before(stored.begin(), stored.end());
  // The flag is cleared before converting, so a successful conversion leaves a non-null field; on
  // failure both the flag and the old bytes are put back below.
  Dictionary().SetRecordFieldNull(number, record, false);
  // The input is read for the logical length, including a text value's terminator.
  const std::span<const uint8_t> in(value, ValueSize(field, true));
  if (ConvertValueFromBde(static_cast<uint8_t>(physical.type), static_cast<int32_t>(stored.size()),
                          in, stored)) {
    return Answer(kResultOk);
  }
  Dictionary().SetRecordFieldNull(number, record, wasNull);
  std::copy(before.begin(), before.end(), stored.begin());
  return Answer(kResultTranslateError);
}

// Index 0 means the cursor's current index, and other numbers count from 1. The buffer is zeroed
// first, so a caller also gets zeros back with kResultNoSuchIndex.
TzeResult TZEClientTable::GetIndexDesc(uint16_t indexNumber, std::span<uint8_t> desc) {
  if (desc.size() < kIdxDescSize) return Answer(kResultInvalidParameter);
  std::fill_n(desc.begin(), kIdxDescSize, uint8_t{0});
  const int32_t index = indexNumber == 0 ? IndexId() : indexNumber - 1;
  if (index >= Dictionary().IndexCount()) return Answer(kResultNoSuchIndex);
  WriteIdxDesc(ConvertIndexDescToBde(Dictionary().GetIndexDescriptor(index)), desc);
  return Answer(kResultOk);
}

TzeResult TZEClientTable::GetIndexSeqNo(std::string_view indexName, uint16_t indexId,
                                        uint16_t& sequenceNumber) {
  // A nonzero id is returned unchecked; only an id of 0 looks the name up, and the result is
  // narrowed to 16 bits.
  sequenceNumber =
      indexId != 0 ? indexId : static_cast<uint16_t>(Dictionary().GetIndexFromName(indexName));
  return Answer(kResultOk);
}

TzeResult TZEClientTable::GetVchkDesc(uint16_t sequenceNumber, std::span<uint8_t> desc) {
  if (desc.size() < kVchkDescSize) return Answer(kResultInvalidParameter);
  // Sequence numbers count from 1; 0, or a number with no matching validity row, answers
  // kResultObjectNotFound.
  const int32_t field =
      sequenceNumber == 0 ? -1 : ValidityRowField(Dictionary(), sequenceNumber - 1);
  if (field < 0) return Answer(kResultObjectNotFound);
  WriteValidityRow(Dictionary(), field, desc);
  return Answer(kResultOk);
}

// ----- Adding an index

TzeResult TZEClientTable::AddIndex(std::span<const uint8_t> idxDesc) {
  // Building an index on a large table takes a while.
  forms::TScreenCursorScope hourglass(forms::crHourGlass);
  if (idxDesc.size() < kIdxDescSize) return kResultInvalidParameter;
  // The descriptor has room for 16 key fields; a larger count would describe fields it does not
  // hold.
  if (LoadU16(idxDesc.data() + kIdxFieldsInKeyOffset) > kMaxKeyFields) {
    return kResultInvalidKeyFields;
  }
  const IDXDesc bde = ReadIdxDesc(idxDesc);
  TzeIndexDescriptor index;
  index.name = bde.name.substr(0, kMaxIndexNameLength);
  index.fieldCount = bde.fieldsInKey;
  // Key field numbers go from 1-based to 0-based, so field 3 in the descriptor becomes 2.
  for (size_t i = 0; i < bde.fieldsInKey; ++i) index.fieldNumbers[i] = bde.keyFields[i] - 1;
  // The descriptor's flags are inverted here: unique means no duplicates, and descending means not
  // ascending.
  index.duplicates = !bde.unique;
  index.ascending = !bde.descending;
  index.caseInsensitive = bde.caseInsensitive;
  uint32_t buildKey = 0;
  TzeResult result = ClientTableAddIndex(this, index, buildKey);
  if (result == kResultOk) {
    // The build status is asked of the table's owner's owner; if either cast fails, a null session
    // is passed on.
    auto* database = dynamic_cast<TttBapiListItem*>(Owner());
    auto* session =
        database != nullptr ? dynamic_cast<TttBapiListItem*>(database->Owner()) : nullptr;
    bool finished = false;
    uint8_t status[kBuildStatusSize];
    // The status is polled with no pause until the build is finished or a request fails.
    while (result == kResultOk && !finished) {
      result = ClientSessionGetBuildStatus(session, buildKey, finished, status);
    }
  }
  // This runs whether the build succeeded or not, on every path past the descriptor checks.
  ReloadDictionary();
  return result;
}

// Fetches the table's dictionary from the owning database and replaces the cursor's copy; a
// missing database, a failed request or an unreadable reply each leave the old dictionary as it
// was, and none is reported.
void TZEClientTable::ReloadDictionary() {
  auto* database = dynamic_cast<TZEClientDatabase*>(Owner());
  if (database == nullptr) return;
  rtl::TMemoryStream stream;
  if (database->GetDictionary(GetTableName(), stream, true) != kResultOk) return;
  // Read into a copy first: a reply that cannot be read leaves the cursor's dictionary whole.
  try {
    TzeDataDictionary fresh;
    // GetDictionary wrote into the stream, so it is rewound before reading.
    stream.SetPosition(0);
    fresh.ReadFromStream(stream);
    Dictionary().Assign(fresh);
  } catch (const std::exception&) {
  }
}

// ----- The server's filter

TzeResult ClientTableSetServerFilter(TttBaseTable* cursor, std::span<const uint8_t> tree,
                                     uint32_t timeoutMs) {
  auto* table = dynamic_cast<TZEClientTable*>(cursor);
  if (table == nullptr) return kResultInvalidHandle;
  // An empty tree is replaced by a header-only tree of kCanHeaderSize bytes, so clearing the
  // filter still sends a well-formed header.
  uint8_t empty[kCanHeaderSize] = {};
  if (tree.empty()) {
    StoreU16(empty, kEmptyFilterTreeVersion);
    StoreU16(empty + 2, kCanHeaderSize);
    tree = empty;
  }
  CANHdr header;
  // The header's size must cover at least itself and no more than the bytes given; any bytes past
  // totalSize are not sent.
  if (!ReadCanHeader(tree, header) || header.totalSize < kCanHeaderSize ||
      header.totalSize > tree.size()) {
    return kResultInvalidFilter;
  }
  // The body holds the cursor id in 4 bytes and the timeout in 4 bytes, then the tree.
  std::vector<uint8_t> body(8 + size_t{header.totalSize});
  StoreI32(body.data(), table->ServerCursorId());
  StoreU32(body.data() + 4, timeoutMs);
  std::copy_n(tree.begin(), header.totalSize, body.begin() + 8);
  return table->SendRequest(kMsgServerFilter, body.data(), static_cast<uint32_t>(body.size()),
                            false, nullptr, 0, false);
}

}  // namespace ze
