// Message boxes, beeps and the application's box for exceptions nobody caught.
//
// Every box and beep of the library and the programs goes through one process-wide service, so
// that a face can be chosen once: the headless one (headless_message_boxes.h) records and answers
// as a test scripts it, a windowed one shows real boxes. Until a service is installed, a headless
// stand-in writes each box to standard error and answers it with its default button, so nothing ever
// blocks on a box nobody can see.
//
// Texts and captions are Windows-1252 bytes; a face converts them where they meet the screen.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace forms {

// What the box says by its icon.
enum class TMsgBoxKind : uint8_t {
  mbkPlain,         // no icon
  mbkInformation,
  mbkWarning,
  mbkError,
  mbkConfirmation,  // a question
};

// The button sets the programs use. The first button of a set is its default button.
enum class TMsgBoxButtons : uint8_t {
  mbbOk,
  mbbOkCancel,
  mbbYesNo,
  mbbYesNoCancel,
};

// The class library's modal results: the button that closed the box.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// MessageBeep's sound types.
inline constexpr uint32_t kBeepDefault = 0;
inline constexpr uint32_t kBeepHand = 16;
inline constexpr uint32_t kBeepQuestion = 32;
inline constexpr uint32_t kBeepExclamation = 48;
inline constexpr uint32_t kBeepAsterisk = 64;

struct TMsgBox {
  TMsgBoxKind kind = TMsgBoxKind::mbkPlain;
  TMsgBoxButtons buttons = TMsgBoxButtons::mbbOk;
  std::string text;
  std::string caption;

  bool operator==(const TMsgBox&) const = default;
};

// The default button of a set (what Enter would press), and whether a result is one of its buttons.
TModalResult DefaultButton(TMsgBoxButtons buttons);
bool IsButtonOf(TMsgBoxButtons buttons, TModalResult result);

// A face of the boxes. Both operations may be called from any thread.
class TMessageBoxService {
 public:
  virtual ~TMessageBoxService() = default;
  // Shows the box modally and returns the button that closed it (a button of the box's set).
  virtual TModalResult ShowBox(const TMsgBox& box) = 0;
  virtual void Beep(uint32_t type) = 0;
};

// The service in force. SetMessageBoxService installs one the caller keeps alive for as long as it
// is installed (null puts the stand-in back) and returns the one it replaces.
TMessageBoxService& MessageBoxService();
TMessageBoxService* SetMessageBoxService(TMessageBoxService* service);

// Shows a box through the service in force.
TModalResult MessageBox(std::string_view text, std::string_view caption, TMsgBoxKind kind,
                        TMsgBoxButtons buttons = TMsgBoxButtons::mbbOk);
void MessageBeep(uint32_t type);

// The application's title, the caption of its error box. Until set: the program's file name
// without its extension.
std::string ApplicationTitle();
void SetApplicationTitle(std::string_view title);

// The application's box for an exception nobody caught: an error box with an OK button, captioned
// with the application's title, whose text is the exception's message with a full stop added when
// its last character sorts after '.'. An abort (rtl::EAbort) is silent. Never throws.
void ShowException(const std::exception& error) noexcept;

// Makes ShowException the handler the dataset model hands uncaught exceptions to
// (db::HandleApplicationException). The application object calls it once at start-up.
void InstallApplicationExceptionHandler();

}  // namespace forms
