// The file-choice windows: one check box per conversion job of a system. OK only hides the
// window, so the ticks stay as the user left them for as long as the program runs; every run reads
// them afresh.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "dos_converter/job_tables.h"
#include "platform/forms/form.h"
#include "platform/forms/std_controls.h"

namespace gralen {

// Six check boxes, CheckBox1 to CheckBox6, and OK. The boxes with a caption start ticked; the
// others are disabled.
class TFileChoiceForm : public forms::TForm {
 public:
  static constexpr int kBoxCount = 6;

  // Component name, caption, and the captions of the first boxes (UTF-8).
  TFileChoiceForm(classes::TComponent* owner, const std::string& name, const char* caption,
                  const std::vector<std::string>& ansiBoxCaptions);

  void btOKClick();

  // Whether box n (0-based) is ticked.
  bool Ticked(int box) const { return boxes_[static_cast<size_t>(box)]->Checked(); }
  forms::TCheckBox* CheckBox(int box) const { return boxes_[static_cast<size_t>(box)]; }

  forms::TButton* btOK;

 private:
  std::array<forms::TCheckBox*, kBoxCount> boxes_{};
};

class TFrmContabil : public TFileChoiceForm {
 public:
  explicit TFrmContabil(classes::TComponent* owner);
  // CheckBox1 to CheckBox5: accounting jobs 0 to 4.
  TAccountingTicks Ticks() const;
};

class TFrmFiscal : public TFileChoiceForm {
 public:
  explicit TFrmFiscal(classes::TComponent* owner);
  // CheckBox1 to CheckBox4: fiscal jobs 0 to 3.
  TFiscalTicks Ticks() const;
};

// Made at start for the stock product; never shown and read by no conversion.
class TFrmZPDQ : public TFileChoiceForm {
 public:
  explicit TFrmZPDQ(classes::TComponent* owner);
};

}  // namespace gralen
