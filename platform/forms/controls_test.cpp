// The behaviours of the controls that the programs lean on, through the headless face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/buttons.h"
#include "platform/forms/com_controls.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/gauges.h"
#include "platform/forms/headless_forms.h"
#include "platform/forms/headless_message_boxes.h"
#include "platform/forms/mask_edit.h"
#include "platform/forms/std_controls.h"

namespace forms {
namespace {

// Each test gets its own headless face, headless message boxes and a 500 by 300 form that is shown
// before the test starts. The status bar test relies on that client size.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetClientWidth(500);
    form.SetClientHeight(300);
    form.Show();
  }
  void TearDown() override { form.Hide(); }

  // The face and the boxes are declared before the form, so they are built before it and destroyed
  // after it, because members are destroyed in reverse order.
  TScopedHeadlessForms face;
  TScopedHeadlessMessageBoxes boxes;
  TForm form{nullptr};
};

// The expectations show that the mask "999;0; " gives three positions and a blank of ' '. Typed
// characters that do not fit are dropped one by one, and typing stops once three positions are
// filled.
TEST_F(ControlsTest, ACompanyMaskEditTakesDigitsOnlyAndAtMostThree) {
  auto& startEmp = NewControl<TMaskEdit>(form, form, "startEmp");
  startEmp.SetEditMask("999;0; ");
  startEmp.SetMaxLength(3);
  EXPECT_EQ(startEmp.BlankChar(), ' ');
  EXPECT_EQ(startEmp.MaskPositions(), 3);
  struct Case {
    const char* typed;
    const char* text;
  };
  // For example, "1a2" drops the 'a' and gives "12", "1234" loses the fourth digit, and "9x9x9x9"
  // drops every 'x' and keeps three of the four nines.
  const Case cases[] = {
      {"001", "001"}, {"1234", "123"}, {"1a2", "12"}, {"-5", "5"},
      {" 7", "7"},    {"", ""},        {"12", "12"},  {"9x9x9x9", "999"},
  };
  for (const Case& c : cases) {
    // Each case starts from empty text, so one case's result does not carry into the next.
    startEmp.UserClearText();
    startEmp.UserType(c.typed);
    EXPECT_EQ(startEmp.Text(), c.text) << "typed \"" << c.typed << "\"";
  }
  // A whole edit a face reports is taken only when it fits the mask.
  std::string edit = "12a";
  // A reported edit with any character that does not fit is refused whole, unlike typing, where
  // only 'a' would be dropped.
  EXPECT_FALSE(startEmp.FilterUserText(edit));
  edit = "4567";
  // An edit that fits but is too long is taken and cut down in place, because the string is passed
  // by reference.
  EXPECT_TRUE(startEmp.FilterUserText(edit));
  EXPECT_EQ(edit, "456");
  // The program's text fills the positions as far as it fits them.
  startEmp.SetText("999");
  EXPECT_EQ(startEmp.Text(), "999");
  // The blank character counts as a filled position, so the space in the middle is kept.
  startEmp.SetText("1 3");
  EXPECT_EQ(startEmp.Text(), "1 3");
  // Filling stops at the first character that does not fit, so the "4" after the "X" is lost.
  startEmp.SetText("12X4");
  EXPECT_EQ(startEmp.Text(), "12");
  // A mask change that throws must leave the old mask in place.
  EXPECT_THROW(startEmp.SetEditMask("LL;0;_"), EInvalidOperation);
  EXPECT_EQ(startEmp.EditMask(), "999;0; ");
}

TEST_F(ControlsTest, AGaugeDrivenPastItsMaximumShowsFull) {
  auto& progresso = NewControl<TGauge>(form, form, "Progresso");
  progresso.SetForeColor(clLime);
  progresso.SetMaxValue(10);
  // Three steps of 4 would reach 12, which is held at the maximum of 10.
  for (int i = 0; i < 3; ++i) progresso.AddProgress(4);
  EXPECT_EQ(progresso.Progress(), 10);
  EXPECT_EQ(progresso.PercentDone(), 100);
  // Adding 2147483647 to 10 would go past int's range. The test expects the gauge to stay full
  // rather than wrap.
  progresso.AddProgress(2147483647);  // no wrap
  EXPECT_EQ(progresso.PercentDone(), 100);
  // A negative progress is held at 0.
  progresso.SetProgress(-3);
  EXPECT_EQ(progresso.Progress(), 0);
  progresso.SetProgress(3);
  // 3 of a maximum of 10 is 30 percent.
  EXPECT_EQ(progresso.PercentDone(), 30);
  // An empty range, as for a table without records, shows empty rather than dividing by zero.
  progresso.SetMaxValue(0);
  // Lowering the maximum to 0 also brings the progress of 3 down to 0.
  EXPECT_EQ(progresso.Progress(), 0);
  EXPECT_EQ(progresso.PercentDone(), 0);
  EXPECT_EQ(progresso.ForeColor(), clLime);
}

TEST_F(ControlsTest, ARadioGroupFillsItsColumnsTopToBottom) {
  auto& sistema = NewControl<TRadioGroup>(form, form, "Sistema");
  sistema.SetBounds(10, 10, 210, 70);
  sistema.SetCaption("Sistema");
  sistema.Items().Assign({"Tarvo Fiscal",
                          "Tarvo Cont\xe1"
                          "bil",
                          "Tarvo ZPDQ", "Tarvo Folha"});
  // With 4 items in 2 columns, RowsPerColumn is (4 + 1) / 2 = 2, so item i sits in column i / 2
  // and row i % 2.
  sistema.SetColumns(2);
  struct Expected {
    int column;
    int row;
  };
  const Expected expected[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sistema.ItemColumn(i), expected[i].column) << i;
    EXPECT_EQ(sistema.ItemRow(i), expected[i].row) << i;
  }
  // For a group 210 wide and 70 high, each column is (210 - 2 - 8) / 2 = 100 wide and each row is
  // (70 - 16 - 5) / 2 = 24 high. Item 0 is {8, 16, 108, 40}, item 1 is {8, 40, 108, 64} and item 2
  // is {108, 16, 208, 40}.
  const TRect first = sistema.ItemRect(0);
  const TRect below = sistema.ItemRect(1);
  const TRect right = sistema.ItemRect(2);
  EXPECT_EQ(below.Left, first.Left);
  EXPECT_EQ(below.Top, first.Bottom);
  EXPECT_EQ(right.Top, first.Top);
  EXPECT_EQ(right.Left, first.Right);
  EXPECT_LE(right.Right, sistema.Width());
  EXPECT_LE(below.Bottom, sistema.Height());
  // Three items in two columns: two in the first, one in the second.
  sistema.Items().Delete(3);
  // With 3 items there are still (3 + 1) / 2 = 2 rows, so item 2 moves to the second column.
  EXPECT_EQ(sistema.ItemColumn(1), 0);
  EXPECT_EQ(sistema.ItemColumn(2), 1);
  // A column count below 1 is raised to 1.
  sistema.SetColumns(0);
  EXPECT_EQ(sistema.Columns(), 1);
  // With one column, all three items sit in column 0.
  EXPECT_EQ(sistema.ItemColumn(2), 0);
}

TEST_F(ControlsTest, ChoosingARadioGroupItemFiresClickOnlyOnAChange) {
  auto& sistema = NewControl<TRadioGroup>(form, form, "Sistema");
  sistema.Items().Assign({"a", "b", "c"});
  std::vector<int> clicks;
  sistema.OnClick = [&](classes::TComponent&) { clicks.push_back(sistema.ItemIndex()); };
  // A choice made by the program fires OnClick as well, which gives the first recorded 0.
  sistema.SetItemIndex(0);
  EXPECT_TRUE(sistema.UserSelect(2));
  // Choosing the item that is already chosen changes nothing, so no click is recorded.
  sistema.UserSelect(2);
  // Index 3 is past the three items, so it is refused rather than clamped.
  EXPECT_FALSE(sistema.UserSelect(3));
  // 9 is clamped to 2, which is already chosen, so no click is recorded.
  sistema.SetItemIndex(9);  // the nearest end
  // With two items left, index 2 is out of range and is reset to -1. This goes through
  // ItemsChanged, not SetItemIndex, so no click is recorded.
  sistema.Items().Delete(2);
  EXPECT_EQ(sistema.ItemIndex(), -1);
  EXPECT_EQ(clicks, (std::vector<int>{0, 2}));
}

TEST_F(ControlsTest, AHiddenButtonTakesNoClicksUntilItIsShownOverTheOneBelow) {
  auto& btFechar = NewControl<TButton>(form, form, "btFechar");
  btFechar.SetCaption("&Fechar");
  // Both buttons cover x 400 to 474 and y 250 to 274.
  btFechar.SetBounds(400, 250, 75, 25);
  auto& btConfirmaServer = NewControl<TButton>(form, form, "btConfirmaServer");
  btConfirmaServer.SetCaption("&Confirma");
  btConfirmaServer.SetBounds(400, 250, 75, 25);
  btConfirmaServer.Hide();
  std::vector<std::string> clicked;
  btFechar.OnClick = [&](classes::TComponent&) { clicked.push_back("Fechar"); };
  btConfirmaServer.OnClick = [&](classes::TComponent&) { clicked.push_back("Confirma"); };

  // The later button is hidden, so the one below it is found.
  EXPECT_EQ(form.ControlAtPos(410, 260), &btFechar);
  form.UserClickAt(410, 260);
  btConfirmaServer.Show();
  // Once shown, the button put in later is the one reported on top.
  EXPECT_EQ(form.ControlAtPos(410, 260), &btConfirmaServer);
  form.UserClickAt(410, 260);
  btConfirmaServer.Hide();
  // The corner point is the last one inside the bounds, so the click reaches the visible button
  // below.
  form.UserClickAt(474, 274);
  form.UserClickAt(475, 260);  // just past both: the form itself
  EXPECT_EQ(clicked, (std::vector<std::string>{"Fechar", "Confirma", "Fechar"}));
}

TEST_F(ControlsTest, ClicksReachTheInnermostControlAndWindowedControlsCoverLabels) {
  auto& panel = NewControl<TPanel>(form, form, "ConfigServer");
  panel.SetBevelOuter(bvNone);
  panel.SetBounds(10, 10, 200, 100);
  // The label sits at panel coordinates, so on the form it covers x 10 to 109 and y 10 to 29.
  auto& label = NewControl<TLabel>(form, panel, "Label1");
  label.SetBounds(0, 0, 100, 20);
  auto& combo = NewControl<TComboBox>(form, panel, "cbProtocolo");
  // On the form the combo covers x 60 to 159 and y 15 to 35.
  combo.SetBounds(50, 5, 100, 21);
  EXPECT_EQ(form.ControlAtPos(15, 15), &label);
  EXPECT_EQ(form.ControlAtPos(70, 20), &combo);  // over the label too, but windowed
  // This point is inside the panel's 200 by 100 area but outside both children.
  EXPECT_EQ(form.ControlAtPos(100, 90), &panel);
  EXPECT_EQ(form.ControlAtPos(300, 200), nullptr);
  panel.Hide();
  // Hiding the panel removes its children from hit testing as well.
  EXPECT_EQ(form.ControlAtPos(70, 20), nullptr);
  // The combo's own visibility is not changed, yet it is no longer showing because its parent is
  // hidden.
  EXPECT_FALSE(combo.Showing());
  panel.Show();
  // Disabling the container stops its controls taking input.
  panel.SetEnabled(false);
  EXPECT_FALSE(combo.AcceptsInput());
  EXPECT_FALSE(combo.CanFocus());
}

TEST_F(ControlsTest, CheckBoxesAndRadioButtons) {
  auto& group = NewControl<TGroupBox>(form, form, "GroupBox1");
  auto& zpdq = NewControl<TRadioButton>(form, group, "rbZpdq");
  zpdq.SetHint("ZPDQ");
  auto& fiscal = NewControl<TRadioButton>(form, group, "rbFiscal");
  fiscal.SetHint("ZRB");
  // Radio buttons are grouped by parent, so checking a button in the group box never unchecks this
  // one.
  auto& other = NewControl<TRadioButton>(form, form, "rbOther");  // another parent, another group
  std::vector<std::string> clicks;
  auto record = [&](classes::TComponent& sender) {
    // The sender is the radio button that was clicked, and its hint labels the recorded click.
    clicks.push_back(static_cast<TControl&>(sender).Hint());
  };
  zpdq.OnClick = record;
  fiscal.OnClick = record;
  other.SetChecked(true);
  EXPECT_TRUE(zpdq.UserClick());
  // Checking the second button in the group unchecks the first, and each check fires its own
  // OnClick.
  EXPECT_TRUE(fiscal.UserClick());
  fiscal.UserClick();  // already checked: nothing
  EXPECT_FALSE(zpdq.Checked());
  EXPECT_TRUE(fiscal.Checked());
  EXPECT_TRUE(other.Checked());
  EXPECT_EQ(clicks, (std::vector<std::string>{"ZPDQ", "ZRB"}));

  auto& ticked = NewControl<TCheckBox>(form, form, "CheckBox1");
  ticked.SetChecked(true);
  auto& unused = NewControl<TCheckBox>(form, form, "CheckBox6");
  unused.SetEnabled(false);
  int tickClicks = 0;
  ticked.OnClick = [&](classes::TComponent&) { ++tickClicks; };
  // A user click toggles the box from checked to unchecked and fires OnClick.
  EXPECT_TRUE(ticked.UserClick());
  EXPECT_FALSE(ticked.Checked());
  ticked.SetChecked(true);  // the program checking it fires OnClick too
  EXPECT_EQ(tickClicks, 2);
  // A disabled box refuses the click and keeps its state.
  EXPECT_FALSE(unused.UserClick());
  EXPECT_FALSE(unused.Checked());
}

TEST_F(ControlsTest, AProgressBarStepsAndStartsAgainPastItsMaximum) {
  auto& bar = NewControl<TProgressBar>(form, form, "ProgressBar");
  bar.SetMax(2);
  bar.SetStep(1);
  std::vector<int> positions;
  for (int i = 0; i < 4; ++i) {
    bar.StepIt();
    positions.push_back(bar.Position());
  }
  // With a maximum of 2 and a step of 1, the bar reads 1 and 2, and the next step goes past 2, so
  // it starts again at 0.
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 0, 1}));
  // An empty file list makes the maximum -1: kept, and the bar stays at its minimum.
  bar.SetMax(-1);
  EXPECT_EQ(bar.Max(), -1);
  bar.SetPosition(0);
  bar.StepIt();
  EXPECT_EQ(bar.Position(), 0);
  bar.SetMax(100);
  bar.SetPosition(150);
  // A position above the maximum is held at 100.
  EXPECT_EQ(bar.Position(), 100);
}

TEST_F(ControlsTest, AStatusBarKeepsToTheBottomOfItsParent) {
  auto& status = NewControl<TStatusBar>(form, form, "StatusBar1");
  status.SetSimplePanel(true);
  status.SetSizeGrip(false);
  status.SetSimpleText("Aguarde processando .....");
  EXPECT_EQ(status.Left(), 0);
  // The status bar is placed across the whole client width at the bottom of the 500 by 300 form.
  EXPECT_EQ(status.Top(), 300 - TStatusBar::kDefaultHeight);
  EXPECT_EQ(status.Width(), 500);
  form.SetClientHeight(200);
  form.SetClientWidth(320);
  // The bar follows its parent's new size.
  EXPECT_EQ(status.Top(), 200 - TStatusBar::kDefaultHeight);
  EXPECT_EQ(status.Width(), 320);
  status.SetBounds(5, 5, 10, 25);
  // Only the height of 25 is taken from SetBounds. The top stays tied to the bottom: 200 - 25 =
  // 175.
  EXPECT_EQ(status.Top(), 175);
  EXPECT_EQ(status.Height(), 25);
  EXPECT_EQ(status.SimpleText(), "Aguarde processando .....");
}

TEST_F(ControlsTest, AnImageTakesThePictureSizeFromThePngHeader) {
  auto& image = NewControl<TImage>(form, form, "Image1");
  image.SetAutoSize(true);
  // Signature, IHDR length 13, "IHDR", width 0x000001F7 (503), height 0x00000040 (64), ...
  std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00,
                              0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x01, 0xF7,
                              0x00, 0x00, 0x00, 0x40, 0x08, 0x06, 0x00, 0x00, 0x00};
  image.Picture().LoadFromPng(png);
  // AutoSize makes the image take the size read from the PNG header.
  EXPECT_EQ(image.Width(), 503);
  EXPECT_EQ(image.Height(), 64);
  // 20 bytes is less than the 24 needed to reach the end of the height field.
  std::vector<uint8_t> truncated(png.begin(), png.begin() + 20);
  EXPECT_THROW(image.Picture().LoadFromPng(truncated), EInvalidGraphic);
  std::vector<uint8_t> zeroWide = png;
  // Bytes 18 and 19 are the low half of the big-endian width at offset 16. The high half is
  // already 0, so the width reads 0 and LoadFromPng refuses it.
  zeroWide[19] = 0;
  zeroWide[18] = 0;
  EXPECT_THROW(image.Picture().LoadFromPng(zeroWide), EInvalidGraphic);
  EXPECT_EQ(image.Picture().Width(), 503);  // a refused picture leaves the old one
  // The test asks only for an rtl::Exception when the file cannot be opened.
  EXPECT_THROW(image.Picture().LoadFromFile("/nonexistent/logo.png"), rtl::Exception);
}

}  // namespace
}  // namespace forms
