// Gauges.
#include "platform/forms/gauges.h"

#include <algorithm>
#include <cstdint>

namespace forms {

void TGauge::SetForeColor(TColor value) { SetProperty(foreColor_, value); }

void TGauge::SetBackColor(TColor value) { SetProperty(backColor_, value); }

void TGauge::SetShowText(bool value) { SetProperty(showText_, value); }

// Raising the minimum above the maximum pulls the maximum up with it: setting 150 on 0..100 with
// progress 40 gives 150..150 and progress 150.
void TGauge::SetMinValue(int value) {
  if (value == minValue_) return;
  minValue_ = value;
  maxValue_ = std::max(maxValue_, minValue_);
  progress_ = std::clamp(progress_, minValue_, maxValue_);
  Changed();
}

// Lowering the maximum below the minimum pulls the minimum down, so minValue_ never exceeds
// maxValue_.
void TGauge::SetMaxValue(int value) {
  if (value == maxValue_) return;
  maxValue_ = value;
  minValue_ = std::min(minValue_, maxValue_);
  progress_ = std::clamp(progress_, minValue_, maxValue_);
  Changed();
}

void TGauge::SetProgress(int value) {
  value = std::clamp(value, minValue_, maxValue_);
  if (value == progress_) return;
  progress_ = value;
  Changed();
}

void TGauge::AddProgress(int value) {
  // Computed wide: a count added to a full gauge must not wrap.
  const int64_t sum = int64_t{progress_} + value;
  SetProgress(static_cast<int>(std::clamp<int64_t>(sum, minValue_, maxValue_)));
}

int TGauge::PercentDone() const {
  const int64_t range = int64_t{maxValue_} - minValue_;
  // Since the setters keep min at or below max, this is the min == max case.
  if (range <= 0) return 0;
  // Integer division truncates: with 0..3 and progress 1, 1 * 100 / 3 gives 33.
  return static_cast<int>((int64_t{progress_} - minValue_) * 100 / range);
}

}  // namespace forms
