// Notices the reader gives while it repairs what it found (a record count or record size that
// disagrees with the file, a missing memo file). The program shows them in a plain message box;
// until it installs its own handler they go to the standard error stream.
#pragma once

#include <functional>
#include <string>

namespace dbf {

using MessageHandler = std::function<void(const std::string& ansiText)>;

// Installs the handler and returns the previous one. An empty handler restores the default.
MessageHandler SetMessageHandler(MessageHandler handler);

// Shows a notice (Windows-1252 text; "\r" separates lines). A handler that throws is ignored:
// a notice never ends the operation that gave it.
void ShowMessage(const std::string& ansiText);

}  // namespace dbf
