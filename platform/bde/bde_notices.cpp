#include "platform/bde/bde_notices.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/kernel/codepage.h"

namespace bde {
namespace {

// Both live for the whole process: a table may be read on any thread until exit.
std::mutex& HandlerLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

NoticeHandler& Handler() {
  static auto* handler = new NoticeHandler;
  return *handler;
}

}  // namespace

NoticeHandler SetNoticeHandler(NoticeHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  return std::exchange(Handler(), std::move(handler));
}

void ShowNotice(const std::string& ansiText) {
  NoticeHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock());
    handler = Handler();
  }
  try {
    if (handler) {
      handler(ansiText);
    } else {
      std::fprintf(stderr, "%s\n", win::AnsiToUtf8(ansiText).c_str());
    }
  } catch (...) {
  }
}

}  // namespace bde
