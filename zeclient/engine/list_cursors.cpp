// The table, field, index and validity-check lists of a client database.
#include "zeclient/engine/list_cursors.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/client_database.h"
#include "zeclient/engine/field_conversion.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

// ClearRecordProps zeroes only the first four bytes of a caller's record properties.
constexpr size_t kRecordPropsCleared = 4;
constexpr size_t kNameWidth = 32;
constexpr size_t kWildcardWidth = 36;  // 35 characters
constexpr size_t kRowExtensionOffset = 32;
constexpr size_t kRowExtensionWidth = 4;
constexpr size_t kRowSizeOffset = 36;
// The joined "name.extension" is cut to this length. For example, "ORDERS" and "DAT" give
// "ORDERS.DAT" unchanged, while a long table name loses the end of its extension.
constexpr size_t kJoinedFileNameMax = 35;
// Stored at offset 2 of a validity row for a field that has no validity descriptor of its own.
constexpr uint16_t kRequiredWord = 0xFFFF;
constexpr std::string_view kTableType = "ZE";
// Answered when the fetched dictionary stream cannot be parsed.
constexpr TzeResult kResultDataCorruption = 0x2103;

// A null recordProps is allowed and left alone.
void ClearRecordProps(uint8_t* recordProps) {
  if (recordProps != nullptr) std::memset(recordProps, 0, kRecordPropsCleared);
}

// ValidityRowField and ValidityRowCount both use this test, so the two agree on which fields own
// rows and in what order.
bool HasValidityRow(const TzeDataDictionary& dictionary, int32_t field) {
  return dictionary.IsFieldRequired(field) || dictionary.GetFieldValidity(field) != nullptr;
}

}  // namespace

// ----- Table list

TzeTableListTable::TzeTableListTable(TZEClientDatabase& database, bool extended, bool system,
                                     std::string_view wildcard)
    : TttBaseTable(&database, 0, 1, 1, 0, "", "TblList", &database.Cursors()),
      commsEngine_(database.CommsEngine()),
      connection_(database.Connection()),
      databaseId_(database.ServerDatabaseId()),
      extended_(extended),
      system_(system),
      wildcard_(wildcard.substr(0, std::min(wildcard.size(), kWildcardWidth - 1))) {}

// CloseCursor answers kResultInvalidHandle on a closed cursor, so it is called only while the
// cursor is open.
TzeTableListTable::~TzeTableListTable() {
  if (IsOpen()) CloseCursor();
}

// Sends the database id at offset 0 and the wildcard as a short string at offset 4. Only a
// successful answer replaces rows_ and opens the cursor. Without a comms engine no request is
// made, and the answer is an unknown network error.
TzeResult TzeTableListTable::OpenCursor() {
  uint8_t body[kTableListRequestSize] = {};
  StoreI32(body, databaseId_);
  PutShortStr(body, 4, kWildcardWidth, wildcard_);
  auto rows = std::make_unique<rtl::TMemoryStream>();
  const TzeResult result =
      commsEngine_ == nullptr
          ? kResultUnknownNetworkError
          : commsEngine_->RequestOn(connection_, kMsgTableList, body, sizeof body, false,
                                    rows.get(), 0, true);
  if (result != kResultOk) return Answer(result);
  // Rewinds the stream the comms engine filled, so the first GetNextRecord reads the first server
  // row.
  rows->SetPosition(0);
  rows_ = std::move(rows);
  SetOpen(true);
  return Answer(kResultOk);
}

TzeResult TzeTableListTable::CloseCursor() {
  if (!IsOpen()) return Answer(kResultInvalidHandle);
  rows_.reset();
  SetOpen(false);
  return Answer(kResultOk);
}

// The record and props are cleared before any read, so a caller gets zeros even at end of list. A
// short read of the final row counts as end of list. A null record still consumes a row.
TzeResult TzeTableListTable::GetNextRecord(uint32_t, uint8_t* record, uint8_t* recordProps) {
  ClearRecordProps(recordProps);
  if (record != nullptr) std::memset(record, 0, kTableRowSize);
  uint8_t row[kTableListServerRowSize];
  if (!rows_ || rows_->Read(row, sizeof row) < static_cast<int64_t>(sizeof row)) {
    return Answer(kResultEof);
  }
  if (record == nullptr) return Answer(kResultOk);
  const std::span<const uint8_t> in(row, sizeof row);
  TableListRow out;
  // The server row holds the name at offset 0, the extension at 32 and a four-byte size at 36. The
  // file name is built from the first two.
  out.tableName = GetShortStr(in, 0, kNameWidth);
  out.extension = GetShortStr(in, kRowExtensionOffset, kRowExtensionWidth);
  out.fileName = out.tableName + "." + out.extension;
  out.fileName.resize(std::min(out.fileName.size(), kJoinedFileNameMax));
  out.tableType = std::string(kTableType);
  out.size = LoadU32(row + kRowSizeOffset);
  WriteTableListRow(out, std::span<uint8_t>(record, kTableRowSize));
  return Answer(kResultOk);
}

// ----- Lists read from a table's dictionary

TzeDictionaryListTable::TzeDictionaryListTable(TZEClientDatabase& database,
                                               std::string_view listName,
                                               std::string_view tableName)
    : TttBaseTable(&database, 0, 1, 1, 0, "", listName, &database.Cursors()),
      database_(database),
      tableName_(tableName.substr(0, std::min<size_t>(tableName.size(), kMaxTableNameLength))) {}

TzeDictionaryListTable::~TzeDictionaryListTable() {
  if (IsOpen()) CloseCursor();
}

// bad_alloc is caught before std::exception because it derives from it; without that order it
// would be answered as corruption. Resetting nextRow_ makes a reopen start again at row 0.
TzeResult TzeDictionaryListTable::OpenCursor() {
  rtl::TMemoryStream stream;
  TzeResult result = database_.GetDictionary(tableName_, stream, false);
  if (result != kResultOk) return Answer(result);
  try {
    stream.SetPosition(0);
    dictionary_.ReadFromStream(stream);
  } catch (const std::bad_alloc&) {
    return Answer(kResultNoMemory);
  } catch (const std::exception&) {
    return Answer(kResultDataCorruption);
  }
  nextRow_ = 0;
  SetOpen(true);
  return Answer(kResultOk);
}

TzeResult TzeDictionaryListTable::CloseCursor() {
  if (!IsOpen()) return Answer(kResultInvalidHandle);
  SetOpen(false);
  return Answer(kResultOk);
}

// Rows are served in order from 0 to RowCount()-1. When BuildRow throws, nextRow_ is not advanced,
// so the next call tries the same row again. A null record skips building but still advances.
TzeResult TzeDictionaryListTable::GetNextRecord(uint32_t, uint8_t* record, uint8_t* recordProps) {
  ClearRecordProps(recordProps);
  if (!IsOpen() || nextRow_ >= RowCount()) return Answer(kResultEof);
  try {
    if (record != nullptr) BuildRow(nextRow_, record);
  } catch (const std::exception&) {
    // A dictionary entry the BDE records cannot describe.
    return Answer(kResultTranslateError);
  }
  ++nextRow_;
  return Answer(kResultOk);
}

TzeFieldListTable::TzeFieldListTable(TZEClientDatabase& database, std::string_view tableName,
                                     bool physicalTypes)
    : TzeDictionaryListTable(database, "FldList", tableName), physicalTypes_(physicalTypes) {}

// Row i describes dictionary field i.
int32_t TzeFieldListTable::RowCount() const { return ListDictionary().FieldCount(); }

// physicalTypes_ chooses between the raw physical descriptor and its BDE conversion.
void TzeFieldListTable::BuildRow(int32_t row, uint8_t* record) const {
  const FLDDesc physical = ConvertFieldDescToFld(ListDictionary().GetFieldDescriptor(row));
  WriteFldDesc(physicalTypes_ ? physical : ConvertFldDescToBde(physical),
               std::span<uint8_t>(record, kFldDescSize));
}

TzeIndexListTable::TzeIndexListTable(TZEClientDatabase& database, std::string_view tableName)
    : TzeDictionaryListTable(database, "IdxList", tableName) {}

int32_t TzeIndexListTable::RowCount() const { return ListDictionary().IndexCount(); }

void TzeIndexListTable::BuildRow(int32_t row, uint8_t* record) const {
  WriteIdxDesc(ConvertIndexDescToBde(ListDictionary().GetIndexDescriptor(row)),
               std::span<uint8_t>(record, kIdxDescSize));
}

TzeVChkListTable::TzeVChkListTable(TZEClientDatabase& database, std::string_view tableName)
    : TzeDictionaryListTable(database, "VChkList", tableName) {}

// Only fields that are required or have a validity descriptor give a row, so row numbers skip the
// other fields.
int32_t TzeVChkListTable::RowCount() const { return ValidityRowCount(ListDictionary()); }

void TzeVChkListTable::BuildRow(int32_t row, uint8_t* record) const {
  WriteValidityRow(ListDictionary(), ValidityRowField(ListDictionary(), row),
                   std::span<uint8_t>(record, kVchkDescSize));
}

// ----- Validity rows

int32_t ValidityRowField(const TzeDataDictionary& dictionary, int32_t row) {
  // Counts row down over the qualifying fields. For example, if fields 0 and 2 qualify and field 1
  // does not, row 1 passes field 0 (row becomes 0) and returns field 2. A negative or too-large
  // row returns -1.
  for (int32_t i = 0; i < dictionary.FieldCount() && row >= 0; ++i) {
    if (HasValidityRow(dictionary, i) && row-- == 0) return i;
  }
  return -1;
}

int32_t ValidityRowCount(const TzeDataDictionary& dictionary) {
  int32_t rows = 0;
  for (int32_t i = 0; i < dictionary.FieldCount(); ++i) {
    if (HasValidityRow(dictionary, i)) ++rows;
  }
  return rows;
}

void WriteValidityRow(const TzeDataDictionary& dictionary, int32_t field, std::span<uint8_t> out) {
  // Rows carry one-based field numbers: field 0 is written as 1.
  const auto number = static_cast<uint16_t>(field + 1);
  const bool required = dictionary.IsFieldRequired(field);
  if (const TzeValidityDescriptor* validity = dictionary.GetFieldValidity(field)) {
    WriteVchkDesc(ConvertValidityToBde(*validity, number, required), out);
    return;
  }
  // With no descriptor, the row is all zeros apart from the field number at offset 0 and
  // kRequiredWord at offset 2.
  std::fill_n(out.begin(), kVchkDescSize, uint8_t{0});
  StoreU16(out.data(), number);
  StoreU16(out.data() + 2, kRequiredWord);
}

}  // namespace ze
