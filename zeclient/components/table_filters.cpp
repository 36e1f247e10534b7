// TzeTable: filters by text and by event, on the client cursor or on the server, and the searches
// that honour them (FindFirst, FindNext, FindPrior, FindLast).
#include <span>

#include "platform/dataset/filter_expr.h"
#include "platform/dataset/try_finally.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/search_results.h"
#include "zeclient/components/table.h"
#include "zeclient/engine/client_table.h"

namespace ze {

// ----- Filter handles on the cursor

void TzeTable::AddExpressionFilter(const std::string& text, db::TFilterOptions options) {
  // Parses the text against this table's fields and registers the result as a cursor filter with
  // no client data and no callback. The handle lands in expressionFilter_. The filter stays off
  // until ActivateFilters or ChangeFilter turns it on.
  const db::TExprParser parser(*this, text, options);
  RaiseIfError(Engine().AddFilter(cursor_, 0, 0, false, parser.FilterData(), nullptr,
                                  expressionFilter_));
}

void TzeTable::AddCallbackFilter() {
  // The table itself goes in as the client data, so that the engine's calls to
  // FilterRecordCallback can find which table's handler to run.
  RaiseIfError(Engine().AddFilter(cursor_, reinterpret_cast<uintptr_t>(this), 0, false, {},
                                  &TzeTable::FilterRecordCallback, callbackFilter_));
}

// The engine calls this for each record it weighs. It returns 1 to keep the record and 0 to skip
// it; the record length is not used.
int16_t TzeTable::FilterRecordCallback(uintptr_t clientData, const uint8_t* record, int32_t) {
  auto* table = reinterpret_cast<TzeTable*>(clientData);
  // While the handler runs, the table is in dsFilter and filterRecord_ points at the engine's
  // record, so the handler's field reads see the candidate. The pointer it had before is kept and
  // put back afterwards.
  TempState filtering(*table, db::dsFilter);
  uint8_t* const previous = table->filterRecord_;
  table->filterRecord_ = const_cast<uint8_t*>(record);
  // With no handler, or a handler that leaves the flag alone, every record passes.
  bool accept = true;
  try {
    if (table->OnFilterRecord()) table->OnFilterRecord()(*table, accept);
  } catch (...) {
    // The user hears of it; the walk goes on with the answer as it stands.
    db::HandleApplicationException();
  }
  // This also runs after a handler throws, because the catch above swallows the exception.
  table->filterRecord_ = previous;
  return accept ? 1 : 0;
}

void TzeTable::SendServerFilter(const std::string& text, db::TFilterOptions options,
                                TzeWord32 timeout) {
  // Empty text never reaches the parser; it clears whatever filter the server holds.
  if (text.empty()) {
    ClearServerFilter();
    return;
  }
  const db::TExprParser parser(*this, text, options);
  RaiseIfError(ClientTableSetServerFilter(cursor_, parser.FilterData(), timeout));
}

void TzeTable::ClearServerFilter() {
  // An empty filter with a zero timeout tells the server to stop filtering.
  RaiseIfError(ClientTableSetServerFilter(cursor_, {}, 0));
}

void TzeTable::ActivateFilters() {
  // The server filter is sent afresh from the current text on each activation. The local filters
  // are only switched on, and only if they were created.
  if (filterEval_ == zeeServer) SendServerFilter(Filter(), FilterOptions(), filterTimeout_);
  if (expressionFilter_ != nullptr) {
    RaiseIfError(Engine().ActivateFilter(cursor_, expressionFilter_));
  }
  if (callbackFilter_ != nullptr) RaiseIfError(Engine().ActivateFilter(cursor_, callbackFilter_));
}

void TzeTable::DeactivateFilters() {
  // Mirrors ActivateFilters: the server filter is cleared, while the local filters stay registered
  // but switched off.
  if (filterEval_ == zeeServer) ClearServerFilter();
  if (expressionFilter_ != nullptr) {
    RaiseIfError(Engine().DeactivateFilter(cursor_, expressionFilter_));
  }
  if (callbackFilter_ != nullptr) {
    RaiseIfError(Engine().DeactivateFilter(cursor_, callbackFilter_));
  }
}

void TzeTable::DropFilters() {
  TttFilterListItem* expression = expressionFilter_;
  TttFilterListItem* callback = callbackFilter_;
  // The members are cleared before any drop, so a failing drop leaves no handle behind that could
  // be dropped twice.
  expressionFilter_ = nullptr;
  callbackFilter_ = nullptr;
  // The callback filter is dropped even when dropping the expression filter raises.
  db::TryFinally(
      [&] {
        if (expression != nullptr) RaiseIfError(Engine().DropFilter(cursor_, expression));
      },
      [&] {
        if (callback != nullptr) RaiseIfError(Engine().DropFilter(cursor_, callback));
      });
}

void TzeTable::OpenFilters() {
  // An expression filter is built only for local evaluation. Server evaluation sends its text in
  // ActivateFilters instead.
  if (filterEval_ == zeeLocal && !Filter().empty()) {
    AddExpressionFilter(Filter(), FilterOptions());
  }
  if (OnFilterRecord()) AddCallbackFilter();
  // The filters exist from open on, but they filter only while Filtered is set.
  if (Filtered()) ActivateFilters();
}

void TzeTable::CloseFilters() {
  // DropFilters runs even if deactivating fails, so the handles are given back either way.
  db::TryFinally(
      [&] {
        if (Filtered()) DeactivateFilters();
      },
      [&] { DropFilters(); });
}

void TzeTable::DoServerFilterTimeout(bool& cancel) {
  // With no handler assigned, `cancel` keeps whatever value the caller passed in.
  if (OnServerFilterTimeout) OnServerFilterTimeout(*this, cancel);
}

// ----- Properties

void TzeTable::SetFilterText(const std::string& text) {
  // Each setter passes the other three current values, so ChangeFilter sees exactly one of them
  // change.
  ChangeFilter(text, FilterOptions(), filterTimeout_, filterEval_);
}

void TzeTable::SetFilterOptions(db::TFilterOptions value) {
  ChangeFilter(Filter(), value, filterTimeout_, filterEval_);
}

void TzeTable::SetFilterEval(TzeFilterEvaluationType value) {
  ChangeFilter(Filter(), FilterOptions(), filterTimeout_, value);
}

void TzeTable::SetFilterTimeout(TzeWord32 value) {
  ChangeFilter(Filter(), FilterOptions(), value, filterEval_);
}

void TzeTable::ChangeFilter(const std::string& text, db::TFilterOptions options,
                            TzeWord32 timeout, TzeFilterEvaluationType evaluation) {
  // Nothing to do when all four match what is held.
  if (text == Filter() && options == FilterOptions() && evaluation == filterEval_ &&
      timeout == filterTimeout_) {
    return;
  }
  // A closed table only records the settings; OpenFilters builds the filters when it opens.
  if (!Active()) {
    TDataSet::SetFilterText(text);
    TDataSet::SetFilterOptions(options);
    filterTimeout_ = timeout;
    filterEval_ = evaluation;
    return;
  }
  CheckBrowseMode();
  // The old local filter goes even when the evaluation stays local, because its text or options
  // may be the thing that changed. The handle is cleared before the drop.
  if (filterEval_ == zeeLocal && expressionFilter_ != nullptr) {
    TttFilterListItem* old = expressionFilter_;
    expressionFilter_ = nullptr;
    RaiseIfError(Engine().DropFilter(cursor_, old));
  }
  // Leaving server evaluation clears the server's filter. Staying on the server relies on
  // ActivateFilters below to send the new text over the old one.
  if (filterEval_ == zeeServer && evaluation == zeeLocal) ClearServerFilter();
  filterEval_ = evaluation;
  filterTimeout_ = timeout;
  TDataSet::SetFilterText(text);
  // The options go with the text they are sent with.
  TDataSet::SetFilterOptions(options);
  if (!text.empty()) {
    if (evaluation == zeeServer) {
      if (Filtered()) ActivateFilters();
    } else {
      AddExpressionFilter(text, options);
      if (Filtered()) RaiseIfError(Engine().ActivateFilter(cursor_, expressionFilter_));
    }
  } else if (evaluation == zeeServer && Filtered()) {
    // No text, no filter: the server stops filtering with the text it had.
    ClearServerFilter();
  }
  // The cursor moves to the first record that passes the new filter.
  if (Filtered()) First();
}

void TzeTable::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  // Turning Filtered to the value it already has does nothing.
  if (value == Filtered()) return;
  DropKeyFieldsCursor();
  // Turning filtering off always starts again from the beginning. Turning it on does so only with
  // filterResync_; otherwise the cursor stays where it was.
  const bool resync = !value || filterResync_;
  if (resync) Engine().SetToBegin(cursor_);
  if (value) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
  // The base flag changes only after the engine calls succeed, so a raise leaves Filtered as it
  // was.
  TDataSet::SetFiltered(value);
  if (resync) First();
}

void TzeTable::SetOnFilterRecord(db::TFilterRecordEvent handler) {
  // Clearing a handler that was never set does nothing.
  if (!handler && !OnFilterRecord()) return;
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  if (callbackFilter_ != nullptr) {
    TttFilterListItem* old = callbackFilter_;
    callbackFilter_ = nullptr;
    RaiseIfError(Engine().DropFilter(cursor_, old));
  }
  // Read before the move, because `handler` is empty afterwards.
  const bool assigned = static_cast<bool>(handler);
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (assigned) {
    AddCallbackFilter();
    // A new callback filter is switched on only while the table is filtered, matching OpenFilters.
    if (Filtered()) RaiseIfError(Engine().ActivateFilter(cursor_, callbackFilter_));
  }
  if (Filtered()) First();
}

// ----- Searching with the filters

bool TzeTable::FindRecord(bool restart, bool goForward) {
  // Runs the scroll and position bookkeeping before the cursor moves, as any scroll does.
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  // An unfiltered table searches with its filters all the same, for the search's length.
  const bool temporary = !Filtered();
  TzeResult result = kResultOk;
  // Filters switched on only for this search are switched off again even if the search raises.
  db::TryFinally(
      [&] {
        if (temporary) ActivateFilters();
        if (goForward) {
          // With restart the search runs from an end of the cursor; without it, from the current
          // record.
          if (restart) RaiseIfError(Engine().SetToBegin(cursor_));
          result = Engine().GetNextRecord(cursor_, kNoLock, nullptr, nullptr);
        } else {
          if (restart) RaiseIfError(Engine().SetToEnd(cursor_));
          result = Engine().GetPriorRecord(cursor_, kNoLock, nullptr, nullptr);
        }
      },
      [&] {
        if (temporary) DeactivateFilters();
      });
  if (result != kResultOk) {
    // Running off the filtered records returns false; any other failure raises.
    if (!IsNotFoundResult(result)) RaiseIfError(result);
    return false;
  }
  // Only a found record moves the dataset, and the record is centred in the buffers.
  Resync(db::rmExact | db::rmCenter);
  DoAfterScroll();
  return true;
}

}  // namespace ze
