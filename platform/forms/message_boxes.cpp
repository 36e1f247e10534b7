// The process-wide box service, the application's title and its box for uncaught exceptions.
#include "platform/forms/message_boxes.h"

#include <atomic>
#include <cstdio>
#include <errno.h>
#include <mutex>

#include "platform/dataset/dataset.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/exception.h"

namespace forms {
namespace {

// Stands in until a face is installed: writes each box to standard error (UTF-8) and answers it
// with its default button; beeps make no sound. It keeps nothing, so a long run without a face
// does not pile boxes up.
class TStandInBoxes : public TMessageBoxService {
 public:
  TModalResult ShowBox(const TMsgBox& box) override {
    std::fprintf(stderr, "%s: %s\n", win::AnsiToUtf8(box.caption).c_str(),
                 win::AnsiToUtf8(box.text).c_str());
    return DefaultButton(box.buttons);
  }
  void Beep(uint32_t) override {}
};

// The stand-in and the installed service live for the whole process: a thread may still show a box
// while the process ends.
TMessageBoxService& StandIn() {
  static auto* standIn = new TStandInBoxes;
  return *standIn;
}

std::atomic<TMessageBoxService*>& Installed() {
  static std::atomic<TMessageBoxService*> installed{nullptr};
  return installed;
}

struct TitleStore {
  std::mutex mutex;
  bool set = false;
  std::string title;
};

TitleStore& Title() {
  static auto* store = new TitleStore;
  return *store;
}

std::string ProgramFileTitle() {
  std::string name = program_invocation_short_name;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

TModalResult DefaultButton(TMsgBoxButtons buttons) {
  switch (buttons) {
    case TMsgBoxButtons::mbbYesNo:
    case TMsgBoxButtons::mbbYesNoCancel:
      return mrYes;
    case TMsgBoxButtons::mbbOk:
    case TMsgBoxButtons::mbbOkCancel:
      break;
  }
  return mrOk;
}

bool IsButtonOf(TMsgBoxButtons buttons, TModalResult result) {
  switch (buttons) {
    case TMsgBoxButtons::mbbOk:
      return result == mrOk;
    case TMsgBoxButtons::mbbOkCancel:
      return result == mrOk || result == mrCancel;
    case TMsgBoxButtons::mbbYesNo:
      return result == mrYes || result == mrNo;
    case TMsgBoxButtons::mbbYesNoCancel:
      return result == mrYes || result == mrNo || result == mrCancel;
  }
  return false;
}

TMessageBoxService& MessageBoxService() {
  TMessageBoxService* service = Installed().load();
  return service != nullptr ? *service : StandIn();
}

TMessageBoxService* SetMessageBoxService(TMessageBoxService* service) {
  return Installed().exchange(service);
}

TModalResult MessageBox(std::string_view text, std::string_view caption, TMsgBoxKind kind,
                        TMsgBoxButtons buttons) {
  return MessageBoxService().ShowBox(TMsgBox{kind, buttons, std::string(text), std::string(caption)});
}

void MessageBeep(uint32_t type) { MessageBoxService().Beep(type); }

std::string ApplicationTitle() {
  TitleStore& store = Title();
  std::lock_guard<std::mutex> guard(store.mutex);
  if (!store.set) return ProgramFileTitle();
  return store.title;
}

void SetApplicationTitle(std::string_view title) {
  TitleStore& store = Title();
  std::lock_guard<std::mutex> guard(store.mutex);
  store.title = std::string(title);
  store.set = true;
}

void ShowException(const std::exception& error) noexcept {
  if (dynamic_cast<const rtl::EAbort*>(&error) != nullptr) return;
  try {
    std::string text = error.what();
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    MessageBox(text, ApplicationTitle(), TMsgBoxKind::mbkError, TMsgBoxButtons::mbbOk);
  } catch (...) {
    // The box of last resort has nowhere to report its own failure.
  }
}

void InstallApplicationExceptionHandler() {
  db::SetApplicationExceptionHandler([](const std::exception& error) { ShowException(error); });
}

}  // namespace forms
