// Notices the engine gives about a table it reads anyway (a record count in the header that
// disagrees with the records its blocks hold). The program shows them to its user; until it
// installs its own handler they go to the standard error stream.
#pragma once

#include <functional>
#include <string>

namespace bde {

using NoticeHandler = std::function<void(const std::string& ansiText)>;

// Installs the handler and returns the previous one. An empty handler restores the default.
NoticeHandler SetNoticeHandler(NoticeHandler handler);

// Gives a notice (Windows-1252 text). A handler that throws is ignored: a notice never ends the
// operation that gave it.
void ShowNotice(const std::string& ansiText);

}  // namespace bde
