// TApplication: the program's application object. It owns the forms it creates, knows the main
// form, runs the loop until the main form closes, and shows the exceptions nobody caught in the
// error box (message_boxes.h). There is one, for the whole process (Application()); it is never
// destroyed, since a thread may still reach it while the process ends.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/component.h"
#include "platform/forms/form.h"

namespace forms {

class TApplication : public classes::TComponent {
 public:
  TApplication();

  // Hands the exceptions of the dataset components and of the platform's window procedures to the
  // error box, and makes a write past the file-size limit fail as on a full disk instead of ending
  // the program (SIGXFSZ is ignored).
  void Initialize();

  // Creates a form owned by the application, sets `reference` to it and runs its OnCreate. The
  // first form created this way becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    auto* form = new T(this);
    reference = form;
    form->AfterConstruction();
    if (mainForm_ == nullptr) mainForm_ = form;
  }
  template <class T>
  T& CreateForm() {
    T* form = nullptr;
    CreateForm(form);
    return *form;
  }

  // Shows the main form and runs the loop until the application is terminated (closing the main
  // form terminates it). Then frees the forms and components the application owns, as the end of
  // the program does. Without a main form it returns at once.
  void Run();
  // Handles what is waiting (window input, the platform's messages and timers), then returns.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return terminated_; }

  TCustomForm* MainForm() const { return mainForm_; }
  // The form shown modally on top of the others; none when no form is modal.
  TCustomForm* ModalForm() const;

  // The caption of the error box (the program's file name until set).
  std::string Title() const;
  void SetTitle(std::string_view value);

  // Call inside a catch block: shows the exception being handled in the error box (an abort is
  // silent). Never throws.
  void HandleException() noexcept;

  // What the program returns to the system.
  int ExitCode() const { return exitCode_; }
  void SetExitCode(int value) { exitCode_ = value; }

  // ----- For the forms and the faces
  void ModalStarted(TCustomForm& form);
  void ModalEnded(TCustomForm& form);
  // Frees the form once the current event is over (TCustomForm::Release).
  void PostRelease(TCustomForm& form);
  // Frees the forms whose release was posted. The loops call it between events.
  void DoPendingReleases();
  // A form is being freed: the application forgets it.
  void FormGoing(TCustomForm& form);

  // For tests: frees the application's forms and components and starts afresh (no main form, not
  // terminated, exit code 0).
  void Reset();

 private:
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  int exitCode_ = 0;
  std::vector<TCustomForm*> modalForms_;
  std::vector<TCustomForm*> pendingReleases_;
};

TApplication& Application();

}  // namespace forms
