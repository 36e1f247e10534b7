// What the keyboard and the window system do to the forms: which control the focus stands for,
// the way Tab takes, the arrow keys in a set of radio buttons, and closes asked for while a form
// cannot take them.
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/com_controls.h"
#include "platform/forms/qt/qt_widget_kinds.h"
#include "platform/forms/qt/qt_widgets.h"
#include "platform/forms/std_controls.h"

namespace forms::qt {
namespace {

// Controls that take the keyboard's focus themselves, as against the containers that hold them.
bool TakesFocus(const TControl& control) {
  return control.IsWindowed() && dynamic_cast<const TGroupBox*>(&control) == nullptr &&
         dynamic_cast<const TPanel*>(&control) == nullptr &&
         dynamic_cast<const TStatusBar*>(&control) == nullptr &&
         dynamic_cast<const TCustomForm*>(&control) == nullptr;
}

// The windowed children of a parent as they are seen: top to bottom, then left to right.
std::vector<TControl*> VisualOrder(const TWinControl& parent) {
  std::vector<TControl*> children;
  for (int i = 0; i < parent.ControlCount(); ++i) {
    TControl* child = parent.Controls(i);
    if (child->IsWindowed()) children.push_back(child);
  }
  std::stable_sort(children.begin(), children.end(), [](const TControl* a, const TControl* b) {
    if (a->Top() != b->Top()) return a->Top() < b->Top();
    return a->Left() < b->Left();
  });
  return children;
}

void CollectTabOrder(const TWinControl& parent, std::vector<TWinControl*>& order) {
  for (TControl* child : VisualOrder(parent)) {
    auto* windowed = static_cast<TWinControl*>(child);
    if (TakesFocus(*child)) {
      order.push_back(windowed);
    } else {
      CollectTabOrder(*windowed, order);
    }
  }
}

// The radio buttons of one parent, in the order they are seen.
std::vector<TRadioButton*> RadioSet(const TRadioButton& member) {
  std::vector<TRadioButton*> set;
  if (member.Parent() == nullptr) return set;
  for (TControl* child : VisualOrder(*member.Parent())) {
    if (auto* radio = dynamic_cast<TRadioButton*>(child)) set.push_back(radio);
  }
  return set;
}

}  // namespace

void TRadioWidget::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
      mirror_.StepRadio(*this, 1);
      return;
    case Qt::Key_Up:
    case Qt::Key_Left:
      mirror_.StepRadio(*this, -1);
      return;
    default:
      QRadioButton::keyPressEvent(event);
  }
}

TWinControl* TWidgetMirror::FocusTarget(const QWidget* widget) const {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    auto it = controls_.find(widget);
    if (it != controls_.end()) {
      if (dynamic_cast<TCustomForm*>(it->second) != nullptr) return nullptr;
      return dynamic_cast<TWinControl*>(it->second);
    }
    // A window of its own (a box, a dropped-down list) is no part of the control below it.
    if (widget->isWindow()) return nullptr;
  }
  return nullptr;
}

bool TWidgetMirror::UnderModal(const TControl& control) const {
  const TCustomForm* form = control.ParentForm();
  QWidget* widget = form != nullptr ? WidgetOf(*form) : WidgetOf(control);
  if (widget == nullptr) return false;
  QWidget* modal = QApplication::activeModalWidget();
  return modal != nullptr && modal != widget->window();
}

void TWidgetMirror::OrderTabs(TCustomForm& form) {
  std::vector<TWinControl*> order;
  CollectTabOrder(form, order);
  std::vector<QWidget*> chain;
  for (TWinControl* control : order) {
    QWidget* widget = WidgetOf(*control);
    if (widget == nullptr) continue;
    const bool tabStop = control->TabStop();
    if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
      // One stop: the chosen item, else the first.
      auto& box = static_cast<TRadioGroupWidget&>(*widget);
      const int stop = std::max(group->ItemIndex(), 0);
      for (size_t i = 0; i < box.buttons.size(); ++i) {
        const bool isStop = tabStop && static_cast<int>(i) == stop;
        box.buttons[i]->setFocusPolicy(isStop ? Qt::StrongFocus : Qt::ClickFocus);
        chain.push_back(box.buttons[i]);
      }
      continue;
    }
    if (auto* radio = dynamic_cast<TRadioButton*>(control)) {
      // One stop per set: its checked button, else the first that can take the focus.
      TRadioButton* stop = nullptr;
      for (TRadioButton* member : RadioSet(*radio)) {
        if (member->Checked()) stop = member;
      }
      if (stop == nullptr) {
        for (TRadioButton* member : RadioSet(*radio)) {
          if (stop == nullptr && member->TabStop() && member->CanFocus()) stop = member;
        }
      }
      widget->setFocusPolicy(tabStop && radio == stop ? Qt::StrongFocus : Qt::ClickFocus);
    } else {
      widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
    chain.push_back(widget);
  }
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWidgetMirror::StepRadio(QWidget& from, int step) {
  TControl* control = ControlOf(&from);
  if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
    const int count = group->Items().Count();
    if (count == 0) return;
    const int next = ((std::max(group->ItemIndex(), 0) + step) % count + count) % count;
    Input(*group, [group, next] {
      group->UserSelect(next);
      if (group->CanFocus()) group->SetFocus();
    });
    SyncFocus(*group->ParentForm());
    return;
  }
  auto* radio = dynamic_cast<TRadioButton*>(control);
  if (radio == nullptr) return;
  std::vector<TRadioButton*> set = RadioSet(*radio);
  const auto at = std::find(set.begin(), set.end(), radio);
  if (at == set.end()) return;
  // The next button that can take the focus, going round.
  const int count = static_cast<int>(set.size());
  const int start = static_cast<int>(at - set.begin());
  for (int i = 1; i < count; ++i) {
    TRadioButton* next = set[static_cast<size_t>(((start + step * i) % count + count) % count)];
    if (!next->CanFocus()) continue;
    Input(*next, [next] {
      next->SetFocus();
      next->UserClick();
    });
    if (TCustomForm* form = next->ParentForm()) SyncFocus(*form);
    return;
  }
}

bool TWidgetMirror::CanTakeClose(TCustomForm& form, QWidget& window) const {
  if (waiting_) return false;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != &window) return false;
  return form.AcceptsInput();
}

void TWidgetMirror::CloseAsked(QWidget& window) {
  auto* form = dynamic_cast<TCustomForm*>(ControlOf(&window));
  if (form == nullptr) return;
  pendingCloses_.erase(std::remove(pendingCloses_.begin(), pendingCloses_.end(), &window),
                       pendingCloses_.end());
  if (CanTakeClose(*form, window)) {
    Input(*form, [form] { form->UserClose(); });
    return;
  }
  pendingCloses_.emplace_back(&window);
  closeRetry_.start();
}

void TWidgetMirror::RetryCloses() {
  if (waiting_) return;
  for (size_t i = 0; i < pendingCloses_.size();) {
    QWidget* window = pendingCloses_[i].data();
    auto* form = window != nullptr ? dynamic_cast<TCustomForm*>(ControlOf(window)) : nullptr;
    if (form == nullptr || !form->Showing()) {
      pendingCloses_.erase(pendingCloses_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!CanTakeClose(*form, *window)) {
      ++i;
      continue;
    }
    pendingCloses_.erase(pendingCloses_.begin() + static_cast<std::ptrdiff_t>(i));
    Input(*form, [form] { form->UserClose(); });
    // What the close did may have changed the list: start again.
    i = 0;
  }
  if (pendingCloses_.empty()) closeRetry_.stop();
}

}  // namespace forms::qt
