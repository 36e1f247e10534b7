// TMaskEdit: an edit whose text follows an edit mask. The mask has three fields separated by ";":
// the positions, whether literals are kept in Text, and the blank character shown in an empty
// position ("999;0; " is three optional digits, shown blank while empty). The positions may be
// "0" (a digit) and "9" (a digit, or blank when set by the program); other mask characters are
// refused, since no window here needs them.
//
// A user types into the positions one after the other: a character a position does not take is
// refused, and so is anything past the last position. Text holds what was entered, without the
// blanks after it (an entry of "12" in "999" reads "12").
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/std_controls.h"

namespace forms {

class TMaskEdit : public TCustomEdit {
 public:
  explicit TMaskEdit(classes::TComponent* owner) : TCustomEdit(owner) {}

  const std::string& EditMask() const { return editMask_; }
  // EInvalidOperation for a mask with characters other than the ones above.
  void SetEditMask(std::string_view mask);
  char BlankChar() const { return blank_; }
  int MaskPositions() const { return static_cast<int>(positions_.size()); }

  // Text set by the program fills the positions as far as it fits them.
  void SetText(std::string_view value) override;
  bool FilterUserText(std::string& text) const override;

 private:
  bool Fits(char c, size_t position, bool typed) const;

  std::string editMask_;
  std::string positions_;
  char blank_ = '_';
};

}  // namespace forms
