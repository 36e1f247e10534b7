// TttCollection and TttCollectionItem.
#include "zeclient/engine/collection.h"

#include <algorithm>

namespace ze {

TttCollectionItem::TttCollectionItem(TttCollectionItem* owner, TttCollection* collection)
    : owner_(owner), collection_(collection) {
  // Add appends, so the new item's index is the count before it was added.
  if (collection_ != nullptr) collection_->Add(this);
}

TttCollectionItem::~TttCollectionItem() {
  // Unregister leaves collection_ as it is, since the item is going away. An item that Remove took
  // out has a null collection_ and skips this.
  if (collection_ != nullptr) collection_->Unregister(this);
}

int32_t TttCollectionItem::Index() const {
  // A linear search under the lock. An item with no collection reports 0, not -1.
  return collection_ == nullptr ? 0 : collection_->IndexOf(this);
}

TttCollection::~TttCollection() { Clear(); }

int32_t TttCollection::IndexOf(const TttCollectionItem* item) const {
  TzePadLockGuard guard(lock_);
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

bool TttCollection::Add(TttCollectionItem* item) {
  TzePadLockGuard guard(lock_);
  items_.push_back(item);
  return true;
}

TttCollectionItem* TttCollection::Items(int32_t index) const {
  TzePadLockGuard guard(lock_);
  // Both negative and past-the-end indexes give null.
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int32_t TttCollection::Count() const {
  TzePadLockGuard guard(lock_);
  return static_cast<int32_t>(items_.size());
}

void TttCollection::Clear() {
  TzePadLockGuard guard(lock_);
  while (!items_.empty()) {
    TttCollectionItem* item = items_.back();
    // The item takes itself out as it is freed (the lock lets it in again). One that would not
    // is dropped here, so the loop always ends.
    delete item;
    // The freed pointer is only compared, never dereferenced. If its destructor already erased it,
    // back() is a different item and the loop simply carries on.
    if (!items_.empty() && items_.back() == item) items_.pop_back();
  }
}

void TttCollection::Remove(TttCollectionItem* item) {
  TzePadLockGuard guard(lock_);
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  // Clearing collection_ hands the item to the caller: its destructor then skips Unregister, and
  // Index reports 0.
  item->collection_ = nullptr;
}

void TttCollection::Unregister(const TttCollectionItem* item) {
  TzePadLockGuard guard(lock_);
  const auto it = std::find(items_.begin(), items_.end(), item);
  // An item that is not found is ignored.
  if (it != items_.end()) items_.erase(it);
}

}  // namespace ze
