/*
 * Keeps one replaceable notice handler under a mutex. Show copies the handler out, then either
 * calls it or prints the text as UTF-8 with each "\r" turned into a newline.
 */
#include "platform/kernel/notice_hook.h"

#include <cstdio>
#include <utility>

#include "platform/kernel/codepage.h"

namespace win {

NoticeHandler TNoticeHook::Set(NoticeHandler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(handler_, std::move(handler));
}

void TNoticeHook::Show(const std::string& ansiText) {
  NoticeHandler handler;
  {
    std::lock_guard<std::mutex> guard(lock_);
    handler = handler_;
  }
  try {
    if (handler) {
      handler(ansiText);
      return;
    }
    std::string text = AnsiToUtf8(ansiText);
    for (char& c : text) {
      if (c == '\r') c = '\n';
    }
    std::fprintf(stderr, "%s\n", text.c_str());
  } catch (...) {
  }
}

}  // namespace win
