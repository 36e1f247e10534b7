// The screen's cursor: the hourglass while slow work runs, the previous shape afterwards.
#include "platform/forms/screen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/forms/headless_forms.h"

namespace forms {
namespace {

class TCursorRecorder : public TScopedHeadlessForms {
 public:
  void ScreenCursorChanged(int cursor) override { shown.push_back(cursor); }
  std::vector<int> shown;
};

TEST(ScreenCursorTest, AScopeShowsItsCursorAndPutsThePreviousBackAlsoWhenAnExceptionPasses) {
  TCursorRecorder face;
  ASSERT_EQ(Screen().Cursor(), crDefault);
  try {
    TScreenCursorScope outer(crHourGlass);
    EXPECT_EQ(Screen().Cursor(), crHourGlass);
    {
      // Nested slow work keeps the hourglass and tells the face nothing new.
      TScreenCursorScope inner(crHourGlass);
      EXPECT_EQ(Screen().Cursor(), crHourGlass);
    }
    EXPECT_EQ(Screen().Cursor(), crHourGlass);
    throw std::runtime_error("the server went away");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Screen().Cursor(), crDefault);
  EXPECT_EQ(face.shown, (std::vector<int>{crHourGlass, crDefault}));
}

}  // namespace
}  // namespace forms
