#include "dbf/dbf_messages.h"

#include <utility>

#include "platform/kernel/notice_hook.h"

namespace dbf {
namespace {

// Lives for the whole process: a table may be read on any thread until exit.
win::TNoticeHook& Hook() {
  static auto* hook = new win::TNoticeHook;
  return *hook;
}

}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) { return Hook().Set(std::move(handler)); }

void ShowMessage(const std::string& ansiText) { Hook().Show(ansiText); }

}  // namespace dbf
