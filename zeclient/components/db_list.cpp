// TzeDBListItem and TzeDBList.
#include "zeclient/components/db_list.h"

#include <algorithm>

#include "platform/dataset/dataset.h"
#include "platform/kernel/format.h"
#include "platform/kernel/text.h"
#include "zeclient/components/database_error.h"

namespace ze {
namespace {

// GetVersion scales this by 0.0001 and prints four decimals: 15600 × 0.0001 = 1.56, printed as
// "1.5600".
constexpr int32_t kClientVersion = 15600;

// The items whose activation or owner name was set while loading. Made on first use and dropped
// when emptied; never destroyed at exit, as a component may still be freed then.
std::vector<TzeDBListItem*>*& DeferredList() {
  // Handed out by reference so Defer can make the vector and ActivateDeferredItems can delete it
  // and reset the pointer to null; each reader checks for null first.
  static std::vector<TzeDBListItem*>* list = nullptr;
  return list;
}

bool SameName(std::string_view a, std::string_view b) { return rtl::AnsiCompareText(a, b) == 0; }

}  // namespace

// ----- TzeDBList

class TzeDBList::Guard {
 public:
  explicit Guard(const TzeDBList& list) : lock_(list.lock_.get()) {
    if (lock_ != nullptr) lock_->Lock();
  }
  ~Guard() {
    if (lock_ != nullptr) lock_->Unlock();
  }

 private:
  TzePadLock* lock_;
};

TzeDBList::~TzeDBList() {
  {
    // Held over the whole teardown; CloseAll takes a guard on the same lock inside it.
    Guard guard(*this);
    CloseAll();
    // Last to first, re-checking the index each turn: closing or letting go of one item can take
    // others out of items_, and a stale index is skipped, not read.
    for (size_t i = items_.size(); i-- > 0;) {
      if (i >= items_.size()) continue;
      TzeDBListItem* item = items_[i];
      // Owner() is the component owner (the form), not owner_; such an item outlives the list and
      // only loses its owner name.
      if (item->Owner() != nullptr) {
        item->SetOwnerName("");
        // One that is still here (a loading item keeps its owner name, and an owner being freed
        // has already let go of its child list) lets go of that owner all the same.
        Release(item);
      } else {
        // When this list is the item's owner's list, Release clears owner_ first, so the item's
        // own destructor has no owner to unlink from.
        Release(item);
        FreeItem(item);
      }
    }
  }
  // Outside the guard's scope, so the guard unlocks before the lock is destroyed.
  lock_.reset();
}

bool TzeDBList::Release(TzeDBListItem* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return false;
  items_.erase(it);
  TzeDBListItem* owner = item->owner_;
  // While the owner's list is being deleted, its children_ already reads null, since
  // std::unique_ptr::reset stores the new pointer before deleting the old one; either way the list
  // is the owner's and the back link is cut. An item whose owner holds another list keeps owner_.
  if (owner != nullptr && (owner->children_ == nullptr || owner->children_.get() == this)) {
    item->owner_ = nullptr;
  }
  return true;
}

void TzeDBList::SetShared(bool value) {
  if (value == Shared()) return;
  if (value) {
    lock_ = std::make_unique<TzePadLock>();
  } else {
    // Taken before it goes, so no other thread is inside.
    lock_->Lock();
    lock_->Unlock();
    lock_.reset();
  }
}

void TzeDBList::Add(TzeDBListItem* item) {
  Guard guard(*this);
  items_.push_back(item);
}

void TzeDBList::Remove(TzeDBListItem* item) {
  Guard guard(*this);
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
}

int32_t TzeDBList::IndexOf(const TzeDBListItem* item) const {
  Guard guard(*this);
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

int32_t TzeDBList::Count() const {
  Guard guard(*this);
  return static_cast<int32_t>(items_.size());
}

TzeDBListItem* TzeDBList::GetItem(int32_t index) const {
  Guard guard(*this);
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
    RaiseTextError(DatasetText(kDsItemNotFound));
  }
  return items_[static_cast<size_t>(index)];
}

bool TzeDBList::FindByName(std::string_view name, TzeDBListItem*& item) const {
  Guard guard(*this);
  item = nullptr;
  for (size_t i = items_.size(); i-- > 0;) {
    if (SameName(items_[i]->DBName(), name)) {
      item = items_[i];
      return true;
    }
  }
  return false;
}

void TzeDBList::CloseAll() {
  Guard guard(*this);
  for (size_t i = items_.size(); i-- > 0;) {
    // ForceClose also closes each item's own children, which may shrink items_; the index check
    // skips positions that are gone.
    if (i < items_.size()) items_[i]->ForceClose();
  }
}

void TzeDBList::FreeItem(TzeDBListItem* item) { delete item; }

// ----- TzeDBListItem

TzeDBListItem::TzeDBListItem(classes::TComponent* owner) : TComponent(owner) {}

TzeDBListItem::~TzeDBListItem() {
  try {
    ForceClose();
  } catch (...) {
    db::HandleApplicationException();
  }
  // Off the deferred list first, so ActivateDeferredItems does not reach this item once it is
  // freed.
  Undefer();
  Unlink();
  // Last: the child list's destructor closes the children and lets go of or frees them, with this
  // item already out of its own owner's list.
  children_.reset();
}

void TzeDBListItem::CloseAndLeave() noexcept {
  try {
    ForceClose();
    SetOwner(nullptr);
  } catch (...) {
    db::HandleApplicationException();
  }
}

void TzeDBListItem::FreeChildList() noexcept { children_.reset(); }

TzeDBList& TzeDBListItem::Children() {
  if (!children_) children_ = CreateChildList();
  return *children_;
}

std::unique_ptr<TzeDBList> TzeDBListItem::CreateChildList() { return std::make_unique<TzeDBList>(); }

bool TzeDBListItem::IsLoading() const {
  return (ComponentState() & classes::csReading) != 0 || loading_;
}

void TzeDBListItem::Defer() {
  auto*& list = DeferredList();
  if (list == nullptr) list = new std::vector<TzeDBListItem*>;
  if (std::find(list->begin(), list->end(), this) == list->end()) list->push_back(this);
}

void TzeDBListItem::Undefer() {
  auto*& list = DeferredList();
  if (list == nullptr) return;
  const auto it = std::find(list->begin(), list->end(), this);
  if (it != list->end()) list->erase(it);
}

size_t TzeDBListItem::DeferredCount() {
  const auto* list = DeferredList();
  return list == nullptr ? 0 : list->size();
}

void TzeDBListItem::LinkTo(TzeDBListItem* item) {
  // Does not leave a previous owner; callers unlink first (SetOwner) or call it only while owner_
  // is null.
  owner_ = item;
  item->Children().Add(this);
  item->ChildAdded(this);
}

void TzeDBListItem::Unlink() {
  TzeDBListItem* old = owner_;
  if (old == nullptr) return;
  owner_ = nullptr;
  if (old->children_) old->children_->Remove(this);
  old->ChildRemoved(this);
}

// ----- Opening and closing

void TzeDBListItem::SetActive(bool value) {
  // While loading, a true sets pending_ and either value puts the item on the deferred list;
  // openCount_ and active_ stay as they were.
  if (IsLoading()) {
    if (value) pending_ = true;
    Defer();
    return;
  }
  if (value) {
    // Only the first open does the work; later opens just count: open, open, close leaves the
    // count at 1 and the item active.
    if (openCount_ == 0) {
      if (dbName_.empty()) RaiseComponentError(this, DatasetText(kDsNoName));
      if (!topLevel_) {
        if (GetOwnerName().empty()) RaiseComponentError(this, DatasetText(kDsNoOwnerName));
        if (owner_ == nullptr) SetOwner(FindOwner(ownerName_));
        // Opening the owner first climbs the levels: a database opens its session, which opens its
        // engine, before its own DoOpen runs.
        if (owner_ != nullptr && !owner_->Active()) owner_->SetActive(true);
      }
      // If DoOpen throws, the increment and the active_ update are skipped, so the item stays at
      // count 0 and inactive.
      DoOpen();
    }
    ++openCount_;
  } else {
    --openCount_;
    // Going from 1 to 0 closes the children; a Close on a closed item goes to -1, closes the
    // children again and is clamped back to 0.
    if (openCount_ < 1) {
      CloseChildren();
      openCount_ = 0;
    }
  }
  active_ = openCount_ > 0;
}

void TzeDBListItem::ForceClose() {
  // Setting the count to 1 makes the Close land on 0 whatever it was: 3 → 1 → 0. A closed item
  // goes through the close path as well.
  openCount_ = 1;
  Close();
}

void TzeDBListItem::CheckInactive(bool close) {
  if (!active_) return;
  if (close) {
    Close();
  } else {
    RaiseNotClosed();
  }
}

void TzeDBListItem::CloseChildren() {
  if (children_) children_->CloseAll();
}

void TzeDBListItem::RaiseNotClosed() { RaiseComponentError(this, DatasetText(kDsMustBeClosed)); }

void TzeDBListItem::RaiseNotOpen() { RaiseComponentError(this, DatasetText(kDsMustBeOpen)); }

// ----- Names and owner

void TzeDBListItem::SetDBName(const std::string& name) {
  CheckInactive(true);
  dbName_ = name;
}

const std::string& TzeDBListItem::GetOwnerName() {
  // Linked: take the owner's own spelling, so an owner name typed "e" becomes "E". Unlinked: a
  // lookup that finds the owner links it as a side effect.
  if (owner_ != nullptr) {
    ownerName_ = owner_->DBName();
  } else if (TzeDBListItem* found = FindOwnerItem(ownerName_)) {
    LinkTo(found);
    ownerName_ = found->DBName();
  }
  return ownerName_;
}

void TzeDBListItem::SetOwnerName(const std::string& name) {
  if (IsLoading()) {
    ownerName_ = name;
    Defer();
    return;
  }
  // A change of case alone is no change: the open item stays open and linked.
  if (SameName(name, ownerName_)) return;
  CheckInactive(true);
  Unlink();
  ownerName_ = name;
  OwnerNameChanged();
}

TzeDBListItem* TzeDBListItem::GetOwner() {
  if (owner_ == nullptr) {
    if (TzeDBListItem* found = FindOwnerItem(ownerName_)) LinkTo(found);
  }
  return owner_;
}

void TzeDBListItem::SetOwner(TzeDBListItem* item) {
  // Same owner: nothing happens. Any other, null included, closes the item, unlinks it and takes
  // on the new owner's name or an empty one.
  if (item == owner_) return;
  CheckInactive(true);
  Unlink();
  if (item != nullptr) {
    LinkTo(item);
    ownerName_ = item->DBName();
  } else {
    ownerName_.clear();
  }
  OwnerNameChanged();
}

TzeDBListItem* TzeDBListItem::FindOwner(const std::string& name) {
  TzeDBListItem* found = FindOwnerItem(name);
  if (found == nullptr && !topLevel_) {
    RaiseComponentError(this, DatasetTextFmt(kDsNoOwner, {ClassName(), dbName_}));
  }
  return found;
}

std::string TzeDBListItem::GetVersion() const {
  return rtl::Format("%5.4f", {kClientVersion * 0.0001});
}

// ----- Loading

void TzeDBListItem::Loaded() {
  TComponent::Loaded();
  ActivateDeferredItems();
  loading_ = false;
}

void TzeDBListItem::DeferredOpen() {
  // Nothing asked for: an item deferred only for its owner name is simply taken off the list by
  // the caller.
  if (!pending_) return;
  try {
    if (!topLevel_) {
      SetOwner(FindOwner(ownerName_));
      // An owner in the middle of its own deferred open is left to finish; pending_ stays set.
      if (owner_ != nullptr && owner_->Activating()) return;
    }
    activating_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{activating_};
    SetActive(true);
    pending_ = false;
  } catch (...) {
    // Outside design the error goes on to the caller of Loaded; while designing it goes to the
    // handler and the load continues.
    if ((ComponentState() & classes::csDesigning) == 0) throw;
    db::HandleApplicationException();
  }
}

void TzeDBListItem::ActivateDeferredItems() {
  auto*& list = DeferredList();
  if (list == nullptr) return;
  // Levels in order, whatever order items were deferred in: a list holding a database (3), a
  // session (2) and an engine (1) opens the engine, then the session, then the database.
  for (int32_t level = 1; level <= 4 && list != nullptr; ++level) {
    for (size_t i = list->size(); i-- > 0;) {
      if (list == nullptr) break;       // a nested load emptied and dropped the list
      if (i >= list->size()) continue;  // an open took others off the list
      TzeDBListItem* item = (*list)[i];
      if (item->level_ != level) continue;
      // Cleared first, so SetActive inside DeferredOpen opens for real instead of deferring the
      // item again.
      item->loading_ = false;
      item->deferredActivation_ = true;
      // Takes the item off the list even when DeferredOpen throws; the throw then leaves the loop,
      // and items not yet reached stay listed.
      struct Done {
        TzeDBListItem* item;
        ~Done() {
          item->deferredActivation_ = false;
          item->Undefer();
        }
      } done{item};
      item->DeferredOpen();
    }
  }
  // Freed only once empty; items whose level is outside 1 to 4 are never visited and keep it
  // alive.
  if (list != nullptr && list->empty()) {
    delete list;
    list = nullptr;
  }
}

}  // namespace ze
