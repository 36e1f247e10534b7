// The application object: forms, the loop, and the error box for what nobody caught.
#include "platform/forms/application.h"

#include <algorithm>
#include <csignal>

#include "platform/forms/forms_face.h"
#include "platform/messages/messages.h"

namespace forms {
namespace {

void Forget(std::vector<TCustomForm*>& list, const TCustomForm& form) {
  list.erase(std::remove(list.begin(), list.end(), &form), list.end());
}

}  // namespace

TApplication::TApplication() : classes::TComponent(nullptr) {}

TApplication& Application() {
  static auto* application = new TApplication;
  return *application;
}

void TApplication::Initialize() {
  // A file that may not grow past a limit (ulimit -f) fails its write as a full disk does, and
  // the program takes its error path, rather than being ended by the signal in the middle of
  // writing: a user's file is never left half written, nor a temporary copy left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  InstallApplicationExceptionHandler();
  win::SetWindowProcExceptionHandler([this](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (...) {
      HandleException();
    }
  });
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    mainForm_->Show();
    FormsFace().RunLoop(*this);
  }
  DoPendingReleases();
  DestroyComponents();
}

void TApplication::ProcessMessages() {
  FormsFace().ProcessMessages();
  DoPendingReleases();
}

void TApplication::Terminate() {
  terminated_ = true;
  FormsFace().StateChanged();
}

TCustomForm* TApplication::ModalForm() const {
  return modalForms_.empty() ? nullptr : modalForms_.back();
}

std::string TApplication::Title() const { return ApplicationTitle(); }

void TApplication::SetTitle(std::string_view value) { SetApplicationTitle(value); }

void TApplication::HandleException() noexcept {
  if (!std::current_exception()) return;
  try {
    throw;
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(rtl::Exception("Unknown exception"));
  }
}

void TApplication::ModalStarted(TCustomForm& form) { modalForms_.push_back(&form); }

void TApplication::ModalEnded(TCustomForm& form) { Forget(modalForms_, form); }

void TApplication::PostRelease(TCustomForm& form) {
  if (std::find(pendingReleases_.begin(), pendingReleases_.end(), &form) ==
      pendingReleases_.end()) {
    pendingReleases_.push_back(&form);
  }
  FormsFace().StateChanged();
}

void TApplication::DoPendingReleases() {
  while (!pendingReleases_.empty()) {
    TCustomForm* form = pendingReleases_.front();
    pendingReleases_.erase(pendingReleases_.begin());
    // Removing it from the list first: its destructor calls FormGoing.
    delete form;
  }
}

void TApplication::FormGoing(TCustomForm& form) {
  Forget(modalForms_, form);
  Forget(pendingReleases_, form);
  if (mainForm_ == &form) mainForm_ = nullptr;
}

void TApplication::Reset() {
  pendingReleases_.clear();
  DestroyComponents();
  mainForm_ = nullptr;
  terminated_ = false;
  exitCode_ = 0;
  modalForms_.clear();
}

}  // namespace forms
