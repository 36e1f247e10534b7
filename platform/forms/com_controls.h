// The common controls: progress bar and status bar.
#pragma once

#include "platform/forms/controls.h"

namespace forms {

// A progress bar from Min to Max. StepIt moves Position by Step and starts again at Min once it
// passes Max. A range whose Max lies below Min is kept (a count of none less one) and shows empty.
class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(classes::TComponent* owner) : TWinControl(owner) {}

  int Min() const { return min_; }
  void SetMin(int value);
  int Max() const { return max_; }
  void SetMax(int value);
  int Step() const { return step_; }
  void SetStep(int value) { step_ = value; }
  int Position() const { return position_; }
  void SetPosition(int value);
  void StepIt();

 private:
  int Clamped(int value) const;

  int min_ = 0;
  int max_ = 100;
  int step_ = 10;
  int position_ = 0;
};

// A status bar along the bottom of its parent, as wide as the parent, showing one simple panel.
class TStatusBar : public TWinControl {
 public:
  static constexpr int kDefaultHeight = 19;

  explicit TStatusBar(classes::TComponent* owner);

  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool value);
  const std::string& SimpleText() const { return simpleText_; }
  void SetSimpleText(std::string_view value);
  // The grip in the corner for sizing the window.
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool value);

  // Keeps to the bottom of the parent whatever is asked; only the height is its own.
  void SetBounds(int left, int top, int width, int height) override;

 protected:
  void ParentBoundsChanged() override { SetBounds(Left(), Top(), Width(), Height()); }

 private:
  bool simplePanel_ = false;
  std::string simpleText_;
  bool sizeGrip_ = true;
};

}  // namespace forms
