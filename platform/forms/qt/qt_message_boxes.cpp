// Boxes as QMessageBox, and beeps.
#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include "platform/forms/qt/qt_face.h"
#include "platform/forms/qt/qt_text.h"

namespace forms::qt {
namespace {

// Any kind outside the four listed ones, mbkPlain included, falls through to a box without an
// icon.
QMessageBox::Icon BoxIcon(TMsgBoxKind kind) {
  switch (kind) {
    case TMsgBoxKind::mbkInformation:
      return QMessageBox::Information;
    case TMsgBoxKind::mbkWarning:
      return QMessageBox::Warning;
    case TMsgBoxKind::mbkError:
      return QMessageBox::Critical;
    case TMsgBoxKind::mbkConfirmation:
      return QMessageBox::Question;
    case TMsgBoxKind::mbkPlain:
      break;
  }
  return QMessageBox::NoIcon;
}

// Only the four results a box can offer have a Qt button; any other result maps to NoButton, so
// asking for it as default or escape sets no button.
QMessageBox::StandardButton ToStandard(TModalResult result) {
  switch (result) {
    case mrOk:
      return QMessageBox::Ok;
    case mrCancel:
      return QMessageBox::Cancel;
    case mrYes:
      return QMessageBox::Yes;
    case mrNo:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

// Any button other than the four, NoButton included, reads as mrNone, which ShowBoxHere then
// replaces with the set's escape result.
TModalResult FromStandard(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok:
      return mrOk;
    case QMessageBox::Cancel:
      return mrCancel;
    case QMessageBox::Yes:
      return mrYes;
    case QMessageBox::No:
      return mrNo;
    default:
      return mrNone;
  }
}

// The buttons of a set, and the one that closing the box from its frame or Escape presses.
struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  TModalResult escape;
};

// Escape and the frame's close give Cancel where the set has one, No for Yes/No, and Ok for the
// single Ok button, which is also the set for any unlisted value.
ButtonSet SetOf(TMsgBoxButtons buttons) {
  switch (buttons) {
    case TMsgBoxButtons::mbbOkCancel:
      return {QMessageBox::Ok | QMessageBox::Cancel, mrCancel};
    case TMsgBoxButtons::mbbYesNo:
      return {QMessageBox::Yes | QMessageBox::No, mrNo};
    case TMsgBoxButtons::mbbYesNoCancel:
      return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, mrCancel};
    case TMsgBoxButtons::mbbOk:
      break;
  }
  return {QMessageBox::Ok, mrOk};
}

}  // namespace

// Off the GUI thread the box is shown on the GUI thread and the caller blocks until it closes, so
// `box` and `result`, captured by reference, outlive the call; a blocking queued call from the GUI
// thread itself would deadlock, hence the check first.
TModalResult TQtFace::ShowBox(const TMsgBox& box) {
  if (QThread::currentThread() == qApp->thread()) return ShowBoxHere(box);
  TModalResult result = mrNone;
  QMetaObject::invokeMethod(
      qApp, [this, &box, &result] { result = ShowBoxHere(box); }, Qt::BlockingQueuedConnection);
  return result;
}

TModalResult TQtFace::ShowBoxHere(const TMsgBox& box) {
  // The user is asked: no hourglass over the box.
  waitEnded_.stop();
  platformWait_ = false;
  ShowWaitCursor();
  const ButtonSet set = SetOf(box.buttons);
  QMessageBox message(BoxIcon(box.kind), ToQString(box.caption), ToQStringLines(box.text),
                      set.buttons, QApplication::activeWindow());
  // Plain text, so message text that looks like markup is shown as written.
  message.setTextFormat(Qt::PlainText);
  message.setDefaultButton(ToStandard(DefaultButton(box.buttons)));
  message.setEscapeButton(ToStandard(set.escape));
  message.exec();
  // A box left with no button clicked gives NoButton here, hence mrNone.
  const TModalResult result = FromStandard(message.standardButton(message.clickedButton()));
  // A result not among the set's buttons becomes the escape result: an Ok/Cancel box that reads
  // mrNone returns mrCancel.
  return IsButtonOf(box.buttons, result) ? result : set.escape;
}

// The argument is ignored: Qt's beep takes no kind of sound.
void TQtFace::Beep(uint32_t) { QApplication::beep(); }

}  // namespace forms::qt
