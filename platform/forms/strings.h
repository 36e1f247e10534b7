// TStrings: the item list of a combo box or a radio group. Items are Windows-1252 texts; IndexOf
// ignores case as the class library's lists do. The control that owns a list hears of every change
// through OnChange, once per change or once per BeginUpdate/EndUpdate bracket.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/exception.h"

namespace forms {

// An index outside a list.
class EStringListError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const { return Strings(index); }
  const std::string& Strings(int index) const;  // EStringListError out of range
  const std::vector<std::string>& Items() const { return items_; }

  int Add(std::string_view text);
  void Insert(int index, std::string_view text);
  void Delete(int index);
  void Clear();
  void Assign(const std::vector<std::string>& items);
  // The position of the first item equal to `text` without regard to case; -1 when none.
  int IndexOf(std::string_view text) const;

  // Changes between the two tell the owner once, at the end.
  void BeginUpdate();
  void EndUpdate();

  // Set by the owning control.
  std::function<void()> OnChange;

 private:
  void CheckIndex(int index, int limit) const;
  void Changed();

  std::vector<std::string> items_;
  int updating_ = 0;
  bool changedWhileUpdating_ = false;
};

}  // namespace forms
