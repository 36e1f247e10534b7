#include "platform/bde/bde_notices.h"

#include <utility>

#include "platform/kernel/notice_hook.h"

namespace bde {
namespace {

// Lives for the whole process: a table may be read on any thread until exit.
win::TNoticeHook& Hook() {
  static auto* hook = new win::TNoticeHook;
  return *hook;
}

}  // namespace

NoticeHandler SetNoticeHandler(NoticeHandler handler) { return Hook().Set(std::move(handler)); }

void ShowNotice(const std::string& ansiText) { Hook().Show(ansiText); }

}  // namespace bde
