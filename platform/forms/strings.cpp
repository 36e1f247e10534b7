// The item lists of list controls.
#include "platform/forms/strings.h"

#include "platform/kernel/format.h"
#include "platform/kernel/text.h"

namespace forms {

const std::string& TStrings::Strings(int index) const {
  // Valid indexes run from 0 to Count() - 1, so an empty list throws for every index.
  CheckIndex(index, Count() - 1);
  return items_[static_cast<size_t>(index)];
}

int TStrings::Add(std::string_view text) {
  items_.emplace_back(text);
  Changed();
  return Count() - 1;
}

void TStrings::Insert(int index, std::string_view text) {
  // The limit is Count(), so inserting at the end appends.
  CheckIndex(index, Count());
  items_.emplace(items_.begin() + index, text);
  Changed();
}

void TStrings::Delete(int index) {
  CheckIndex(index, Count() - 1);
  items_.erase(items_.begin() + index);
  Changed();
}

void TStrings::Clear() {
  // Clearing an empty list fires no change.
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TStrings::Assign(const std::vector<std::string>& items) {
  items_ = items;
  // Fires even when the new items equal the old ones.
  Changed();
}

int TStrings::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (rtl::AnsiCompareText(items_[i], text) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TStrings::BeginUpdate() { ++updating_; }

void TStrings::EndUpdate() {
  // An EndUpdate with no BeginUpdate is ignored, and in nested brackets only the outermost
  // EndUpdate can report.
  if (updating_ == 0 || --updating_ > 0) return;
  if (changedWhileUpdating_) {
    changedWhileUpdating_ = false;
    Changed();
  }
}

void TStrings::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit) {
    throw EStringListError(rtl::Format("List index out of bounds (%d)", {index}));
  }
}

void TStrings::Changed() {
  // Inside a bracket the change is only noted, for EndUpdate to report once.
  if (updating_ > 0) {
    changedWhileUpdating_ = true;
    return;
  }
  if (OnChange) OnChange();
}

}  // namespace forms
