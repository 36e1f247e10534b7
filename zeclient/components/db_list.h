// TzeDBListItem and TzeDBList: the common base of the dataset components' four-level hierarchy -
// comms engine (1), session (2), database (3), table proxy (4) - each item naming its owner item
// by name, and the list of items each level keeps.
//
// An item has its own name (DBName: the comms engine, session or database name; not the
// component's Name), an owner name and, once looked up, an owner item, a list of child items, and
// an open count behind Active: every Open counts, Close counts down and closes at 0, ForceClose
// closes at once. Opening an item opens the levels above it first.
//
// While a form reads an item's properties (csReading) or the loading flag is set, Active and the
// owner name are only remembered: the item goes on one process-wide deferred list, and the first
// Loaded afterwards opens what was asked for level by level - comms engines, then sessions, then
// databases, then table proxies - whatever order the form made them in.
//
// C++ reaches no derived override from a base constructor or destructor: the child list is made
// by CreateChildList on first use, and a derived item whose CloseChildren or ChildRemoved must run
// when it goes calls ForceClose in its own destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/component.h"
#include "zeclient/base/pad_lock.h"

namespace ze {

class TzeDBList;

class TzeDBListItem : public classes::TComponent {
 public:
  explicit TzeDBListItem(classes::TComponent* owner = nullptr);
  // ForceClose, off the deferred list, out of the owner's child list, the child list freed.
  ~TzeDBListItem() override;

  // ----- Opening and closing
  bool Active() const { return active_; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void ForceClose();  // closes whatever the count
  int32_t OpenCount() const { return openCount_; }
  // When active: with close set, Close; else RaiseNotClosed.
  void CheckInactive(bool close);
  // When not active: RaiseNotOpen.
  void CheckActive() {
    if (!active_) RaiseNotOpen();
  }

  // ----- Names and owner
  const std::string& DBName() const { return dbName_; }
  void SetDBName(const std::string& name);  // closes the item first
  // The owner's name: refreshed from the owner when linked; else the owner is looked up by name
  // and, when found, linked.
  const std::string& GetOwnerName();
  void SetOwnerName(const std::string& name);
  // The owner item, looked up by the owner name and linked on first use; none when not found.
  TzeDBListItem* GetOwner();
  void SetOwner(TzeDBListItem* item);
  // FindOwnerItem; for an item that needs an owner, none raises 54536.
  TzeDBListItem* FindOwner(const std::string& name);
  // The owner item when linked, and the owner name as stored: neither looks anything up.
  TzeDBListItem* LinkedOwner() const { return owner_; }
  const std::string& StoredOwnerName() const { return ownerName_; }
  TzeDBList& Children();

  // ----- State
  int32_t Level() const { return level_; }
  bool TopLevel() const { return topLevel_; }
  bool Activating() const { return activating_; }
  bool DeferredActivation() const { return deferredActivation_; }
  bool Loading() const { return loading_; }
  void SetLoading(bool value) { loading_ = value; }
  bool Pending() const { return pending_; }
  // The client version, "1.5600".
  std::string GetVersion() const;

  void Loaded() override;

  // Opens what was asked for while loading, by level; frees the deferred list once empty.
  static void ActivateDeferredItems();
  static size_t DeferredCount();

 protected:
  // For a derived destructor: closes the item and leaves its owner's list while the derived
  // overrides (its CloseChildren, and the owner's ChildRemoved on it) still reach it. An error
  // goes to the application's handler.
  void CloseAndLeave() noexcept;
  // For a derived destructor, after CloseAndLeave: lets the child list go while the item is still
  // what it was made as. The children hear of it as they leave (their owner name cleared, one
  // without an owner component freed) and may call on their owner as such; in the base
  // destructor that would reach an item that is only half there.
  void FreeChildList() noexcept;
  void SetLevel(int32_t level) { level_ = level; }
  void SetTopLevel(bool value) { topLevel_ = value; }
  // Forgets an activation asked for while loading (an item whose owner opens it instead).
  void ClearPending() { pending_ = false; }

  virtual void CloseChildren();
  virtual std::unique_ptr<TzeDBList> CreateChildList();
  virtual void ChildAdded(TzeDBListItem* item) {}
  virtual void ChildRemoved(TzeDBListItem* item) {}
  virtual void OwnerNameChanged() {}
  virtual TzeDBListItem* FindOwnerItem(const std::string& name) { return nullptr; }
  virtual void DeferredOpen();
  [[noreturn]] virtual void RaiseNotClosed();
  [[noreturn]] virtual void RaiseNotOpen();
  virtual void DoOpen() {}

 private:
  friend class TzeDBList;
  bool IsLoading() const;
  void Defer();
  void Undefer();
  void LinkTo(TzeDBListItem* item);  // into the item's child list
  void Unlink();                     // out of the owner's child list

  bool active_ = false;
  std::string dbName_;
  TzeDBListItem* owner_ = nullptr;
  std::string ownerName_;
  bool activating_ = false;
  bool deferredActivation_ = false;
  bool loading_ = false;
  int32_t openCount_ = 0;
  bool pending_ = false;
  std::unique_ptr<TzeDBList> children_;
  int32_t level_ = 0;
  bool topLevel_ = false;
};

// The items of one level, in the order they were added. Unshared it takes no lock; shared (a
// list several threads reach) each operation holds its lock.
class TzeDBList {
 public:
  TzeDBList() = default;
  // CloseAll; then, last to first, an item placed on a form (it has an owner component) is let go
  // (its owner name cleared) and any other item is freed with FreeItem.
  virtual ~TzeDBList();
  TzeDBList(const TzeDBList&) = delete;
  TzeDBList& operator=(const TzeDBList&) = delete;

  bool Shared() const { return lock_ != nullptr; }
  void SetShared(bool value);

  void Add(TzeDBListItem* item);
  void Remove(TzeDBListItem* item);  // absent: nothing
  int32_t IndexOf(const TzeDBListItem* item) const;
  int32_t Count() const;
  // Raises 54533 for an index out of range.
  TzeDBListItem* GetItem(int32_t index) const;
  // From the last item to the first, the first whose DBName equals the name (case-insensitive).
  bool FindByName(std::string_view name, TzeDBListItem*& item) const;
  // ForceClose on every item, last to first.
  void CloseAll();

 protected:
  virtual void FreeItem(TzeDBListItem* item);

 private:
  class Guard;
  // Takes the item out of the list as the list goes, and out of the list's owner; false when the
  // item had already left.
  bool Release(TzeDBListItem* item);

  std::unique_ptr<TzePadLock> lock_;
  std::vector<TzeDBListItem*> items_;
};

}  // namespace ze
