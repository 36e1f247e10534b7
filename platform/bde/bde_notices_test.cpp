#include "platform/bde/bde_notices.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace bde {
namespace {

TEST(NoticeTest, StandardErrorUntilAProgramTakesThem) {
  // Nobody listening: the notice goes to the standard error stream, as UTF-8.
  const NoticeHandler before = SetNoticeHandler(nullptr);
  ::testing::internal::CaptureStderr();
  ShowNotice("Concei\xE7\xE3o.DB");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Concei\xC3\xA7\xC3\xA3o.DB\n");

  std::string seen;
  SetNoticeHandler([&seen](const std::string& text) { seen = text; });
  ShowNotice("Concei\xE7\xE3o.DB");
  EXPECT_EQ(seen, "Concei\xE7\xE3o.DB");

  // A handler that fails does not fail the reading that gave the notice.
  const NoticeHandler previous =
      SetNoticeHandler([](const std::string&) { throw std::runtime_error("no window"); });
  EXPECT_NO_THROW(ShowNotice("x"));
  EXPECT_TRUE(previous);
  SetNoticeHandler(before);
}

}  // namespace
}  // namespace bde
