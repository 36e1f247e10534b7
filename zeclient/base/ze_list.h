// List items and the sorted, sharing list TzeList on which connections, server-side indexes and
// other keyed collections of the library are built.
//
// Ownership protocol
//   * An item is made with std::make_unique and handed to a first list with Insert/InsertPrim,
//     which take it out of the caller's unique_ptr only when they accept it. A refused item (a
//     duplicate key in a sorted list) stays in the caller's unique_ptr, still the caller's.
//   * From then on the lists that hold the item own it together. Further lists take it with
//     InsertShared (by plain pointer, allowed only for an item some list already holds).
//   * An item is destroyed when the last list that holds it lets it go (Delete, DeleteAt, Empty, or
//     that list's own destruction).
//   * TzeListItem::Free destroys an item at once; it first leaves every list that holds it.
//     Destroying an item any other way (a unique_ptr that still owns it) also takes it out of every
//     list. Either way it leaves each list by identity, never by key, so an item with an equal key
//     in an unsorted list stays where it is.
//   * A list holds an item at most once.
//
// Derived items: a destructor that tears down state other threads might look at should call
// LeaveAllLists() first, so no list can hand out the item while it is half destroyed.
//
// Locking: every public operation of a TzeList holds the list's pad lock for its whole run. An
// item's own record of its lists is changed only under the lock of the list concerned; one item
// inserted into or removed from two lists by two threads at the same moment is not supported.
// Lock order: a list's lock may be held while an item's destruction takes the locks of the other
// lists that hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "zeclient/base/pad_lock.h"
#include "zeclient/base/ze_object.h"

namespace ze {

class TzeList;

class TzeListItem : public TzeObject {
 public:
  TzeListItem() = default;
  ~TzeListItem() override;
  TzeListItem(const TzeListItem&) = delete;
  TzeListItem& operator=(const TzeListItem&) = delete;

  // -1, 0 or 1 as the key at `key` is smaller than, equal to or greater than this item's key.
  virtual int Compare(const void* key) const = 0;
  // The address of this item's key, in the form Compare reads.
  virtual const void* Key() const = 0;

  int32_t ListCount() const { return static_cast<int32_t>(lists_.size()); }
  bool IsHeldBy(const TzeList* list) const;

  // Destroys an item at once, whatever lists hold it; it leaves each of them first. Null is
  // ignored.
  static void Free(TzeListItem* item);

 protected:
  // Takes the item out of every list that holds it, without destroying it. Afterwards the item is
  // owned by whoever destroys it next.
  void LeaveAllLists();

 private:
  friend class TzeList;

  void AddToList(TzeList* list);
  void RemoveFromList(TzeList* list);

  std::vector<TzeList*> lists_;
  bool beingFreed_ = false;
};

// An item with a signed 32-bit key given at construction.
class TzeIntListItem : public TzeListItem {
 public:
  explicit TzeIntListItem(int32_t key) : key_(key) {}

  // Reads a signed 32-bit value at `key`.
  int Compare(const void* key) const override;
  const void* Key() const override { return &key_; }
  int32_t KeyAsInt() const { return key_; }

 private:
  int32_t key_;
};

// An item found by identity: its key is a non-zero 32-bit id, unique among the live items of this
// kind and not handed out again while the item lives. Connections are of this kind; the id is the
// connection id.
class TzeSelfListItem : public TzeIntListItem {
 public:
  TzeSelfListItem();
  ~TzeSelfListItem() override;

  uint32_t Id() const { return static_cast<uint32_t>(KeyAsInt()); }
};

// The number of TzeSelfListItem ids in use (for tests).
int32_t LiveSelfListItemIds();

class TzeList : public TzeObject {
 public:
  TzeList() = default;
  ~TzeList() override;  // empties the list
  TzeList(const TzeList&) = delete;
  TzeList& operator=(const TzeList&) = delete;

  // Takes a new item (held by no list yet). Returns its index, or -1 when it is refused: a sorted
  // list refuses a key it already holds, and the item then stays in `item`. Null gives -1.
  template <class T>
  int32_t InsertPrim(std::unique_ptr<T>& item) {
    static_assert(std::is_base_of_v<TzeListItem, T>, "TzeList holds TzeListItem objects");
    if (!item) return -1;
    const int32_t index = InsertNew(item.get());
    if (index != -1) item.release();
    return index;
  }
  template <class T>
  bool Insert(std::unique_ptr<T>& item) {
    return InsertPrim(item) != -1;
  }

  // Shares an item that another list already holds (std::logic_error for an item held by no
  // list). Returns its index, or -1 when refused: a duplicate key in a sorted list, or an item this
  // list already holds.
  int32_t InsertShared(TzeListItem* item);

  // Lets go of the item at `key` / at `index`; the item is destroyed when no list holds it any
  // more. Nothing for a missing key, an index out of range, or while the list is being emptied.
  void Delete(const void* key);
  void DeleteAt(int32_t index);
  // Lets go of every item, last to first.
  void Empty();

  // Index of the item with the key, -1 when none: bisection when sorted, else the first match.
  int32_t Index(const void* key) const;
  // The item at `index`, null when out of range.
  TzeListItem* Items(int32_t index) const;
  int32_t Count() const;
  bool IsEmpty() const;

  bool Sorted() const;
  // Switching sorting off always works; switching it on works only on an empty list.
  void SetSorted(bool value);

  // Empties this list, then shares every item of the source in the source's order. Assigning a
  // list to itself changes nothing.
  void Assign(const TzeList& source);

  // Hold the list's lock over several operations.
  void BeginWrite() { lock_.Lock(); }
  void EndWrite() { lock_.Unlock(); }

 private:
  friend class TzeListItem;

  int32_t InsertNew(TzeListItem* item);
  int32_t InsertPosition(const TzeListItem* item) const;  // -1 for a duplicate key
  int32_t InsertAt(TzeListItem* item);
  int32_t IndexOfItem(const TzeListItem* item, bool keyUsable) const;
  // Drops the item's slot without destroying it (the item is leaving by itself).
  void DropItem(const TzeListItem* item, bool keyUsable);

  std::vector<TzeListItem*> items_;
  bool sorted_ = true;
  bool emptying_ = false;
  mutable TzePadLock lock_;
};

}  // namespace ze
