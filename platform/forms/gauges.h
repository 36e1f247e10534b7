// TGauge: a bar that fills from MinValue to MaxValue in ForeColor over BackColor, with the
// percentage in its middle. Progress stays within MinValue..MaxValue: a gauge driven past its
// maximum shows full.
#pragma once

#include "platform/forms/controls.h"

namespace forms {

class TGauge : public TControl {
 public:
  explicit TGauge(classes::TComponent* owner) : TControl(owner) {}

  TColor ForeColor() const { return foreColor_; }
  void SetForeColor(TColor value);
  TColor BackColor() const { return backColor_; }
  void SetBackColor(TColor value);
  bool ShowText() const { return showText_; }
  void SetShowText(bool value);

  int MinValue() const { return minValue_; }
  void SetMinValue(int value);
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int value);
  int Progress() const { return progress_; }
  void SetProgress(int value);
  void AddProgress(int value);
  // 0 to 100; 0 when the range is empty.
  int PercentDone() const;

 private:
  TColor foreColor_ = clBlack;
  TColor backColor_ = clWhite;
  bool showText_ = true;
  int minValue_ = 0;
  int maxValue_ = 100;
  int progress_ = 0;
};

}  // namespace forms
