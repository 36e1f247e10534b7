#include "dbf/dbf_messages.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/kernel/codepage.h"

namespace dbf {
namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}

void WriteToStandardError(const std::string& ansiText) {
  std::string text = win::AnsiToUtf8(ansiText);
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  return std::exchange(Handler(), std::move(handler));
}

void ShowMessage(const std::string& ansiText) {
  MessageHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock());
    handler = Handler();
  }
  try {
    if (handler) {
      handler(ansiText);
    } else {
      WriteToStandardError(ansiText);
    }
  } catch (...) {
  }
}

}  // namespace dbf
