/*
 * Lists own their items jointly: an insert records the list in the item, and a list letting go
 * (DeleteAt, Empty) erases the slot, strikes itself from that record and destroys the item once
 * the record is empty. An item leaving on its own (Free, LeaveAllLists, its destructor) instead
 * calls DropItem, which only erases the slot. Sorted lists keep Compare order and search by
 * bisection; unsorted ones append and scan front to back. Self-list items draw non-zero ids from
 * one mutex-guarded registry and give them back after leaving every list.
 */
#include "zeclient/base/ze_list.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "zeclient/base/compare.h"

namespace ze {

// ---- TzeListItem ---------------------------------------------------------------------------

TzeListItem::~TzeListItem() {
  // The derived parts are gone by now, so Key and Compare may not be called: leave by identity.
  beingFreed_ = true;
  std::vector<TzeList*> lists;
  // The swap empties lists_ before any list is told, so the item already records no list while
  // they drop it.
  lists.swap(lists_);
  for (TzeList* list : lists) list->DropItem(this, false);
}

bool TzeListItem::IsHeldBy(const TzeList* list) const {
  return std::find(lists_.begin(), lists_.end(), list) != lists_.end();
}

void TzeListItem::AddToList(TzeList* list) {
  if (!IsHeldBy(list)) lists_.push_back(list);
}

void TzeListItem::RemoveFromList(TzeList* list) {
  if (beingFreed_) return;
  auto it = std::find(lists_.begin(), lists_.end(), list);
  if (it != lists_.end()) lists_.erase(it);
}

void TzeListItem::LeaveAllLists() {
  // Still whole here, so a sorted list can find the item by bisection.
  while (!lists_.empty()) {
    // The record loses the list before its slot goes, so each turn shortens lists_ and the loop
    // ends.
    TzeList* list = lists_.back();
    lists_.pop_back();
    list->DropItem(this, true);
  }
}

void TzeListItem::Free(TzeListItem* item) {
  if (item == nullptr) return;
  item->LeaveAllLists();
  delete item;
}

// ---- TzeIntListItem, TzeSelfListItem -------------------------------------------------------

int TzeIntListItem::Compare(const void* key) const {
  int32_t other;
  std::memcpy(&other, key, sizeof other);
  return CompareInt(other, key_);
}

namespace {

// Ids of live self-list items. Ids are handed out in turn, skipping 0 and any id still in use, so
// an id is never shared by two live items even after the counter has gone round.
class SelfIdRegistry {
 public:
  uint32_t Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusing at 0xFFFFFFFE live ids keeps at least one non-zero id free, so the search below
    // ends.
    if (live_.size() >= 0xFFFFFFFEu) throw std::bad_alloc();
    for (;;) {
      // next_ wraps to 0, which is skipped; a still-live id fails the insert and the next one is
      // tried.
      const uint32_t id = next_++;
      if (id == 0) continue;
      if (live_.insert(id).second) return id;
    }
  }
  void Give(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(id);
  }
  int32_t Live() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(live_.size());
  }

 private:
  std::mutex mutex_;
  uint32_t next_ = 1;
  std::unordered_set<uint32_t> live_;
};

SelfIdRegistry& SelfIds() {
  static auto* registry = new SelfIdRegistry();  // outlives every static item
  return *registry;
}

}  // namespace

// Ids above 0x7FFFFFFF become negative keys through the cast and sort before smaller ids.
TzeSelfListItem::TzeSelfListItem() : TzeIntListItem(static_cast<int32_t>(SelfIds().Take())) {}

TzeSelfListItem::~TzeSelfListItem() {
  // Out of every list before the id may be handed to a new item.
  LeaveAllLists();
  SelfIds().Give(Id());
}

int32_t LiveSelfListItemIds() { return SelfIds().Live(); }

// ---- TzeList --------------------------------------------------------------------------------

TzeList::~TzeList() { Empty(); }

int32_t TzeList::InsertPosition(const TzeListItem* item) const {
  const int32_t count = static_cast<int32_t>(items_.size());
  if (!sorted_ || count == 0) return count;
  const void* key = item->Key();
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (hi >= lo) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = items_[static_cast<std::size_t>(mid)]->Compare(key);
    // Refusing an equal key keeps every key in a sorted list unique.
    if (c == 0) return -1;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  // The first slot whose key is greater: inserting 4 into 1, 3, 5, 7, 9 probes 5, 1 and 3 and
  // returns 2.
  return lo;
}

int32_t TzeList::InsertAt(TzeListItem* item) {
  const int32_t index = InsertPosition(item);
  if (index < 0) return -1;
  items_.insert(items_.begin() + index, item);
  try {
    // If recording throws, the slot is taken back so list and item still agree.
    item->AddToList(this);
  } catch (...) {
    items_.erase(items_.begin() + index);
    throw;
  }
  return index;
}

int32_t TzeList::InsertNew(TzeListItem* item) {
  TzePadLockGuard guard(lock_);
  if (item->ListCount() != 0) {
    throw std::logic_error("TzeList: an item held by a list is shared, not handed over again");
  }
  return InsertAt(item);
}

int32_t TzeList::InsertShared(TzeListItem* item) {
  if (item == nullptr) return -1;
  TzePadLockGuard guard(lock_);
  if (item->ListCount() == 0) {
    throw std::logic_error("TzeList: only an item some list holds can be shared");
  }
  // Without this check, an unsorted list would append a second slot for the same item.
  if (item->IsHeldBy(this)) return -1;
  return InsertAt(item);
}

int32_t TzeList::Index(const void* key) const {
  TzePadLockGuard guard(lock_);
  const int32_t count = static_cast<int32_t>(items_.size());
  if (count == 0) return -1;
  if (sorted_) {
    int32_t lo = 0;
    int32_t hi = count - 1;
    while (hi >= lo) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int c = items_[static_cast<std::size_t>(mid)]->Compare(key);
      if (c == 0) return mid;
      if (c < 0)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (items_[static_cast<std::size_t>(i)]->Compare(key) == 0) return i;
  }
  return -1;
}

int32_t TzeList::IndexOfItem(const TzeListItem* item, bool keyUsable) const {
  // A sorted list holds one slot per key, so that slot is checked by pointer; a miss, or a key
  // that may not be read, falls back to a scan by identity.
  if (keyUsable && sorted_) {
    const int32_t at = Index(item->Key());
    if (at >= 0 && items_[static_cast<std::size_t>(at)] == item) return at;
  }
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

void TzeList::DropItem(const TzeListItem* item, bool keyUsable) {
  // Also while the list is being emptied: the slot must not outlive the item.
  TzePadLockGuard guard(lock_);
  const int32_t at = IndexOfItem(item, keyUsable);
  if (at >= 0) items_.erase(items_.begin() + at);
}

void TzeList::Delete(const void* key) {
  TzePadLockGuard guard(lock_);
  DeleteAt(Index(key));
}

void TzeList::DeleteAt(int32_t index) {
  TzePadLockGuard guard(lock_);
  // While Empty runs, deletes coming from item destructors do nothing; Empty takes each slot
  // itself.
  if (emptying_ || index < 0 || index >= static_cast<int32_t>(items_.size())) return;
  TzeListItem* item = items_[static_cast<std::size_t>(index)];
  // The slot goes first, so whatever the item's destruction does finds the list consistent.
  items_.erase(items_.begin() + index);
  item->RemoveFromList(this);
  // Only the last list destroys it: with two lists, the first DeleteAt leaves ListCount at 1 and
  // the item alive.
  if (item->ListCount() == 0) delete item;
}

void TzeList::Empty() {
  TzePadLockGuard guard(lock_);
  struct Flag {
    bool& flag;
    explicit Flag(bool& f) : flag(f) { flag = true; }
    ~Flag() { flag = false; }
  } emptying(emptying_);
  while (!items_.empty()) {
    // Rereading the back each turn means slots that an item's destruction dropped from this list
    // are never visited.
    TzeListItem* item = items_.back();
    items_.pop_back();
    item->RemoveFromList(this);
    if (item->ListCount() == 0) delete item;
  }
}

TzeListItem* TzeList::Items(int32_t index) const {
  TzePadLockGuard guard(lock_);
  if (index < 0 || index >= static_cast<int32_t>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

int32_t TzeList::Count() const {
  TzePadLockGuard guard(lock_);
  return static_cast<int32_t>(items_.size());
}

bool TzeList::IsEmpty() const { return Count() == 0; }

bool TzeList::Sorted() const {
  TzePadLockGuard guard(lock_);
  return sorted_;
}

void TzeList::SetSorted(bool value) {
  TzePadLockGuard guard(lock_);
  // Off always sticks; on sticks only for an empty list, since existing items may be out of order:
  // with one item, SetSorted(true) leaves sorted_ false.
  if (value != sorted_) sorted_ = value && items_.empty();
}

void TzeList::Assign(const TzeList& source) {
  // Checked before Empty, which would otherwise destroy the very items about to be shared.
  if (&source == this) return;
  TzePadLockGuard guard(lock_);
  TzePadLockGuard sourceGuard(source.lock_);
  Empty();
  for (TzeListItem* item : source.items_) InsertAt(item);
}

}  // namespace ze
