#include "platform/kernel/notice_hook.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace win {
namespace {

TEST(NoticeHookTest, StandardErrorLineByLineUntilAHandlerTakesThem) {
  TNoticeHook hook;
  ::testing::internal::CaptureStderr();
  hook.Show("Tabela CLIENTES.DBF:\rNa\xE7\xE3o");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Tabela CLIENTES.DBF:\nNa\xC3\xA7\xC3\xA3o\n");

  std::string seen;
  EXPECT_FALSE(hook.Set([&seen](const std::string& text) { seen = text; }));
  hook.Show("Na\xE7\xE3o\r2");
  EXPECT_EQ(seen, "Na\xE7\xE3o\r2");  // the handler gets the text as given

  // Another library's hook is its own.
  TNoticeHook other;
  ::testing::internal::CaptureStderr();
  other.Show("x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "x\n");
}

TEST(NoticeHookTest, AFailingHandlerNeverEndsTheWorkAndMayReplaceItself) {
  TNoticeHook hook;
  int shown = 0;
  hook.Set([&](const std::string&) {
    ++shown;
    hook.Set(nullptr);  // called outside the lock: no deadlock
    throw std::runtime_error("no window");
  });
  EXPECT_NO_THROW(hook.Show("x"));
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(hook.Set(nullptr));  // the handler took itself out
}

}  // namespace
}  // namespace win
