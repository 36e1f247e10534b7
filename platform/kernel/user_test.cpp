#include "platform/kernel/user.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(User, NetworkUserNameWithWindowsBufferRules) {
  std::string name = win::LoginUserName();
  char buf[256] = "stale";
  if (name.empty()) {  // an account without a name, and no USER or LOGNAME
    win::DWORD length = sizeof buf;
    EXPECT_EQ(win::WNetGetUser(nullptr, buf, &length), win::ERROR_NO_NETWORK);
    EXPECT_EQ(buf[0], '\0');
    return;
  }
  win::DWORD length = sizeof buf;
  ASSERT_EQ(win::WNetGetUser(nullptr, buf, &length), win::NO_ERROR);
  EXPECT_EQ(std::string(buf), name);

  char small[1] = {'x'};
  length = 1;
  EXPECT_EQ(win::WNetGetUser(nullptr, small, &length), win::ERROR_MORE_DATA);
  EXPECT_EQ(length, name.size() + 1);
  EXPECT_EQ(small[0], '\0');  // a caller that ignores the result reads an empty name

  length = 0;
  EXPECT_EQ(win::WNetGetUser(nullptr, nullptr, &length), win::ERROR_MORE_DATA);
  EXPECT_EQ(length, name.size() + 1);
  EXPECT_NE(win::WNetGetUser(nullptr, buf, nullptr), win::NO_ERROR);
}

}  // namespace
