// Widgets of the Qt face that more than one of its files knows: the radio buttons, whose arrow
// keys the focus code answers.
#pragma once

#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <vector>

#include "platform/forms/qt/qt_widgets.h"

namespace forms::qt {

// A radio button whose arrow keys move to the next button of its set.
class TRadioWidget : public QRadioButton {
 public:
  TRadioWidget(TWidgetMirror& mirror, QWidget* parent) : QRadioButton(parent), mirror_(mirror) {
    setAutoExclusive(false);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TWidgetMirror& mirror_;
};

class TRadioGroupWidget : public QGroupBox {
 public:
  explicit TRadioGroupWidget(QWidget* parent) : QGroupBox(parent) {}
  std::vector<QRadioButton*> buttons;
};

}  // namespace forms::qt
