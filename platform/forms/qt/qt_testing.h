// For tests of windows on Qt: one QApplication and one Qt face for the whole test program, made
// before the first test and gone after the last. Without a display, Qt draws offscreen.
//
//   const auto* const g_environment =
//       ::testing::AddGlobalTestEnvironment(new forms::qt::TQtTestEnvironment("my_tests"));
//   ... forms::qt::TQtTestEnvironment::Face().WidgetOf(control) ...
#pragma once

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/forms/application.h"
#include "platform/forms/qt/qt_face.h"

namespace forms::qt {

// Runs Qt's loop until `done` holds, looking again every few milliseconds; false when `limitMs`
// passes first.
inline bool RunQtUntil(const std::function<bool()>& done, int limitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class TQtTestEnvironment : public ::testing::Environment {
 public:
  explicit TQtTestEnvironment(const char* programName) {
    std::strncpy(name_, programName, sizeof name_ - 1);
  }
  void SetUp() override {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    face_ = std::make_unique<TQtFace>(argc_, argv_);
  }
  void TearDown() override {
    Application().Reset();
    face_.reset();
  }
  static TQtFace& Face() { return *face_; }

 private:
  static inline std::unique_ptr<TQtFace> face_;
  int argc_ = 1;
  char name_[32] = {};
  char* argv_[2] = {name_, nullptr};
};

}  // namespace forms::qt
