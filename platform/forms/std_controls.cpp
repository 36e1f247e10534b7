// Labels, edits, buttons, check boxes, radio buttons and combo boxes.
#include "platform/forms/std_controls.h"

#include "platform/forms/form.h"
#include "platform/kernel/text.h"

namespace forms {

// ----- TLabel

TLabel::TLabel(classes::TComponent* owner) : TControl(owner) {}

void TLabel::SetAlignment(TAlignment value) { SetProperty(alignment_, value); }

void TLabel::SetAutoSize(bool value) { SetProperty(autoSize_, value); }

// ----- TCustomEdit

TCustomEdit::TCustomEdit(classes::TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

// The case is applied before comparing, so with ecUpperCase setting "abc" over "ABC" changes
// nothing and raises no OnChange.
void TCustomEdit::SetText(std::string_view value) {
  const std::string text = ApplyCharCase(value);
  if (text == text_) return;
  TControl::SetText(text);
  Change();
}

void TCustomEdit::SetReadOnly(bool value) { SetProperty(readOnly_, value); }

void TCustomEdit::SetCharCase(TEditCharCase value) {
  if (value == charCase_) return;
  charCase_ = value;
  Changed();
  // Re-running SetText on the current text gives it the new case; it fires OnChange only if the
  // text actually changes, for example "Abc" becoming "abc".
  SetText(text_);
}

void TCustomEdit::SetMaxLength(int value) {
  // Negative lengths become 0, and 0 means no limit in FilterUserText.
  if (value < 0) value = 0;
  if (value == maxLength_) return;
  maxLength_ = value;
  Changed();
}

void TCustomEdit::SetPasswordChar(char value) { SetProperty(passwordChar_, value); }

std::string TCustomEdit::ApplyCharCase(std::string_view value) const {
  switch (charCase_) {
    case ecUpperCase:
      return rtl::AnsiUpperCase(value);
    case ecLowerCase:
      return rtl::AnsiLowerCase(value);
    case ecNormal:
      break;
  }
  return std::string(value);
}

bool TCustomEdit::FilterUserText(std::string& text) const {
  text = ApplyCharCase(text);
  // The length is cut after casing, so with maxLength_ 3, "abcd" becomes "abc".
  if (maxLength_ > 0 && static_cast<int>(text.size()) > maxLength_) text.resize(maxLength_);
  return true;
}

bool TCustomEdit::UserEditText(std::string_view text) {
  return RunUserInput([this, text] {
    // The read-only test runs inside RunUserInput, so the result is still whatever RunUserInput
    // returns.
    if (readOnly_) return;
    std::string accepted(text);
    if (FilterUserText(accepted)) SetText(accepted);
  });
}

bool TCustomEdit::UserType(std::string_view characters) {
  if (!AcceptsInput()) return false;
  // Each character is its own edit on the text so far, so filters and OnChange run once per
  // character. With maxLength_ 3, typing "abcd" into an empty edit stops at "abc", and the fourth
  // character leaves the text equal, so nothing fires.
  for (char c : characters) {
    std::string typed = EditText();
    typed += c;
    UserEditText(typed);
  }
  return true;
}

bool TCustomEdit::UserClearText() { return UserEditText(""); }

void TCustomEdit::Change() {
  if (OnChange) OnChange(*this);
}

// ----- TButton

TButton::TButton(classes::TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

void TButton::SetDefault(bool value) { SetProperty(default_, value); }

void TButton::SetCancel(bool value) { SetProperty(cancel_, value); }

void TButton::Click() {
  // The form's modal result is set before the click handlers run, so they can read or override it.
  if (TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
  TControl::Click();
}

// ----- TButtonControl, TCheckBox

TButtonControl::TButtonControl(classes::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
}

void TCheckBox::SetChecked(bool value) {
  // Only a real change marks the control changed and clicks it.
  if (value == checked_) return;
  checked_ = value;
  Changed();
  Click();
}

void TCheckBox::UserClickAction() { SetChecked(!checked_); }

// ----- TRadioButton

void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed();
  // Unchecking never clicks. Checking unchecks every other radio button of the same parent; each
  // of those calls stops before looking at siblings. Then only the newly checked button clicks.
  if (!value) return;
  if (TWinControl* parent = Parent()) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      auto* sibling = dynamic_cast<TRadioButton*>(parent->Controls(i));
      if (sibling != nullptr && sibling != this) sibling->SetChecked(false);
    }
  }
  Click();
}

// Clicking an already checked button does nothing, not even a click.
void TRadioButton::UserClickAction() { SetChecked(true); }

// ----- TComboBox

TComboBox::TComboBox(classes::TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  // Any change to the items passes through ItemsChanged, which keeps the index and the text
  // consistent.
  items_.OnChange = [this] { ItemsChanged(); };
}

void TComboBox::SetStyle(TComboBoxStyle value) {
  if (value == style_) return;
  style_ = value;
  // A drop-down list's text is always its selected item, or empty when nothing is selected.
  if (style_ == csDropDownList) text_ = itemIndex_ >= 0 ? items_[itemIndex_] : std::string();
  Changed();
}

void TComboBox::SetItemIndex(int value) {
  // An out-of-range index becomes -1 with empty text.
  if (value < 0 || value >= items_.Count()) value = -1;
  const std::string text = value >= 0 ? items_[value] : std::string();
  if (value == itemIndex_ && text == text_) return;
  itemIndex_ = value;
  text_ = text;
  Changed();
}

std::string TComboBox::Text() const { return text_; }

void TComboBox::SetText(std::string_view value) {
  const int index = items_.IndexOf(value);
  // A drop-down list accepts only an item's text; unknown text clears the selection. Other styles
  // keep the text as given and take the matching index, or -1.
  if (style_ == csDropDownList) {
    SetItemIndex(index);
    return;
  }
  itemIndex_ = index;
  TControl::SetText(value);
  Changed();
}

void TComboBox::ItemsChanged() {
  // With 3 items and index 2, removing one item resets the index to -1. Only a drop-down list then
  // loses its text.
  if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
  if (items_.Count() == 0) text_.clear();
  if (style_ == csDropDownList) text_ = itemIndex_ >= 0 ? items_[itemIndex_] : std::string();
  Changed();
}

bool TComboBox::UserSelect(int index) {
  if (index < 0 || index >= items_.Count()) return false;
  // Selecting the already selected item still fires Click and OnChange.
  return RunUserInput([this, index] {
    itemIndex_ = index;
    text_ = items_[index];
    Changed();
    Click();
    if (OnChange) OnChange(*this);
  });
}

bool TComboBox::UserEditText(std::string_view text) {
  if (style_ == csDropDownList) return false;
  return RunUserInput([this, text] {
    // Typed text is never matched against the items, so the index stays -1 even if the text equals
    // an item.
    itemIndex_ = -1;
    text_ = std::string(text);
    Changed();
    if (OnChange) OnChange(*this);
  });
}

bool TComboBox::UserType(std::string_view characters) {
  if (style_ == csDropDownList || !AcceptsInput()) return false;
  for (char c : characters) UserEditText(text_ + c);
  return true;
}

}  // namespace forms
