// TComponent: the class library's component model. A component has a name, may have an owner
// component, and owns the components created with it as their owner: they are kept in creation
// order and freed with it. A component that is freed leaves its owner's list by itself, and the
// components that asked to hear of it (FreeNotification), its owner and its owner's other
// components are told it is going (Notification with opRemove).
//
// Ownership: a component created with an owner belongs to that owner, which frees it (with
// delete); one created without an owner belongs to whoever created it (a std::unique_ptr). Freeing
// an owned component early is allowed: it leaves its owner first. RemoveComponent hands an owned
// component back to the caller.
//
// Destruction: C++ reaches no derived override from a base destructor. A derived class that must
// hear its owned components go (Notification), or whose owned components call back into it while
// they are freed, calls DestroyComponents() in its own destructor.
//
// Loading: while a form reads a component's properties the component is loading and reading
// (csLoading, csReading); when every property of the form is in, reading ends for all of them and
// each is told Loaded, which ends its loading. TComponentLoading does this for a root and the
// components it owns; BeginLoading and Loaded do it for one component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/exception.h"

namespace classes {

using TComponentState = uint8_t;
inline constexpr TComponentState csLoading = 0x01;
inline constexpr TComponentState csDestroying = 0x02;
inline constexpr TComponentState csDesigning = 0x04;
inline constexpr TComponentState csReading = 0x08;

enum TOperation : uint8_t { opInsert, opRemove };

// A name that is no identifier, or that another component of the same owner already has; a
// component index out of range.
class EComponentError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // The class's own name, without namespace ("TzeTable").
  std::string ClassName() const;

  const std::string& Name() const { return name_; }
  // Empty, or an identifier (a letter or "_", then letters, digits and "_") that no other
  // component of the same owner has, compared without regard to case; else EComponentError.
  virtual void SetName(const std::string& name);

  // ----- Owner and owned components
  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;  // EComponentError out of range
  int ComponentIndex() const;               // position in the owner's list; -1 without owner
  // The owned component of that name (case-insensitive); none for an empty name.
  TComponent* FindComponent(std::string_view name) const;
  // Takes the component into this one's list (from its former owner, if any); it is then freed
  // with this one. Raises EComponentError when its name is taken here.
  void InsertComponent(TComponent* component);
  // Hands an owned component back to the caller, who then frees it. Not owned here: nothing.
  void RemoveComponent(TComponent* component);
  // Frees the owned components, the last created first.
  void DestroyComponents();

  // ----- State
  TComponentState ComponentState() const { return componentState_; }
  // Design state of this component and, recursively, the components it owns.
  void SetDesigning(bool value);
  // Marks this component as being loaded: its properties are being read.
  void BeginLoading();
  // Called when the properties are in: ends reading and loading. Overrides call it first.
  virtual void Loaded();

  // ----- Notifications
  // Each of the two components is told (Notification, opRemove) when the other is freed. Not
  // needed between components of the same owner: the owner tells its components anyway.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Told when a component is inserted into or removed from this one, or into or from this one's
  // owner, and when a component linked by FreeNotification is freed. The base forgets the link of
  // a removed component and passes the notification on to the owned components.
  virtual void Notification(TComponent* component, TOperation operation);
  // Marks this component and those it owns as being destroyed.
  void Destroying();
  void SetReading(bool value);
  friend class TComponentLoading;

 private:
  void ValidateRename(const TComponent* component, const std::string& currentName,
                      const std::string& newName) const;

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentState componentState_ = 0;
};

// Loads a root component and the components it owns as a form does: from construction until
// Finish they are loading and reading, so their properties may be set as a stream would set them;
// Finish ends reading for all of them, then calls Loaded on the root and on each owned component in
// creation order (an exception from one Loaded passes on; the components after it just stop
// loading). A load given up unfinished (an exception while reading) ends every component's loading
// and reading without Loaded.
class TComponentLoading {
 public:
  explicit TComponentLoading(TComponent& root);
  ~TComponentLoading();
  TComponentLoading(const TComponentLoading&) = delete;
  TComponentLoading& operator=(const TComponentLoading&) = delete;

  void Finish();

 private:
  TComponent& root_;
  bool finished_ = false;
};

}  // namespace classes
