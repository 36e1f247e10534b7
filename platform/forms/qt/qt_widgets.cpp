// Widgets for the controls, made when a form is first shown and kept in step with the controls.
#include "platform/forms/qt/qt_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/forms/application.h"
#include "platform/forms/buttons.h"
#include "platform/forms/com_controls.h"
#include "platform/forms/ext_controls.h"
#include "platform/forms/form.h"
#include "platform/forms/gauges.h"
#include "platform/forms/qt/qt_text.h"
#include "platform/forms/qt/qt_widget_kinds.h"
#include "platform/forms/std_controls.h"

namespace forms::qt {
namespace {

// The font the forms were laid out with: letters 6 pixels wide on average, lines 13 pixels high.
constexpr double kDesignLetterWidth = 6.0;
constexpr double kDesignLineHeight = 13.0;
// What a title bar holds beside its caption (the window's icon, its buttons, their spacing), in
// lines of the title's font.
constexpr int kTitleBarAllowanceLines = 8;
// A close kept for later is tried again this often while it waits.
constexpr int kCloseRetryMs = 50;

// Red is the lowest byte, green the next, blue the third; higher bits are dropped, so 0x00FF8000
// gives red 0, green 0x80, blue 0xFF.
QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// Each alignment is anchored to the top; only the horizontal part varies, and any other value
// aligns left.
Qt::Alignment ToQAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify:
      return Qt::AlignRight | Qt::AlignTop;
    case taCenter:
      return Qt::AlignHCenter | Qt::AlignTop;
    case taLeftJustify:
      break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

// Tool styles override dialog and plain windows; bsNone returns before any title or button hint.
// CustomizeWindowHint makes the frame show only the buttons asked for: close needs biSystemMenu,
// minimize also needs a single or sizeable border, maximize needs a sizeable one.
Qt::WindowFlags FormFlags(const TCustomForm& form) {
  const TFormBorderStyle style = form.BorderStyle();
  const TBorderIcons icons = form.BorderIcons();
  Qt::WindowFlags flags = Qt::Window;
  const bool tool = style == bsToolWindow || style == bsSizeToolWin;
  if (style == bsDialog) flags = Qt::Dialog;
  if (tool) flags = Qt::Tool;
  if (style == bsNone) return flags | Qt::FramelessWindowHint;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if ((icons & biSystemMenu) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  const bool framedForIcons = style == bsSingle || style == bsSizeable;
  if ((icons & biSystemMenu) != 0 && (icons & biMinimize) != 0 && framedForIcons) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  if ((icons & biSystemMenu) != 0 && (icons & biMaximize) != 0 && style == bsSizeable) {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  if (form.FormStyle() == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// The window of a form: closing it from its frame and the Enter and Escape keys go to the form.
class TFormWindow : public QWidget {
 public:
  // No parent widget, so the form is a top-level window.
  explicit TFormWindow(TWidgetMirror& mirror) : QWidget(nullptr), mirror_(mirror) {}

 protected:
  // Ignoring the event stops Qt from hiding the window itself; CloseAsked hands it to the form now
  // or keeps it for RetryCloses.
  void closeEvent(QCloseEvent* event) override {
    // The form decides: it hides or frees itself, or stays.
    event->ignore();
    mirror_.CloseAsked(*this);
  }
  // Enter and Escape reach the form only when this window belongs to a form the mirror knows;
  // other keys take Qt's own handling.
  void keyPressEvent(QKeyEvent* event) override {
    auto* form = dynamic_cast<TCustomForm*>(mirror_.ControlOf(this));
    const int key = event->key();
    if (form != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      mirror_.Input(*form, [form] { form->UserPressEnter(); });
    } else if (form != nullptr && key == Qt::Key_Escape) {
      mirror_.Input(*form, [form] { form->UserPressEscape(); });
    } else {
      QWidget::keyPressEvent(event);
    }
  }

 private:
  TWidgetMirror& mirror_;
};

// Asks the edit what a user may make of its text, so the rules live in one place.
class TEditValidator : public QValidator {
 public:
  TEditValidator(TCustomEdit& edit, QObject* parent) : QValidator(parent), edit_(edit) {}

  // The typed text goes to the forms' bytes and through the edit's filter: a refusal rejects the
  // change, a changed text replaces the input, and the cursor is clamped, e.g. cursor 5 and a
  // filtered text of 3 characters puts it at 3.
  State validate(QString& input, int& position) const override {
    const std::string typed = FromQString(input);
    std::string accepted = typed;
    if (!edit_.FilterUserText(accepted)) return Invalid;
    if (accepted != typed) {
      input = ToQString(accepted);
      position = std::min(position, static_cast<int>(input.size()));
    }
    return Acceptable;
  }

 private:
  TCustomEdit& edit_;
};

class TPanelWidget : public QFrame {
 public:
  // A panel paints its own face, so it hides the controls it is placed over.
  explicit TPanelWidget(TWidgetMirror& mirror, QWidget* parent) : QFrame(parent), mirror_(mirror) {
    // Filling its background is what lets the panel cover the controls beneath it.
    setAutoFillBackground(true);
  }

 protected:
  // The frame is drawn first, then the caption centred over it with its "&" marks removed; an
  // empty caption draws no text.
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    const TControl* panel = mirror_.ControlOf(this);
    if (panel == nullptr || panel->Caption().empty()) return;
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, WithoutMnemonic(panel->Caption()));
  }

 private:
  TWidgetMirror& mirror_;
};

class TGaugeWidget : public QWidget {
 public:
  explicit TGaugeWidget(TWidgetMirror& mirror, QWidget* parent)
      : QWidget(parent), mirror_(mirror) {}

 protected:
  // The outline is drawn inside the widget by shrinking the rectangle one pixel; for a widget 201
  // pixels wide, 200 are used, and 37 percent fills 200 * 37 / 100 = 74 pixels, truncated by
  // integer division.
  void paintEvent(QPaintEvent*) override {
    const auto* gauge = dynamic_cast<const TGauge*>(mirror_.ControlOf(this));
    if (gauge == nullptr) return;
    QPainter painter(this);
    const QRect all = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(all, ToQColor(gauge->BackColor()));
    const int filled = all.width() * gauge->PercentDone() / 100;
    painter.fillRect(QRect(all.left(), all.top(), filled, all.height()),
                     ToQColor(gauge->ForeColor()));
    painter.setPen(Qt::black);
    painter.drawRect(all);
    if (gauge->ShowText()) {
      painter.drawText(all, Qt::AlignCenter, QString::number(gauge->PercentDone()) + '%');
    }
  }

 private:
  TWidgetMirror& mirror_;
};

class TImageWidget : public QLabel {
 public:
  explicit TImageWidget(QWidget* parent) : QLabel(parent) {}
  // The PNG bytes last decoded, so Sync decodes only when the picture's bytes change.
  std::vector<uint8_t> shownBytes;
};

// The caption a kind gives its button, and the text Qt shows on its standard button of that kind
// in the desktop's language.
const char* KindCaption(TBitBtnKind kind) {
  switch (kind) {
    case bkOK:
      return "OK";
    case bkCancel:
      return "Cancel";
    case bkClose:
      return "&Close";
    case bkCustom:
      break;
  }
  // bkCustom has no caption of its own, so its button's caption is never replaced.
  return nullptr;
}

// Each kind's text is read once from a throwaway QDialogButtonBox and kept in a static map for the
// rest of the program; bkCustom stores an empty text.
QString StandardButtonText(TBitBtnKind kind) {
  static std::map<TBitBtnKind, QString> texts;
  auto it = texts.find(kind);
  if (it != texts.end()) return it->second;
  QDialogButtonBox box;
  QPushButton* button = nullptr;
  switch (kind) {
    case bkOK:
      button = box.addButton(QDialogButtonBox::Ok);
      break;
    case bkCancel:
      button = box.addButton(QDialogButtonBox::Cancel);
      break;
    case bkClose:
      button = box.addButton(QDialogButtonBox::Close);
      break;
    case bkCustom:
      break;
  }
  const QString text = button != nullptr ? button->text() : QString();
  texts[kind] = text;
  return text;
}

// The icons come from the widget's own style; bkCustom gets an empty icon, which clears one set
// before.
QIcon KindIcon(const QWidget& widget, TBitBtnKind kind) {
  switch (kind) {
    case bkOK:
      return widget.style()->standardIcon(QStyle::SP_DialogOkButton);
    case bkCancel:
      return widget.style()->standardIcon(QStyle::SP_DialogCancelButton);
    case bkClose:
      return widget.style()->standardIcon(QStyle::SP_DialogCloseButton);
    case bkCustom:
      break;
  }
  return QIcon();
}

}  // namespace

// The timer repeats while running; CloseAsked starts it and RetryCloses stops it once no close
// waits.
TWidgetMirror::TWidgetMirror() {
  closeRetry_.setInterval(kCloseRetryMs);
  QObject::connect(&closeRetry_, &QTimer::timeout, [this] { RetryCloses(); });
}

// Only top-level windows are deleted, since Qt deletes child widgets with their parent; the maps
// are emptied first, and a QPointer to a window already destroyed yields null, whose delete does
// nothing.
TWidgetMirror::~TWidgetMirror() {
  std::vector<QPointer<QWidget>> windows;
  for (auto& [control, widget] : widgets_) {
    if (widget && widget->isWindow()) windows.push_back(widget);
  }
  widgets_.clear();
  controls_.clear();
  for (QPointer<QWidget>& window : windows) delete window.data();
}

// Null for a control that never had a widget or whose widget has been destroyed, as the QPointer
// then reads null.
QWidget* TWidgetMirror::WidgetOf(const TControl& control) const {
  auto it = widgets_.find(&control);
  return it != widgets_.end() ? it->second.data() : nullptr;
}

// Walks up the parents, so an inner widget such as a combo's line edit or a group's radio button
// answers for the control that owns it.
TControl* TWidgetMirror::ControlOf(const QWidget* widget) const {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    auto it = controls_.find(widget);
    if (it != controls_.end()) return it->second;
  }
  return nullptr;
}

// Measured once, from the application font: the average advance of the 52 letters over 6 and the
// line height over 13, e.g. 7.5 and 16 pixels give scales 1.25 and about 1.23. A zero measure
// leaves that scale as it was.
void TWidgetMirror::MeasureFont() {
  if (measured_) return;
  measured_ = true;
  const QFontMetricsF metrics(QApplication::font());
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const double letter = metrics.horizontalAdvance(letters) / letters.size();
  if (letter > 0) scaleX_ = letter / kDesignLetterWidth;
  if (metrics.height() > 0) scaleY_ = metrics.height() / kDesignLineHeight;
}

// Rounds half away from zero: with scale 1.25, x 10 gives 12.5, hence 13.
int TWidgetMirror::ScaleX(int x) {
  MeasureFont();
  return static_cast<int>(std::lround(x * scaleX_));
}

int TWidgetMirror::ScaleY(int y) {
  MeasureFont();
  return static_cast<int>(std::lround(y * scaleY_));
}

// A form's window is made only once; the tab order is set after the whole tree of widgets exists.
QWidget& TWidgetMirror::FormWindow(TCustomForm& form) {
  if (QWidget* window = WidgetOf(form)) return *window;
  MeasureFont();
  QWidget* window = Make(form, nullptr);
  OrderTabs(form);
  return *window;
}

// A form is only brought in step, and only once it has a window; other controls are made, moved to
// a new parent, or brought in step.
void TWidgetMirror::Changed(TControl& control) {
  QWidget* widget = WidgetOf(control);
  auto* form = dynamic_cast<TCustomForm*>(&control);
  if (form != nullptr) {
    if (widget != nullptr) SyncForm(*form, *widget);
    return;
  }
  TWinControl* parent = control.Parent();
  QWidget* parentWidget = parent != nullptr ? WidgetOf(*parent) : nullptr;
  if (widget == nullptr) {
    // Made once its parent has a widget; a parent made later makes its children itself.
    if (parentWidget == nullptr) return;
    Make(control, parentWidget);
  } else {
    // Moving to a new parent also restores the stacking: windowed controls above, graphic ones
    // below.
    if (widget->parentWidget() != parentWidget) {
      widget->setParent(parentWidget);
      if (control.IsWindowed())
        widget->raise();
      else
        widget->lower();
    }
    Sync(control, *widget);
  }
  // Where a windowed control is, whether it is shown, and which radio button is checked decide
  // the way Tab takes.
  if (control.IsWindowed()) {
    if (TCustomForm* owner = control.ParentForm(); owner != nullptr && WidgetOf(*owner) != nullptr)
      OrderTabs(*owner);
  }
}

// Both maps lose the control before its widget goes, so nothing can reach the widget through them
// afterwards.
void TWidgetMirror::Gone(TControl& control) {
  QWidget* widget = WidgetOf(control);
  widgets_.erase(&control);
  formShift_.erase(&control);
  if (widget == nullptr) return;
  Forget(widget);
  // The widgets of controls still inside it go with it; their controls make new ones if they are
  // put somewhere else.
  if (inputDepth_ > 0) {
    // Its own signal may still be on the stack: it goes once the event is over.
    widget->disconnect();
    // Hidden and cut off from its signals now, so it neither shows nor reaches the mirror before
    // Qt deletes it.
    widget->hide();
    widget->deleteLater();
  } else {
    delete widget;
  }
}

// Also run by each widget's destroyed signal, so widgets deleted along with a parent drop out of
// controls_.
void TWidgetMirror::Forget(const QWidget* widget) { controls_.erase(widget); }


// Does nothing while the window is hidden, there is no active control, or its widget is hidden; an
// editable combo takes the focus in its line edit.
void TWidgetMirror::SyncFocus(TCustomForm& form) {
  QWidget* window = WidgetOf(form);
  TWinControl* active = form.ActiveControl();
  if (window == nullptr || !window->isVisible() || active == nullptr) return;
  QWidget* widget = WidgetOf(*active);
  if (widget == nullptr || !widget->isVisible()) return;
  // The focus goes into the part of the widget that takes keys.
  if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->lineEdit()) {
    widget = combo->lineEdit();
  }
  if (auto* group = dynamic_cast<TRadioGroupWidget*>(widget); group != nullptr) {
    const int index = static_cast<TRadioGroup*>(active)->ItemIndex();
    if (group->buttons.empty()) return;
    // A group with nothing chosen (index -1) puts the focus on its first button.
    widget = group->buttons[static_cast<size_t>(std::max(index, 0))];
  }
  if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
}

// Input is dropped while another modal window stands over the control's window. The depth, lowered
// by the guard however the action ends, lets Gone defer deletion; afterwards the control is
// brought in step, and the lookup uses only its address, so a control freed by the action finds no
// widget.
void TWidgetMirror::Input(TControl& control, const std::function<void()>& action) {
  if (UnderModal(control)) return;
  ++inputDepth_;
  struct Depth {
    int& depth;
    ~Depth() { --depth; }
  } depth{inputDepth_};
  try {
    action();
  } catch (...) {
    Application().HandleException();
  }
  // The control may have been freed by what the input did.
  if (QWidget* widget = WidgetOf(control)) {
    if (auto* form = dynamic_cast<TCustomForm*>(&control))
      SyncForm(*form, *widget);
    else
      Sync(control, *widget);
  }
}

// The first matching kind wins and anything unmatched gets a plain QWidget; a form's window has no
// parent. Each widget is entered in both maps before it is brought in step, and children are made
// after their container so they are placed within its size.
QWidget* TWidgetMirror::Make(TControl& control, QWidget* parent) {
  QWidget* widget = nullptr;
  if (dynamic_cast<TCustomForm*>(&control) != nullptr) {
    widget = new TFormWindow(*this);
  } else if (dynamic_cast<TLabel*>(&control) != nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    widget = label;
  } else if (dynamic_cast<TCustomEdit*>(&control) != nullptr) {
    widget = new QLineEdit(parent);
  } else if (dynamic_cast<TButton*>(&control) != nullptr) {
    auto* button = new QPushButton(parent);
    // Not auto-default, so the default button follows only the control's Default, set in Sync.
    button->setAutoDefault(false);
    widget = button;
  } else if (dynamic_cast<TCheckBox*>(&control) != nullptr) {
    widget = new QCheckBox(parent);
  } else if (dynamic_cast<TRadioButton*>(&control) != nullptr) {
    widget = new TRadioWidget(*this, parent);
  } else if (dynamic_cast<TComboBox*>(&control) != nullptr) {
    auto* combo = new QComboBox(parent);
    // Typed text is never added to the items; the list comes only from the control.
    combo->setInsertPolicy(QComboBox::NoInsert);
    widget = combo;
  } else if (dynamic_cast<TRadioGroup*>(&control) != nullptr) {
    widget = new TRadioGroupWidget(parent);
  } else if (dynamic_cast<TGroupBox*>(&control) != nullptr) {
    widget = new QGroupBox(parent);
  } else if (dynamic_cast<TPanel*>(&control) != nullptr) {
    widget = new TPanelWidget(*this, parent);
  } else if (dynamic_cast<TGauge*>(&control) != nullptr) {
    widget = new TGaugeWidget(*this, parent);
  } else if (dynamic_cast<TProgressBar*>(&control) != nullptr) {
    auto* bar = new QProgressBar(parent);
    // The bar shows no text.
    bar->setTextVisible(false);
    widget = bar;
  } else if (dynamic_cast<TStatusBar*>(&control) != nullptr) {
    widget = new QStatusBar(parent);
  } else if (dynamic_cast<TImage*>(&control) != nullptr) {
    widget = new TImageWidget(parent);
  } else {
    widget = new QWidget(parent);
  }
  widgets_[&control] = widget;
  controls_[widget] = &control;
  // The widget pointer is only used as a map key here, after the object is gone.
  QObject::connect(widget, &QObject::destroyed, [this, widget] { Forget(widget); });
  Connect(control, *widget);
  // Windowed controls sit above the graphic ones of the same parent.
  if (parent != nullptr) {
    if (control.IsWindowed())
      widget->raise();
    else
      widget->lower();
  }
  // The container first, so that its children are placed and fitted within its size.
  if (auto* form = dynamic_cast<TCustomForm*>(&control))
    SyncForm(*form, *widget);
  else
    Sync(control, *widget);
  if (auto* container = dynamic_cast<TWinControl*>(&control)) {
    for (int i = 0; i < container->ControlCount(); ++i) Make(*container->Controls(i), widget);
  }
  return widget;
}

// Edits report user changes through textEdited, which setText does not emit, after the validator
// has filtered them; buttons and checkable controls report clicks, combos report activated, which
// only a user's choice emits. A group's radio buttons are connected in Sync, as they are made.
void TWidgetMirror::Connect(TControl& control, QWidget& widget) {
  TControl* c = &control;
  if (auto* edit = dynamic_cast<TCustomEdit*>(c)) {
    auto* line = static_cast<QLineEdit*>(&widget);
    line->setValidator(new TEditValidator(*edit, line));
    QObject::connect(line, &QLineEdit::textEdited, [this, edit](const QString& text) {
      Input(*edit, [edit, text] { edit->UserEditText(FromQString(text)); });
    });
  } else if (dynamic_cast<TButton*>(c) != nullptr || dynamic_cast<TButtonControl*>(c) != nullptr) {
    auto* button = static_cast<QAbstractButton*>(&widget);
    QObject::connect(button, &QAbstractButton::clicked,
                     [this, c] { Input(*c, [c] { c->UserClick(); }); });
  } else if (auto* combo = dynamic_cast<TComboBox*>(c)) {
    auto* box = static_cast<QComboBox*>(&widget);
    QObject::connect(box, QOverload<int>::of(&QComboBox::activated), [this, combo](int index) {
      Input(*combo, [combo, index] { combo->UserSelect(index); });
    });
  }
}

// Setting window flags hides a window in Qt, so one that was visible is shown again.
void TWidgetMirror::SyncForm(TCustomForm& form, QWidget& window) {
  const Qt::WindowFlags flags = FormFlags(form);
  if (window.windowFlags() != flags) {
    const bool visible = window.isVisible();
    window.setWindowFlags(flags);
    if (visible) window.show();
  }
  window.setWindowTitle(ToQString(form.Caption()));
  const bool sizeable = form.BorderStyle() == bsSizeable || form.BorderStyle() == bsSizeToolWin;
  QSize size(ScaleX(form.ClientWidth()), ScaleY(form.ClientHeight()));
  // The caption fits in the title bar, beside the frame's icon and buttons: a window too narrow
  // for it is widened, its controls kept in the middle.
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  const QFontMetrics title(titleFont);
  // The caption's room is its bold width plus eight line heights; half the shortfall shifts the
  // controls, e.g. width 200 and need 260 give shift 30 and a window 260 wide.
  const int needed = title.horizontalAdvance(window.windowTitle()) +
                     kTitleBarAllowanceLines * title.height();
  const int shift = std::max(0, needed - size.width()) / 2;
  size.setWidth(size.width() + 2 * shift);
  // A form seen for the first time reads 0 here, so an unshifted first window does not count as
  // changed.
  const bool shifted = shift != formShift_[&form];
  formShift_[&form] = shift;
  if (sizeable) {
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window.resize(size);
  } else {
    window.setFixedSize(size);
  }
  // The children move only when the shift changed, as Sync adds the shift to their left edge.
  if (shifted) {
    for (int i = 0; i < form.ControlCount(); ++i) {
      if (QWidget* child = WidgetOf(*form.Controls(i))) Sync(*form.Controls(i), *child);
    }
  }
  window.setEnabled(form.Enabled());
  SyncFocus(form);
}

// Signals are blocked while the widget is updated, so these changes do not come back as user
// input.
void TWidgetMirror::Sync(TControl& control, QWidget& widget) {
  const QSignalBlocker quiet(&widget);
  int left = ScaleX(control.Left());
  const int top = ScaleY(control.Top());
  // Width is the scaled right edge minus the scaled left, so neighbours meet exactly: at scale
  // 1.25, left 10 and width 10 give left 13, right 25, width 12.
  int width = ScaleX(control.Left() + control.Width()) - left;
  if (auto* form = dynamic_cast<TCustomForm*>(control.Parent())) {
    auto shift = formShift_.find(form);
    if (shift != formShift_.end()) left += shift->second;
    // A bar along the bottom of a window is as wide as the window.
    if (dynamic_cast<TStatusBar*>(&control) != nullptr && widget.parentWidget() != nullptr) {
      left = 0;
      width = widget.parentWidget()->width();
    }
  }
  widget.setGeometry(left, top, width, ScaleY(control.Top() + control.Height()) - top);
  widget.setEnabled(control.Enabled());
  // A control without a parent is never shown.
  widget.setVisible(control.Visible() && control.Parent() != nullptr);
  if (dynamic_cast<TLabel*>(&control) != nullptr) {
    SyncLabel(control, widget);
  } else if (auto* edit = dynamic_cast<TCustomEdit*>(&control)) {
    auto& line = static_cast<QLineEdit&>(widget);
    const QString text = ToQString(edit->Text());
    if (line.text() != text) line.setText(text);
    line.setReadOnly(edit->ReadOnly());
    // A maximum of zero or less means 32767 characters.
    line.setMaxLength(edit->MaxLength() > 0 ? edit->MaxLength() : 32767);
    if (edit->PasswordChar() != 0) {
      line.setEchoMode(QLineEdit::Password);
      const QString mask = ToQString(std::string(1, edit->PasswordChar()));
      // The mask byte is turned into Unicode and given to the style sheet as its code point.
      line.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                             .arg(static_cast<int>(mask.at(0).unicode())));
    } else {
      line.setEchoMode(QLineEdit::Normal);
      line.setStyleSheet(QString());
    }
  } else if (auto* button = dynamic_cast<TButton*>(&control)) {
    auto& push = static_cast<QPushButton&>(widget);
    QString text = ToQString(button->Caption());
    if (auto* bitBtn = dynamic_cast<TBitBtn*>(button)) {
      push.setIcon(KindIcon(push, bitBtn->Kind()));
      // A kind's own caption is a standard button's, which speaks the desktop's language.
      const char* standard = KindCaption(bitBtn->Kind());
      // Only a caption equal to the kind's own is replaced, e.g. bkClose with "&Close" shows Qt's
      // Close text; an empty translation keeps the caption.
      if (standard != nullptr && button->Caption() == standard) {
        const QString translated = StandardButtonText(bitBtn->Kind());
        if (!translated.isEmpty()) text = translated;
      }
    }
    push.setText(text);
    push.setDefault(button->Default());
  } else if (auto* checkable = dynamic_cast<TButtonControl*>(&control)) {
    auto& button = static_cast<QAbstractButton&>(widget);
    button.setText(ToQString(checkable->Caption()));
    button.setChecked(checkable->Checked());
  } else if (auto* combo = dynamic_cast<TComboBox*>(&control)) {
    auto& box = static_cast<QComboBox&>(widget);
    // Only csDropDown is editable; its line edit is connected when it first becomes editable.
    const bool editable = combo->Style() == csDropDown;
    if (box.isEditable() != editable) {
      box.setEditable(editable);
      if (editable) {
        box.setCompleter(nullptr);
        QObject::connect(box.lineEdit(), &QLineEdit::textEdited,
                         [this, combo](const QString& text) {
                           Input(*combo, [combo, text] { combo->UserEditText(FromQString(text)); });
                         });
      }
    }
    QStringList items;
    for (const std::string& item : combo->Items().Items()) items << ToQString(item);
    QStringList shown;
    for (int i = 0; i < box.count(); ++i) shown << box.itemText(i);
    // The items are rebuilt only when they differ from those shown.
    if (shown != items) {
      box.clear();
      box.addItems(items);
    }
    // Index -1 leaves no item selected.
    box.setCurrentIndex(combo->ItemIndex());
    if (editable) {
      // Blocked on its own: the blocker at the top covers only the combo, not its line edit.
      const QSignalBlocker quietEdit(box.lineEdit());
      const QString text = ToQString(combo->Text());
      if (box.currentText() != text) box.setEditText(text);
    }
  } else if (auto* group = dynamic_cast<TRadioGroup*>(&control)) {
    auto& box = static_cast<TRadioGroupWidget&>(widget);
    box.setTitle(ToQString(group->Caption()));
    const int count = group->Items().Count();
    // Buttons are added or removed to match the items; each new button keeps the index it was made
    // with, so button i always selects item i.
    while (static_cast<int>(box.buttons.size()) > count) {
      delete box.buttons.back();
      box.buttons.pop_back();
    }
    while (static_cast<int>(box.buttons.size()) < count) {
      auto* button = new TRadioWidget(*this, &box);
      const int index = static_cast<int>(box.buttons.size());
      QObject::connect(button, &QAbstractButton::clicked, [this, group, index] {
        Input(*group, [group, index] { group->UserSelect(index); });
      });
      box.buttons.push_back(button);
    }
    for (int i = 0; i < count; ++i) {
      QRadioButton& button = *box.buttons[static_cast<size_t>(i)];
      const QSignalBlocker quietButton(&button);
      const TRect place = group->ItemRect(i);
      // Item rectangles are scaled edge by edge, like controls in Sync.
      button.setGeometry(ScaleX(place.Left), ScaleY(place.Top),
                         ScaleX(place.Right) - ScaleX(place.Left),
                         ScaleY(place.Bottom) - ScaleY(place.Top));
      button.setText(ToQString(group->Items()[i]));
      button.setChecked(i == group->ItemIndex());
      button.show();
    }
  } else if (dynamic_cast<TGroupBox*>(&control) != nullptr) {
    static_cast<QGroupBox&>(widget).setTitle(ToQString(control.Caption()));
  } else if (auto* panel = dynamic_cast<TPanel*>(&control)) {
    auto& frame = static_cast<QFrame&>(widget);
    switch (panel->BevelOuter()) {
      case bvNone:
        frame.setFrameStyle(QFrame::NoFrame);
        break;
      case bvLowered:
        frame.setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
      case bvRaised:
        frame.setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
    frame.update();
  } else if (dynamic_cast<TGauge*>(&control) != nullptr) {
    widget.update();
  } else if (auto* progress = dynamic_cast<TProgressBar*>(&control)) {
    auto& bar = static_cast<QProgressBar&>(widget);
    // Only a range with Max above Min is passed on.
    if (progress->Max() > progress->Min()) {
      bar.setRange(progress->Min(), progress->Max());
      bar.setValue(progress->Position());
    } else {
      // An empty range shows an empty bar (Qt would show one that is busy).
      bar.setRange(0, 1);
      bar.setValue(0);
    }
  } else if (auto* status = dynamic_cast<TStatusBar*>(&control)) {
    auto& bar = static_cast<QStatusBar&>(widget);
    bar.setSizeGripEnabled(status->SizeGrip());
    // Without a simple panel the message is cleared.
    const QString text = status->SimplePanel() ? ToQString(status->SimpleText()) : QString();
    if (bar.currentMessage() != text) bar.showMessage(text);
  } else if (auto* image = dynamic_cast<TImage*>(&control)) {
    auto& label = static_cast<TImageWidget&>(widget);
    const std::vector<uint8_t>& bytes = image->Picture().PngBytes();
    // Decoded only when the bytes changed; empty bytes clear the picture, and bytes that fail to
    // decode leave an empty one.
    if (label.shownBytes != bytes) {
      QPixmap pixmap;
      if (!bytes.empty()) {
        pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "PNG");
      }
      label.setPixmap(pixmap);
      label.shownBytes = bytes;
    }
    label.setScaledContents(image->Stretch());
  }
}

// The label's text fits up to its parent's right edge, or within its own width when not autosized;
// longer text is elided in the middle and the label narrowed, e.g. parent 300 wide, label at 250
// and autosized to 90 leave room 50.
void TWidgetMirror::SyncLabel(TControl& label, QWidget& widget) {
  auto& qlabel = static_cast<QLabel&>(widget);
  const QString text = WithoutMnemonic(label.Caption());
  qlabel.setAlignment(ToQAlignment(static_cast<TLabel&>(label).Alignment()));
  qlabel.setText(text);
  if (static_cast<TLabel&>(label).AutoSize()) qlabel.adjustSize();
  // Room for the text: up to the right edge of what the label sits in.
  int room = qlabel.width();
  if (QWidget* parent = qlabel.parentWidget()) {
    room = std::max(0, parent->width() - qlabel.x());
    if (!static_cast<TLabel&>(label).AutoSize()) room = std::min(room, qlabel.width());
  }
  const QFontMetrics metrics(qlabel.font());
  if (metrics.horizontalAdvance(text) > room) {
    qlabel.setText(metrics.elidedText(text, Qt::ElideMiddle, room));
    qlabel.resize(room, qlabel.height());
  }
}

}  // namespace forms::qt
