// TComponent: names, owners and owned components, notifications and the loading state.
#include "platform/classes/component.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "platform/kernel/format.h"
#include "platform/kernel/text.h"

namespace classes {
namespace {

// Format strings for rtl::Format; the %s or %d is filled with the name or the index.
constexpr const char* kInvalidName = "'%s' is not a valid component name";
constexpr const char* kDuplicateName = "A component named %s already exists";
constexpr const char* kIndexOutOfBounds = "List index out of bounds (%d)";

// Only ASCII letters, digits and underscore count. The casts keep bytes of 0x80 and above from
// going negative, and such bytes are refused, so an accented name fails.
bool IsValidIdent(std::string_view name) {
  if (name.empty()) return false;
  auto alpha = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return alpha(u) || (u >= '0' && u <= '9');
  });
}

// Removes the first occurrence only; a pointer not in the list is ignored.
void Erase(std::vector<TComponent*>& list, const TComponent* component) {
  auto it = std::find(list.begin(), list.end(), component);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// Joins the owner's list while this object is still only a TComponent with an empty name. The name
// check therefore passes, and the owner's opInsert reaches the new component only through the base
// Notification.
TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

// Destroying marks the whole subtree first. Each link is popped here and erased on the other side
// before the other is told, so the other's Notification finds nothing left to unlink and never
// calls back.
TComponent::~TComponent() {
  Destroying();
  // The linked components hear of this one's end first, the latest link first.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    Erase(other->freeNotifies_, this);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  // The owner tells itself and its remaining components (opRemove) before erasing this pointer
  // from its list.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

// typeid(*this) gives the dynamic type, so a call through a base pointer names the derived class.
// If demangling fails, the mangled name is kept. Qualifiers are cut at the last "::" before the
// first '<', so template arguments keep theirs: "classes::TComponent" gives "TComponent".
std::string TComponent::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  const auto template_start = name.find('<');
  const auto colons = name.rfind("::", template_start);
  if (colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

// The early-return comparison is case sensitive, so a change of case still goes on to the checks.
// Both checks run before the assignment, so a refused name leaves the old one in place. An empty
// name always passes.
void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError(rtl::Format(kInvalidName, {name}));
  }
  if (owner_ != nullptr) owner_->ValidateRename(this, name_, name);
  name_ = name;
}

void TComponent::ValidateRename(const TComponent* component, const std::string& currentName,
                                const std::string& newName) const {
  // No lookup is done for an empty name or a change of case only. Otherwise a match on another
  // component is a duplicate, while a match on the component itself passes.
  if (newName.empty() || rtl::SameText(currentName, newName)) return;
  const TComponent* found = FindComponent(newName);
  if (found != nullptr && found != component) {
    throw EComponentError(rtl::Format(kDuplicateName, {newName}));
  }
}

// ----- Owner and owned components

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EComponentError(rtl::Format(kIndexOutOfBounds, {index}));
  }
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Returns the first case-insensitive match in creation order. An empty name returns null, so
// unnamed components are never found.
TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_) {
    if (rtl::SameText(component->name_, name)) return component;
  }
  return nullptr;
}

// The name is checked with an empty current name, so the change-of-case shortcut cannot skip it.
// The check runs before anything moves, so a refused component stays where it was. The opInsert
// then reaches this component and all its components, the new one included.
void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->owner_ == this) return;
  ValidateRename(component, "", component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
  Notification(component, opInsert);
}

// Notification runs before the erase, so the owner's loop also reaches the departing component
// itself.
void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  Notification(component, opRemove);
  Erase(components_, component);
  component->owner_ = nullptr;
}

// Each child is popped and its owner_ cleared before delete, so its destructor skips
// RemoveComponent and never touches this list.
void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* component = components_.back();
    components_.pop_back();
    component->owner_ = nullptr;
    delete component;
  }
}

// ----- State

void TComponent::SetDesigning(bool value) {
  // Recurses through every level of owned components, not just the direct ones.
  if (value)
    componentState_ |= csDesigning;
  else
    componentState_ &= static_cast<TComponentState>(~csDesigning);
  for (TComponent* component : components_) component->SetDesigning(value);
}

void TComponent::BeginLoading() { componentState_ |= csLoading | csReading; }

void TComponent::Loaded() {
  componentState_ &= static_cast<TComponentState>(~(csLoading | csReading));
}

void TComponent::SetReading(bool value) {
  if (value)
    componentState_ |= csReading;
  else
    componentState_ &= static_cast<TComponentState>(~csReading);
}

// The flag stops a second pass; the whole subtree is marked before any component is freed.
void TComponent::Destroying() {
  if ((componentState_ & csDestroying) != 0) return;
  componentState_ |= csDestroying;
  for (TComponent* component : components_) component->Destroying();
}

// ----- Notifications

void TComponent::FreeNotification(TComponent* component) {
  // Skips null, self, and siblings under one owner; two ownerless components do get linked. The
  // recursive call adds the reverse link, and its call back here returns at the duplicate check,
  // so each ends up once in the other's list.
  if (component == nullptr || component == this) return;
  if (owner_ != nullptr && component->owner_ == owner_) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) != freeNotifies_.end()) {
    return;
  }
  freeNotifies_.push_back(component);
  component->FreeNotification(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  Erase(freeNotifies_, component);
  Erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // A handler may free components of this list: walk it by position, checking the bound each time.
  for (size_t i = 0; i < components_.size(); ++i) components_[i]->Notification(component, operation);
}

// ----- Loading a root with its components

TComponentLoading::TComponentLoading(TComponent& root) : root_(root) {
  // Only the root and its direct components are marked, not deeper ones.
  root_.BeginLoading();
  for (TComponent* component : root_.components_) component->BeginLoading();
}

// Reached without Finish, this clears the flags directly, so no Loaded override runs. finished_ is
// set at the start of Finish, so after a Finish that throws, this does nothing.
TComponentLoading::~TComponentLoading() {
  if (finished_) return;
  root_.componentState_ &= static_cast<TComponentState>(~(csLoading | csReading));
  for (TComponent* component : root_.components_) {
    component->componentState_ &= static_cast<TComponentState>(~(csLoading | csReading));
  }
}

void TComponentLoading::Finish() {
  if (finished_) return;
  finished_ = true;
  // The list is copied before any Loaded runs, so a Loaded that frees or adds components does not
  // shift the loop, and components added meanwhile are not told.
  std::vector<TComponent*> loaded{&root_};
  loaded.insert(loaded.end(), root_.components_.begin(), root_.components_.end());
  // Reading ends for every component before the first Loaded, so no Loaded sees another component
  // still reading.
  for (TComponent* component : loaded) component->SetReading(false);
  for (size_t i = 0; i < loaded.size(); ++i) {
    // A Loaded may free a component of the root: only those still there are told.
    const bool present = i == 0 || std::find(root_.components_.begin(), root_.components_.end(),
                                             loaded[i]) != root_.components_.end();
    if (!present) continue;
    try {
      loaded[i]->Loaded();
    } catch (...) {
      for (TComponent* component : root_.components_) {
        component->componentState_ &= static_cast<TComponentState>(~csLoading);
      }
      root_.componentState_ &= static_cast<TComponentState>(~csLoading);
      throw;
    }
  }
}

}  // namespace classes
