/*
 * Stores the shape atomically and tells the face only when it really changes, so nested same-shape
 * scopes stay silent.
 */
#include "platform/forms/screen.h"

#include "platform/forms/forms_face.h"

namespace forms {

void TScreen::SetCursor(TCursor value) {
  if (cursor_.exchange(value) != value) FormsFace().ScreenCursorChanged(value);
}

TScreen& Screen() {
  static auto* screen = new TScreen;
  return *screen;
}

}  // namespace forms
