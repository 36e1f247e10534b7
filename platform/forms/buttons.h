// TBitBtn: a button with a kind. A kind sets the caption, modal result and default or cancel role
// of its standard button (set the caption afterwards to change it); a bkClose button closes its
// form instead of firing OnClick.
#pragma once

#include <cstdint>

#include "platform/forms/std_controls.h"

namespace forms {

enum TBitBtnKind : uint8_t { bkCustom, bkOK, bkCancel, bkClose };

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(classes::TComponent* owner) : TButton(owner) {}

  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind value);

  void Click() override;

 private:
  TBitBtnKind kind_ = bkCustom;
};

}  // namespace forms
