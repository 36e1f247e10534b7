// TttCollection and TttCollectionItem: the thread-safe lists in which the handle objects of the
// database layer (sessions, databases, cursors, configuration records, filters) register.
//
// Ownership: an item created with a collection registers itself in it and from then on belongs to
// it; the collection frees the items it still holds on Clear and when it is destroyed. Freeing an
// item (delete) takes it out of its collection first. An item created without a collection belongs
// to its creator.
//
// Locking: each operation takes the list's lock for its own run. The lock is re-entrant in the
// same thread, so items take themselves out while Clear, which holds it, frees them. A walk with
// Count and Items is not atomic as a whole; hold the lock (TttCollectionLock) across it when
// another thread may change the list.
#pragma once

#include <cstdint>
#include <vector>

#include "zeclient/base/pad_lock.h"

namespace ze {

class TttCollection;

class TttCollectionItem {
 public:
  // Stores the owner (the handle this item belongs to, or none) and registers with the collection
  // when one is given.
  TttCollectionItem(TttCollectionItem* owner, TttCollection* collection);
  // Takes itself out of its collection (an item the collection no longer holds is ignored).
  virtual ~TttCollectionItem();
  TttCollectionItem(const TttCollectionItem&) = delete;
  TttCollectionItem& operator=(const TttCollectionItem&) = delete;

  TttCollection* Collection() const { return collection_; }
  TttCollectionItem* Owner() const { return owner_; }
  // Its position in the collection; 0 when it has none.
  int32_t Index() const;

 private:
  friend class TttCollection;
  TttCollectionItem* owner_;
  TttCollection* collection_;
};

class TttCollection {
 public:
  TttCollection() = default;
  // Clear: the items still held are freed.
  virtual ~TttCollection();
  TttCollection(const TttCollection&) = delete;
  TttCollection& operator=(const TttCollection&) = delete;

  // -1 when the item is not held.
  virtual int32_t IndexOf(const TttCollectionItem* item) const;
  // Appends the item (which then belongs to the collection); true.
  virtual bool Add(TttCollectionItem* item);
  // The item at index; none out of range.
  TttCollectionItem* Items(int32_t index) const;
  int32_t Count() const;
  // Frees every item, the last first, then empties the list.
  void Clear();
  // Takes the item out without freeing it: it then belongs to the caller and has no collection.
  // An item not held: nothing.
  void Remove(TttCollectionItem* item);

 private:
  friend class TttCollectionItem;
  friend class TttCollectionLock;
  void Unregister(const TttCollectionItem* item);

  mutable TzePadLock lock_;
  std::vector<TttCollectionItem*> items_;
};

// Holds a collection's lock for a scope (a walk over several calls).
class TttCollectionLock {
 public:
  explicit TttCollectionLock(const TttCollection& collection) : guard_(collection.lock_) {}

 private:
  TzePadLockGuard guard_;
};

}  // namespace ze
