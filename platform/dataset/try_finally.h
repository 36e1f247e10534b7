// Runs a body and then a final step on every exit path; an error of the final step is lost only
// when the body's error is already on its way.
#pragma once

namespace db {

template <typename Body, typename Final>
void TryFinally(Body&& body, Final&& final) {
  try {
    body();
  } catch (...) {
    try {
      final();
    } catch (...) {
    }
    throw;
  }
  final();
}

}  // namespace db
