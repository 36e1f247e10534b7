// TzeTable: which index the cursor follows, what the current index holds, and the index
// definitions read from the server.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "platform/dataset/try_finally.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/bde_records.h"

namespace ze {
namespace {

// The descriptor's key field count, never more than the descriptor has room for.
size_t KeyFieldCount(uint16_t count) { return std::min<size_t>(count, kIdxMaxKeyFields); }

}  // namespace

// ----- Index selection

std::string TzeTable::IndexName() const { return indexByName_ ? indexName_ : std::string(); }

// Setting a name always selects by name, even an empty one.
void TzeTable::SetIndexName(const std::string& name) { ChangeIndex(name, true); }

std::string TzeTable::IndexFieldNames() const {
  // Only one of the two properties reads back non-empty: the one that made the selection.
  return indexByName_ ? std::string() : indexFieldNames_;
}

// An empty field list selects by name with an empty name. For example, SetIndexFieldNames("") then
// reads back empty from both properties.
void TzeTable::SetIndexFieldNames(const std::string& names) { ChangeIndex(names, names.empty()); }

void TzeTable::ChangeIndex(const std::string& value, bool byName) {
  // A repeat of the current mode and value changes nothing.
  if (byName == indexByName_ && value == (byName ? indexName_ : indexFieldNames_)) return;
  std::string resolved;
  if (Active()) {
    CheckBrowseMode();
    // Resolving comes first, so an unknown name raises before the cursor is touched.
    resolved = ResolveIndexName(value, byName);
    SwitchCursorIndex(resolved);
    // SwitchCursorIndex resets the server range, so the master range has to be applied again under
    // the new index.
    ApplyMasterRange();
  }
  if (byName) {
    indexName_ = value;
  } else {
    // In field-list mode, IndexName stays empty to callers, but the resolved name is kept here. On
    // a closed table it is empty.
    indexName_ = resolved;
    indexFieldNames_ = value;
  }
  indexByName_ = byName;
  if (Active()) Resync(0);
}

std::string TzeTable::ResolveIndexName(const std::string& text, bool byName) {
  // Empty text resolves to an empty name without reading the definitions.
  if (text.empty()) return {};
  UpdateIndexDefs();
  if (byName) {
    if (indexDefs_.IndexOf(text) < 0) {
      RaiseComponentError(this, DatasetTextFmt(kDsIndexNameUnknown, {text}));
    }
    return text;
  }
  // The name comes from whichever index definition FindIndexForFields returns for the field list.
  return indexDefs_.FindIndexForFields(text).Name();
}

void TzeTable::SwitchToStartIndex() {
  // Marks the definitions stale, so each open reads them again from the server.
  indexDefs_.SetUpdated(false);
  const std::string name =
      ResolveIndexName(indexByName_ ? indexName_ : indexFieldNames_, indexByName_);
  if (name.empty()) return;
  const TzeResult result = Engine().SwitchToIndex(cursor_, name.c_str(), nullptr, 0, false);
  if (result != kResultOk) {
    // On failure the new cursor is closed and the member cleared before raising, so the table
    // holds no cursor that half opened.
    Engine().CloseCursor(cursor_);
    cursor_ = nullptr;
    RaiseIfError(result);
  }
}

void TzeTable::SwitchCursorIndex(const std::string& name) {
  // Tolerant, because the index the range was set on may already be gone.
  ResetServerRange(true);
  UpdateCursorPos();
  // The last argument asks to keep the current record in the new order.
  TzeResult result = Engine().SwitchToIndex(cursor_, name.c_str(), nullptr, 0, true);
  // Not on a record: the new index starts at its beginning.
  if (result == kResultNoCurrentRecord) {
    result = Engine().SwitchToIndex(cursor_, name.c_str(), nullptr, 0, false);
  }
  RaiseIfError(result);
  ClearIndexInfo();
  // A bookmark holds the index's key: its size, and so the buffers', follow the index.
  SetBufListSize(0);
  try {
    ComputeRecordLayout(true);
    SetBookmarkSize(bookmarkSize_);
    // One buffer more than BufferCount.
    SetBufListSize(BufferCount() + 1);
  } catch (...) {
    // Cleanup failures are swallowed, so the original exception is the one that propagates.
    try {
      SetState(db::dsInactive);
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  // Key fields, key length and case sensitivity are read only once the cursor is on the new index.
  ReadIndexInfo();
}

// ----- The current index

void TzeTable::ReadIndexInfo() {
  std::array<uint8_t, kIdxDescSize> bytes{};
  // If the engine gives no descriptor, the info stays as ClearIndexInfo left it.
  if (Engine().GetIndexDesc(cursor_, 0, bytes) != kResultOk) return;
  const IDXDesc desc = ReadIdxDesc(bytes);
  indexCaseInsensitive_ = desc.caseInsensitive;
  const size_t count = KeyFieldCount(desc.fieldsInKey);
  indexFields_.assign(desc.keyFields.begin(), desc.keyFields.begin() + static_cast<long>(count));
  keyLength_ = desc.keyLength;
  // The six extra bytes are the key information block that table_keys.cpp lays out after the
  // record image.
  keyBufferSize_ = recordLength_ + 6;
}

void TzeTable::ClearIndexInfo() {
  indexFields_.clear();
  keyLength_ = 0;
  indexCaseInsensitive_ = false;
}

bool TzeTable::GetIsIndexField(db::TField* field) {
  // Membership is by field number, in any position of the key.
  return std::find(indexFields_.begin(), indexFields_.end(), field->FieldNo()) !=
         indexFields_.end();
}

db::TField* TzeTable::tcGetIndexField(int index) {
  // Raises rather than reading past the key's field list.
  if (index < 0 || index >= static_cast<int>(indexFields_.size())) {
    RaiseComponentError(this, DatasetText(kDsIndexFieldOutOfRange));
  }
  db::TField* field = FieldByNumber(indexFields_[static_cast<size_t>(index)]);
  // A key field number with no TField behind it, for example on a table without that persistent
  // field, raises as well.
  if (field == nullptr) RaiseComponentError(this, DatasetText(kDsIndexFieldNotFound));
  return field;
}

// ----- Index definitions

void TzeTable::UpdateIndexDefs() {
  // The definitions are cached until something marks them not updated, as SwitchToStartIndex does.
  if (indexDefs_.Updated()) return;
  OpenOwningDatabase(true);
  db::TryFinally(
      [&] {
        // A closed table opens a cursor just for this read; CloseTableCursor closes only that
        // temporary.
        TttBaseTable* temporary = cursor_ == nullptr ? OpenTableCursor("") : nullptr;
        TttBaseTable* cursor = cursor_ != nullptr ? cursor_ : temporary;
        db::TryFinally(
            [&] {
              // The field definitions are loaded first, because DescToIndexDef turns key field
              // numbers into names through them.
              if (!FieldDefs().Updated()) {
                LoadFieldDefs(cursor);
                FieldDefs().SetUpdated(true);
              }
              // A failure is raised rather than taken for a table without indexes: a name the
              // server knows must not be reported unknown.
              std::array<uint8_t, kCurPropsSize> props{};
              RaiseIfError(Engine().GetCursorProps(cursor, props));
              const uint16_t count = ReadCurProps(props).indexes;
              // One fixed-size descriptor per index. With 3 indexes the buffer is 3 × kIdxDescSize
              // bytes, and descriptor i starts at i × kIdxDescSize.
              std::vector<uint8_t> descs(size_t{count} * kIdxDescSize, 0);
              RaiseIfError(Engine().GetIndexDescs(cursor, descs));
              // The old definitions are cleared only after both engine reads have succeeded.
              indexDefs_.Clear();
              for (uint16_t i = 0; i < count; ++i) {
                DescToIndexDef(ReadIdxDesc(
                    std::span(descs).subspan(size_t{i} * kIdxDescSize, kIdxDescSize)));
              }
              indexDefs_.SetUpdated(true);
            },
            [&] { CloseTableCursor(temporary); });
      },
      [&] { OpenOwningDatabase(false); });
}

void TzeTable::DescToIndexDef(const IDXDesc& desc) {
  db::TIndexOptions options = 0;
  if (desc.primary) options |= db::ixPrimary;
  if (desc.unique) options |= db::ixUnique;
  if (desc.descending) options |= db::ixDescending;
  if (desc.caseInsensitive) options |= db::ixCaseInsensitive;
  const size_t count = KeyFieldCount(desc.fieldsInKey);
  // An index whose key lists no fields is still recorded, as an expression index.
  if (desc.expressionIndex || count == 0) options |= db::ixExpression;
  std::string fields;
  for (size_t i = 0; i < count; ++i) {
    const int number = desc.keyFields[i];
    for (int d = 0; d < FieldDefs().Count(); ++d) {
      if (FieldDefs()[d].FieldNo() != number) continue;
      // Names are joined with ';' in key order. Key fields {2, 1} with definitions A = 1 and B = 2
      // give "B;A". A number with no definition is skipped.
      if (!fields.empty()) fields += ';';
      fields += FieldDefs()[d].Name();
      break;
    }
  }
  indexDefs_.Add(desc.name, fields, options);
}

}  // namespace ze
