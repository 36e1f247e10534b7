// Edits with an edit mask.
#include "platform/forms/mask_edit.h"

#include "platform/kernel/format.h"

namespace forms {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Positions are the text before the first ';'; the blank is the character right after the second
// ';', else '_'. "999;0; " gives positions "999" and blank ' '. The mask is checked before any
// member changes, so a refused mask keeps the old one, and SetText then fits the current text to
// the new positions.
void TMaskEdit::SetEditMask(std::string_view mask) {
  std::string positions(mask.substr(0, mask.find(';')));
  char blank = '_';
  const size_t first = mask.find(';');
  if (first != std::string_view::npos) {
    const size_t second = mask.find(';', first + 1);
    if (second != std::string_view::npos && second + 1 < mask.size()) blank = mask[second + 1];
  }
  for (char c : positions) {
    if (c != '0' && c != '9') {
      throw EInvalidOperation(rtl::Format("Edit mask not supported: '%s'", {std::string(mask)}));
    }
  }
  editMask_ = std::string(mask);
  positions_ = std::move(positions);
  blank_ = blank;
  Changed();
  SetText(text_);
}

// Past the last position nothing fits; a digit fits anywhere; a space or the blank fits only a '9'
// position, and only in text set by the program.
bool TMaskEdit::Fits(char c, size_t position, bool typed) const {
  if (position >= positions_.size()) return false;
  if (IsDigit(c)) return true;
  return !typed && positions_[position] == '9' && (c == ' ' || c == blank_);
}

// Stops at the first character that does not fit, writes blanks as spaces and drops trailing
// spaces: with "999;0;_", "1_3x" gives "1 3" (the 'x' is past the last position), and "12_" gives
// "12".
void TMaskEdit::SetText(std::string_view value) {
  if (positions_.empty()) return TCustomEdit::SetText(value);
  std::string text;
  for (size_t i = 0; i < value.size() && Fits(value[i], i, false); ++i) {
    text += IsDigit(value[i]) ? value[i] : ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  TCustomEdit::SetText(text);
}

// Text longer than the positions is cut to their count first; after that, one character that does
// not fit its position refuses the whole text.
bool TMaskEdit::FilterUserText(std::string& text) const {
  if (!TCustomEdit::FilterUserText(text)) return false;
  if (positions_.empty()) return true;
  if (text.size() > positions_.size()) text.resize(positions_.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!Fits(text[i], i, true)) return false;
  }
  return true;
}

}  // namespace forms
