// The three routines every Gralen message goes through. Each sounds its beep first, then shows its
// box through the process-wide box service. Texts are Windows-1252 bytes.
//
// The beeps and boxes are paired as users of the MS-DOS converter know them, even where the pair
// looks odd: the warning sounds the exclamation beep over an information box, and the error box
// comes after the asterisk beep.
#pragma once

#include <exception>
#include <string_view>

namespace gralen {

// The captions the class library gives its message dialogs of each kind.
inline constexpr std::string_view kInformationCaption = "Information";
inline constexpr std::string_view kConfirmationCaption = "Confirm";
inline constexpr std::string_view kErrorCaption = "Error";

// Exclamation beep, then an information box with an OK button.
void ShowWarning(std::string_view text);
// Question beep, then a confirmation box with Yes and No; true when Yes closed it.
bool AskConfirmation(std::string_view text);
// Asterisk beep, then an error box with an OK button.
void ShowError(std::string_view text);

// What the user reads when the server has gone or cannot be reached (UTF-8): one wording, whatever
// the transport and whenever it happens (at start-up, at a start, in the middle of a run).
inline constexpr char kConnectionLostText[] =
    "A conexão com o Servidor foi perdida ! Verifique o Servidor e clique em Iniciar novamente.";

// True for an error that says the server has gone or cannot be reached: the network's codes for a
// lost communication (0x2C0B), a lost connection (0x2C0C) and a server that cannot be located or
// connected to (0x2C0E). Which of them a user meets depends on the transport and on the moment the
// server went, so they are told alike.
bool IsServerUnreachable(const std::exception& error);

}  // namespace gralen
