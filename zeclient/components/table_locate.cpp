// TzeTable: Locate and Lookup by any fields. Fields that lead the current index are searched on
// the table's own cursor; other fields through a second cursor on an index that fits (kept for
// the next search of the same fields); fields no index fits by a filter over every record.
#include <vector>

#include "platform/dataset/filter_expr.h"
#include "platform/dataset/try_finally.h"
#include "zeclient/components/database_error.h"
#include "zeclient/components/engine_access.h"
#include "zeclient/components/search_results.h"
#include "zeclient/components/table.h"

namespace ze {
namespace {

bool IsStringField(const db::TField& field) {
  // Only these two types take a partial key or a partial comparison.
  return field.DataType() == db::ftString || field.DataType() == db::ftFixedChar;
}

// The value for the i-th of the fields: the whole value for one field, else element i.
const db::Variant& ValueFor(const std::vector<db::TField*>& fields, const db::Variant& values,
                            size_t i) {
  // One field takes the whole value; several take element i. For example, "A;B" with [x, y] gives
  // x, then y.
  return fields.size() == 1 ? values : values[static_cast<int>(i)];
}

}  // namespace

bool TzeTable::Locate(const std::string& keyFields, const db::Variant& keyValues,
                      db::TLocateOptions options) {
  DoBeforeScroll();
  // Only Locate moves the table's own cursor onto a hit found on the lookup cursor.
  const bool found = FindByKeyFields(keyFields, keyValues, options, true);
  if (found) {
    Resync(db::rmExact | db::rmCenter);
    DoAfterScroll();
  }
  return found;
}

db::Variant TzeTable::Lookup(const std::string& keyFields, const db::Variant& keyValues,
                             const std::string& resultFields) {
  // A miss answers Null, not an exception.
  if (!FindByKeyFields(keyFields, keyValues, 0, false)) return db::Variant::Null();
  // The calculated fields are computed on the temporary buffer, so the result can include them
  // without moving the dataset.
  TempState calculating(*this, db::dsCalcFields);
  CalculateFields(TempBuffer());
  return FieldValues(resultFields);
}

bool TzeTable::FindByKeyFields(const std::string& keyFields, const db::Variant& keyValues,
                               db::TLocateOptions options, bool synchronise) {
  CheckBrowseMode();
  CursorPosChanged();
  uint8_t* const buffer = TempBuffer();
  std::vector<db::TField*> fields;
  GetFieldList(fields, keyFields);
  const bool caseInsensitive = (options & db::loCaseInsensitive) != 0;
  // The table's own cursor is used when the fields lead its current index with the same case
  // sensitivity. Otherwise the cached lookup cursor is used; it is nullptr when no index fits, and
  // that case takes the filter path.
  TttBaseTable* search = FieldsMatchIndex(fields, caseInsensitive)
                             ? cursor_
                             : GetKeyFieldsCursor(keyFields, caseInsensitive);
  TzeResult result = kResultOk;
  if (search != nullptr) {
    {
      // In dsFilter with filterRecord_ on the temporary buffer, SetAsVariant writes the search
      // values into that buffer.
      TempState filtering(*this, db::dsFilter);
      uint8_t* const previous = filterRecord_;
      filterRecord_ = buffer;
      db::TryFinally(
          [&] {
            Engine().InitRecord(search, buffer);
            for (size_t i = 0; i < fields.size(); ++i) {
              fields[i]->SetAsVariant(ValueFor(fields, keyValues, i));
            }
            auto fieldCount = static_cast<uint16_t>(fields.size());
            uint16_t partialLength = 0;
            // A partial search drops the last string field from the counted key and gives its
            // length instead. Fields A and B with B = "Con" give count 1 and partial length 3.
            if ((options & db::loPartialKey) != 0 && !fields.empty() &&
                IsStringField(*fields.back())) {
              --fieldCount;
              partialLength = static_cast<uint16_t>(fields.back()->AsString().size());
            }
            // The same buffer carries the key in and the found record out.
            result = Engine().GetRecordForKey(search, false, fieldCount, partialLength, buffer,
                                              buffer);
          },
          [&] { filterRecord_ = previous; });
    }
    // A hit on the lookup cursor moves the table's own cursor to it only when synchronising.
    if (result == kResultOk && synchronise && search == lookupCursor_) {
      result = Engine().SetToCursor(cursor_, lookupCursor_);
    }
  } else {
    // The scan starts at the beginning, so the first record through the filter is the first match
    // in cursor order.
    RaiseIfError(Engine().SetToBegin(cursor_));
    TttFilterListItem* filter = BuildKeyFieldsFilter(fields, keyValues, options);
    // A filter that is not on would let the first record pass for the one looked for.
    db::TryFinally(
        [&] {
          RaiseIfError(Engine().ActivateFilter(cursor_, filter));
          result = Engine().GetNextRecord(cursor_, kNoLock, buffer, nullptr);
        },
        [&] { RaiseIfError(Engine().DropFilter(cursor_, filter)); });
  }
  // A miss returns false; any other failure raises.
  if (result != kResultOk && !IsNotFoundResult(result)) RaiseIfError(result);
  return result == kResultOk;
}

TttFilterListItem* TzeTable::BuildKeyFieldsFilter(const std::vector<db::TField*>& fields,
                                                  const db::Variant& values,
                                                  db::TLocateOptions options) {
  // Comparisons are exact, except the last string field under loPartialKey.
  db::TFilterOptions filterOptions = db::foNoPartialCompare;
  if ((options & db::loCaseInsensitive) != 0) filterOptions |= db::foCaseInsensitive;
  db::TFilterExpr expr(*this, filterOptions);
  db::TExprNode* tree = nullptr;
  for (size_t i = 0; i < fields.size(); ++i) {
    db::TExprNode* compare =
        expr.NewCompareNode(*fields[i], db::coEQ, ValueFor(fields, values, i));
    if (i + 1 == fields.size() && (options & db::loPartialKey) != 0 &&
        IsStringField(*fields[i])) {
      compare->partial = true;
    }
    // Each new comparison goes on the left of an AND with the tree built so far. Three fields give
    // AND(c3, AND(c2, c1)).
    tree = tree == nullptr
               ? compare
               : expr.NewNode(db::enOperator, db::coAND, db::Variant(), compare, tree);
  }
  TttFilterListItem* filter = nullptr;
  // The filter is added switched off; FindByKeyFields switches it on and drops it.
  RaiseIfError(Engine().AddFilter(cursor_, 0, 0, false, expr.GetFilterData(tree), nullptr,
                                  filter));
  return filter;
}

bool TzeTable::FieldsMatchIndex(const std::vector<db::TField*>& fields,
                                bool caseInsensitive) const {
  // The fields must be a leading run of the index's key fields. With index fields {1, 3}, {1} fits
  // but {3} does not.
  if (caseInsensitive != indexCaseInsensitive_ || fields.size() > indexFields_.size()) {
    return false;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->FieldNo() != indexFields_[i]) return false;
  }
  return true;
}

TttBaseTable* TzeTable::GetKeyFieldsCursor(const std::string& fieldNames, bool caseInsensitive) {
  // A cache hit returns even a cached nullptr, so fields no index fits go straight to the filter
  // without a new lookup.
  if (lookupCached_ && fieldNames == lookupFieldNames_ &&
      caseInsensitive == lookupCaseInsensitive_) {
    return lookupCursor_;
  }
  DropKeyFieldsCursor();
  // A clone is made only when some index definition fits the fields and the case sensitivity.
  if (const db::TIndexDef* index = indexDefs_.GetIndexForFields(fieldNames, caseInsensitive)) {
    RaiseIfError(Engine().CloneCursor(cursor_, true, false, lookupCursor_));
    const TzeResult result =
        Engine().SwitchToIndex(lookupCursor_, index->Name().c_str(), nullptr, 0, false);
    if (result != kResultOk) {
      // A clone that cannot switch to the index is closed before raising.
      Engine().CloseCursor(lookupCursor_);
      RaiseIfError(result);
    }
  }
  // The fields are cached whether or not an index fitted.
  lookupFieldNames_ = fieldNames;
  lookupCaseInsensitive_ = caseInsensitive;
  lookupCached_ = true;
  return lookupCursor_;
}

void TzeTable::DropKeyFieldsCursor() {
  // Also clears the cache, so the next search of any fields asks for an index again.
  if (lookupCursor_ != nullptr) Engine().CloseCursor(lookupCursor_);
  lookupCursor_ = nullptr;
  lookupFieldNames_.clear();
  lookupCaseInsensitive_ = false;
  lookupCached_ = false;
}

}  // namespace ze
