/*
 * Builds the file-choice windows. Each stacks six check boxes above a centred OK button, ticks and
 * captions the boxes that have a caption, and disables the rest. The accounting and fiscal forms
 * read their ticks back through TicksOf as fixed-size arrays, one entry per job in box order.
 */
#include "dos_converter/file_choice_forms.h"

#include "dos_converter/text_routines.h"
#include "platform/forms/controls.h"
#include "platform/kernel/codepage.h"

namespace gralen {
namespace {

constexpr int kBoxLeft = 16;
constexpr int kBoxTop = 14;
constexpr int kBoxPitch = 24;
constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 17;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kFormWidth = 332;

// Copies the states of the first N boxes into an array, job n from box n. N must not exceed
// kBoxCount, or Ticked reads past the six boxes.
template <size_t N, class Form>
std::array<bool, N> TicksOf(const Form& form) {
  std::array<bool, N> ticks{};
  for (size_t job = 0; job < N; ++job) ticks[job] = form.Ticked(static_cast<int>(job));
  return ticks;
}

}  // namespace

TFileChoiceForm::TFileChoiceForm(classes::TComponent* owner, const std::string& name,
                                 const char* caption,
                                 const std::vector<std::string>& ansiBoxCaptions)
    : TForm(owner) {
  SetName(name);
  // Only the window caption is converted from UTF-8; the box captions are set exactly as passed.
  SetCaption(win::Utf8ToAnsi(caption));
  SetBorderStyle(forms::bsSingle);
  SetBorderIcons(forms::biSystemMenu);
  SetPosition(forms::poScreenCenter);
  for (int box = 0; box < kBoxCount; ++box) {
    auto& check = forms::NewControl<forms::TCheckBox>(*this, *this,
                                                      "CheckBox" + std::to_string(box + 1));
    check.SetBounds(kBoxLeft, kBoxTop + box * kBoxPitch, kBoxWidth, kBoxHeight);
    if (box < static_cast<int>(ansiBoxCaptions.size())) {
      check.SetCaption(ansiBoxCaptions[static_cast<size_t>(box)]);
      check.SetChecked(true);
    } else {
      check.SetEnabled(false);
    }
    boxes_[static_cast<size_t>(box)] = &check;
  }
  // With six boxes this is 14 + 6 * 24 + 8 = 166. That gives a client height of 166 + 25 + 12 =
  // 203 and an OK left edge of (332 - 75) / 2 = 128.
  const int buttonTop = kBoxTop + kBoxCount * kBoxPitch + 8;
  btOK = &forms::NewControl<forms::TButton>(*this, *this, "btOK");
  btOK->SetCaption("&OK");
  btOK->SetBounds((kFormWidth - kButtonWidth) / 2, buttonTop, kButtonWidth, kButtonHeight);
  btOK->OnClick = [this](classes::TComponent&) { btOKClick(); };
  SetClientWidth(kFormWidth);
  SetClientHeight(buttonTop + kButtonHeight + 12);
}

// Hides rather than closes, so the form and its ticks remain for the next run to read.
void TFileChoiceForm::btOKClick() { Hide(); }

TFrmContabil::TFrmContabil(classes::TComponent* owner)
    : TFileChoiceForm(owner, "FrmContabil", "Arquivos do Tarvo Contábil", AccountingJobCaptions()) {}

TAccountingTicks TFrmContabil::Ticks() const { return TicksOf<kAccountingJobCount>(*this); }

TFrmFiscal::TFrmFiscal(classes::TComponent* owner)
    : TFileChoiceForm(owner, "FrmFiscal", "Arquivos do Tarvo Fiscal", FiscalJobCaptions()) {}

TFiscalTicks TFrmFiscal::Ticks() const { return TicksOf<kFiscalJobCount>(*this); }

TFrmZPDQ::TFrmZPDQ(classes::TComponent* owner)
    : TFileChoiceForm(owner, "FrmZPDQ", "Arquivos do Tarvo ZPDQ",
                      AnsiTexts({"Cadastro de Clientes", "Cadastro de Fornecedores",
                            "Cadastro de Produtos", "Detalhe de Produtos", "Cadastro de Grupos",
                            "Cadastro de Sub-Grupos"})) {}

}  // namespace gralen
