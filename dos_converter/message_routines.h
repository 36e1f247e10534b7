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

// What the user reads when the connection to the server has gone (UTF-8).
inline constexpr char kConnectionLostText[] =
    "A conexão com o Servidor foi perdida ! Verifique o Servidor e clique em Iniciar novamente.";

// True for an error of the server connection that carries nothing but its code: the library has
// no text for it, and its box would show "ZovadEzare:  [$2C0C/11276]", which tells a user nothing.
bool IsBareConnectionError(const std::exception& error);

}  // namespace gralen
