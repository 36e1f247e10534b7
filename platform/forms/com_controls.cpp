// Progress bars and status bars.
#include "platform/forms/com_controls.h"

#include <algorithm>
#include <cstdint>

namespace forms {

// ----- TProgressBar

int TProgressBar::Clamped(int value) const {
  // When Max lies below Min, the position is pinned at Min; std::clamp is undefined for such a
  // range.
  if (max_ < min_) return min_;
  return std::clamp(value, min_, max_);
}

void TProgressBar::SetMin(int value) {
  if (value == min_) return;
  min_ = value;
  // Moving a bound re-clamps the position: lowering Max from 100 to 50 with the position at 80
  // leaves it at 50.
  position_ = Clamped(position_);
  Changed();
}

void TProgressBar::SetMax(int value) {
  if (value == max_) return;
  max_ = value;
  position_ = Clamped(position_);
  Changed();
}

void TProgressBar::SetPosition(int value) {
  value = Clamped(value);
  if (value == position_) return;
  position_ = value;
  Changed();
}

void TProgressBar::StepIt() {
  // The sum is taken in 64 bits so a large Step cannot overflow. Passing either end starts again
  // at Min: with 0..100 and a step of 10, position 100 gives 110, which is past Max, so the
  // position becomes 0.
  const int64_t next = int64_t{position_} + step_;
  position_ = next > max_ || next < min_ ? min_ : static_cast<int>(next);
  Changed();
}

// ----- TStatusBar

TStatusBar::TStatusBar(classes::TComponent* owner) : TWinControl(owner) {
  // Starts with zero width and the default height; the width comes from the parent once it has
  // one.
  TWinControl::SetBounds(0, 0, 0, kDefaultHeight);
}

void TStatusBar::SetSimplePanel(bool value) { SetProperty(simplePanel_, value); }

void TStatusBar::SetSimpleText(std::string_view value) { SetProperty(simpleText_, value); }

void TStatusBar::SetSizeGrip(bool value) { SetProperty(sizeGrip_, value); }

void TStatusBar::SetBounds(int left, int top, int width, int height) {
  if (TWinControl* parent = Parent()) {
    // With a parent, the requested left, top and width are ignored: a 400x300 parent and a height
    // of 19 give bounds 0, 281, 400, 19.
    TWinControl::SetBounds(0, parent->Height() - height, parent->Width(), height);
  } else {
    TWinControl::SetBounds(left, top, width, height);
  }
}

}  // namespace forms
