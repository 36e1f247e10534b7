// A process-wide hook for the notices a library gives while it goes on with its work (what it
// found wrong in a file and how it read it all the same). The program installs a handler that
// shows them to its user; until it does, they go to the standard error stream as UTF-8, each line
// of the notice ("\r" separates them) on a line of its own. A library keeps one hook for the
// whole process and never destroys it: a notice may come from any thread until exit.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace win {

using NoticeHandler = std::function<void(const std::string& ansiText)>;

class TNoticeHook {
 public:
  // Installs the handler and returns the previous one. An empty handler restores the default.
  NoticeHandler Set(NoticeHandler handler);

  // Gives a notice (Windows-1252 text) to the handler, outside the lock so the handler may install
  // another. A handler that throws is ignored: a notice never ends the operation that gave it.
  void Show(const std::string& ansiText);

 private:
  std::mutex lock_;
  NoticeHandler handler_;
};

}  // namespace win
