// TzeTable: opening and closing, the cursor, the field definitions and the record layout.
#include <array>
#include <exception>
#include <functional>
#include <initializer_list>

#include "platform/dataset/try_finally.h"
#include "zeclient/components/component_errors.h"
#include "zeclient/components/database.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/table.h"
#include "zeclient/components/table_field_defs.h"
#include "zeclient/components/table_proxy.h"
#include "zeclient/engine/bde_records.h"
#include "zeclient/engine/client_table.h"
#include "zeclient/transport/client_comms_engine.h"

namespace ze {
namespace {

// Runs every step, also after one fails; the first failure passes on at the end.
void RunEvery(std::initializer_list<std::function<void()>> steps) {
  std::exception_ptr first;
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

// ----- The cursor

TttBaseTable* TzeTable::OpenTableCursor(const std::string& indexName) {
  TttBaseDatabase* database = DatabaseHandle();
  TttBaseTable* cursor = nullptr;
  auto open = [&](uint32_t openMode) {
    return Engine().OpenTable(database, TableName().c_str(), nullptr, indexName.c_str(), nullptr,
                              0, openMode, exclusive_ ? kShareExclusive : kShareShared,
                              kTranslateLogical, false, nullptr, cursor);
  };
  TzeResult result = open(readOnly_ ? kOpenReadOnly : kOpenReadWrite);
  if (result == kResultTableReadOnly) {
    if (readOnly_) RaiseComponentError(this, DatasetText(kDsReadOnlyWhenReadOnly));
    // The server lets the table only be read: so be it, from now on.
    readOnly_ = true;
    result = open(kOpenReadOnly);
  }
  RaiseIfError(result);
  return cursor;
}

TttBaseTable* TzeTable::tcCreateHandle() {
  if (TableName().empty()) RaiseComponentError(this, DatasetText(kDsNoTableName));
  return OpenTableCursor("");
}

void TzeTable::CloseTableCursor(TttBaseTable*& cursor) {
  DropKeyFieldsCursor();
  if (cursor == nullptr) return;
  Engine().RelRecordLock(cursor, false);
  Engine().CloseCursor(cursor);
  cursor = nullptr;
}

// ----- Opening and closing

void TzeTable::OpenCursor(bool infoQuery) {
  OpenOwningDatabase(true);
  proxy_->Open();
  cursor_ = tcCreateHandle();
  if (cursor_ == nullptr) RaiseComponentError(this, DatasetText(kDsNoCursorHandle));
  SwitchToStartIndex();
  TDataSet::OpenCursor(infoQuery);
}

void TzeTable::InternalOpen() {
  if (auto* table = dynamic_cast<TZEClientTable*>(cursor_); table != nullptr) {
    table->OnCheckAbort = [this](bool& cancel) { DoServerFilterTimeout(cancel); };
  }
  ReadCursorSizes();
  InternalInitFieldDefs();
  ReadIndexInfo();
  if (DefaultFields()) CreateFields();
  // Replies left over from before the open must not be taken for this cursor's.
  if (auto* table = dynamic_cast<TZEClientTable*>(cursor_); table != nullptr) {
    if (TzeClientCommsEngine* comms = table->CommsEngine()) comms->DropQueuedReplies();
  }
  BindFields(true);
  ComputeRecordLayout(false);
  SetBookmarkSize(bookmarkSize_);
  CreateKeyBuffers();
  Engine().SetToBegin(cursor_);
  ApplyMasterRange();
  OpenFilters();
}

void TzeTable::CloseCursor() {
  // Every step runs, also after one fails: whatever the open took is given back.
  RunEvery({[&] { TDataSet::CloseCursor(); },
            [&] { CloseTableCursor(cursor_); },
            [&] {
              // A cursor from before a lost connection may have been the last thing that held
              // its old database, and that the old client session.
              if (owningDatabase_ != nullptr && !proxy_->DatabaseGone()) {
                owningDatabase_->FreeStrandedHandles();
              }
            },
            [&] {
              // The proxy must not close this table again while it closes.
              closingProxy_ = true;
              db::TryFinally([&] { if (proxy_->Active()) proxy_->Close(); },
                             [&] { closingProxy_ = false; });
            },
            [&] {
              if (databaseUses_ > 0) OpenOwningDatabase(false);
            }});
}

void TzeTable::InternalClose() {
  // A filter the server cannot take back any more does not keep the rest open.
  RunEvery({[&] { CloseFilters(); },
            [&] { DisposeKeyBuffers(); },
            [&] {
              BindFields(false);
              if (DefaultFields()) DestroyFields();
            },
            [&] { ClearIndexInfo(); }});
}

// ----- Field definitions

void TzeTable::InitFieldDefs() {
  OpenOwningDatabase(true);
  db::TryFinally(
      [&] {
        if (TableName().empty()) RaiseComponentError(this, DatasetText(kDsTableUnnamed));
        if (cursor_ != nullptr) {
          LoadFieldDefs(cursor_);
          return;
        }
        TttBaseTable* cursor = OpenTableCursor("");
        db::TryFinally([&] { LoadFieldDefs(cursor); }, [&] { CloseTableCursor(cursor); });
      },
      [&] { OpenOwningDatabase(false); });
}

void TzeTable::InternalInitFieldDefs() { LoadFieldDefs(cursor_); }

void TzeTable::LoadFieldDefs(TttBaseTable* cursor) {
  FieldDefs().Clear();
  valueSizes_.assign(1, 0);
  auto* server = dynamic_cast<TzeServerCursor*>(cursor);
  if (server == nullptr) RaiseResultError(kResultInvalidHandle);
  const TzeDataDictionary& dictionary = server->Dictionary();
  for (int32_t i = 0; i < dictionary.FieldCount(); ++i) {
    const TzeFieldDescriptor& field = dictionary.GetFieldDescriptor(i);
    valueSizes_.push_back(CursorValueSize(field.type, field.length));
    const auto shape = FieldDefShapeOf(field.type, field.length);
    if (!shape) continue;
    FieldDefs().Add(field.name, shape->type, shape->size, field.required, i + 1);
  }
}

size_t TzeTable::ValueSize(const db::TField* field) const {
  const auto number = static_cast<size_t>(field->FieldNo());
  return number < valueSizes_.size() ? valueSizes_[number] : 0;
}

// ----- Record layout

void TzeTable::ReadCursorSizes() {
  std::array<uint8_t, kCurPropsSize> bytes{};
  RaiseIfError(Engine().GetCursorProps(cursor_, bytes));
  const CURProps props = ReadCurProps(bytes);
  // The cursor fills whole records and bookmarks into our buffers: the sizes it reports must be
  // the sizes it fills, or a record would run past its buffer.
  if (props.recordBufferSize != cursor_->GetRecordSize() ||
      props.bookmarkSize != cursor_->GetBookmarkSize()) {
    RaiseResultError(kResultOutOfRange);
  }
  recordLength_ = props.recordBufferSize;
  bookmarkSize_ = props.bookmarkSize;
}

void TzeTable::ComputeRecordLayout(bool reRead) {
  if (reRead) ReadCursorSizes();
  bookmarkOffset_ = recordLength_ + CalcFieldsSize();
  flagOffset_ = bookmarkOffset_ + bookmarkSize_;
  bufferSize_ = flagOffset_ + 1;
}

}  // namespace ze
