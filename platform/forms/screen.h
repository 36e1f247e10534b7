// The screen's mouse cursor: the shape shown over every window of the program while slow work
// runs (the hourglass), then put back. The face in force shows it; the headless face shows nothing.
#pragma once

#include <atomic>

namespace forms {

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;

class TScreen {
 public:
  TCursor Cursor() const { return cursor_.load(); }
  // Tells the face when the shape changes.
  void SetCursor(TCursor value);

 private:
  std::atomic<TCursor> cursor_{crDefault};
};

// The one screen of the process; never destroyed.
TScreen& Screen();

// Shows a cursor for the life of the object and puts the previous one back when it ends, also when
// an exception passes.
class TScreenCursorScope {
 public:
  explicit TScreenCursorScope(TCursor cursor) : previous_(Screen().Cursor()) {
    Screen().SetCursor(cursor);
  }
  ~TScreenCursorScope() { Screen().SetCursor(previous_); }
  TScreenCursorScope(const TScreenCursorScope&) = delete;
  TScreenCursorScope& operator=(const TScreenCursorScope&) = delete;

 private:
  TCursor previous_;
};

}  // namespace forms
