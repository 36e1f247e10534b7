// The standard controls: label, edit, button, check box, radio button, combo box and group box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/forms/controls.h"
#include "platform/forms/message_boxes.h"
#include "platform/forms/strings.h"

namespace forms {

class TLabel : public TControl {
 public:
  explicit TLabel(classes::TComponent* owner);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // A label that sizes itself to its text: the face fits it.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);

 private:
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
};

enum TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };

// A one-line text box. Setting Text fires OnChange when the text changes, as typing does.
class TCustomEdit : public TWinControl {
 public:
  explicit TCustomEdit(classes::TComponent* owner);

  void SetText(std::string_view value) override;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // Letter case forced on whatever is typed or set.
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  // The most characters a user may type; 0 for no limit. Text set by the program is not cut.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  // The character shown in place of each one typed; 0 shows the text.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);

  TNotifyEvent OnChange;

  // ----- What a user does
  // Types the characters one by one at the end of the text, each as a key press that the edit may
  // refuse (read-only, full, or not allowed here).
  bool UserType(std::string_view characters);
  // Deletes the whole text.
  bool UserClearText();
  // The user has edited the text into `text` (a face reports a whole edit this way). Taken as far
  // as the edit allows it.
  bool UserEditText(std::string_view text);
  // The text the user may make of `text`: in the edit's letter case and cut to its limits. False
  // when no part of it can be taken.
  virtual bool FilterUserText(std::string& text) const;

 protected:
  virtual void Change();
  std::string ApplyCharCase(std::string_view value) const;
  // The text a user edits, which the next typed character is appended to.
  virtual std::string EditText() const { return text_; }

 private:
  bool readOnly_ = false;
  TEditCharCase charCase_ = ecNormal;
  int maxLength_ = 0;
  char passwordChar_ = 0;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(classes::TComponent* owner) : TCustomEdit(owner) {}
};

// A push button. A click hands its ModalResult to its form (mrNone leaves a modal form open), then
// fires OnClick. The default button answers Enter, the cancel button Escape.
class TButton : public TWinControl {
 public:
  explicit TButton(classes::TComponent* owner);

  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value);
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }

  void Click() override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

// The base of check boxes and radio buttons: a caption beside a check mark.
class TButtonControl : public TWinControl {
 public:
  explicit TButtonControl(classes::TComponent* owner);

  bool Checked() const { return checked_; }
  virtual void SetChecked(bool value) = 0;

 protected:
  bool checked_ = false;
};

// Checking or unchecking, by the user or the program, fires OnClick.
class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(classes::TComponent* owner) : TButtonControl(owner) {}
  void SetChecked(bool value) override;

 protected:
  void UserClickAction() override;
};

// Checking a radio button unchecks the other radio buttons of its parent and fires OnClick;
// clicking a checked one changes nothing.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(classes::TComponent* owner) : TButtonControl(owner) {}
  void SetChecked(bool value) override;

 protected:
  void UserClickAction() override;
};

enum TComboBoxStyle : uint8_t { csDropDown, csDropDownList };

// A drop-down list, editable (csDropDown) or not (csDropDownList). The user choosing an item
// fires OnClick, then OnChange; typing into an editable one fires OnChange and leaves no item
// chosen (ItemIndex -1). The program setting ItemIndex or Text fires nothing.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(classes::TComponent* owner);

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  // -1 when no item is chosen. Setting an index outside the items chooses none.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int value);
  // The chosen item's text; in an editable box, what the edit holds. Setting it chooses the item
  // of that text, if any.
  std::string Text() const override;
  void SetText(std::string_view value) override;

  TNotifyEvent OnChange;

  // ----- What a user does
  bool UserSelect(int index);
  // Editable boxes only: types characters at the end of the text, replaces it, or clears it.
  bool UserType(std::string_view characters);
  bool UserEditText(std::string_view text);
  bool UserClearText() { return UserEditText(""); }

 private:
  void ItemsChanged();

  TComboBoxStyle style_ = csDropDown;
  TStrings items_;
  int itemIndex_ = -1;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(classes::TComponent* owner) : TWinControl(owner) {}
};

}  // namespace forms
