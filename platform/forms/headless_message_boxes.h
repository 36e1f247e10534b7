// The headless face of the message boxes: records every box and beep in the order they came and
// answers boxes from a script, never waiting for anyone.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/forms/message_boxes.h"

namespace forms {

class THeadlessMessageBoxes : public TMessageBoxService {
 public:
  struct Event {
    bool isBeep = false;
    TMsgBox box;            // a box: what was shown
    TModalResult answer = mrNone;  // a box: the button it was answered with
    uint32_t beepType = 0;  // a beep: its sound type
  };

  // Answers a box from the front of the script; with the script empty, the box's default button.
  // A scripted answer that is not a button of the box raises std::logic_error (a wrong script).
  TModalResult ShowBox(const TMsgBox& box) override;
  void Beep(uint32_t type) override;

  // Appends answers for the boxes still to come, in order.
  void ScriptAnswers(std::initializer_list<TModalResult> answers);
  int PendingAnswers() const;

  std::vector<Event> Events() const;
  std::vector<TMsgBox> Boxes() const;
  std::vector<uint32_t> Beeps() const;
  void Clear();  // forgets the record and the script

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::deque<TModalResult> script_;
};

// Installs a headless face for the life of the object and puts back the one it replaced.
class TScopedHeadlessMessageBoxes : public THeadlessMessageBoxes {
 public:
  TScopedHeadlessMessageBoxes() : previous_(SetMessageBoxService(this)) {}
  ~TScopedHeadlessMessageBoxes() override { SetMessageBoxService(previous_); }
  TScopedHeadlessMessageBoxes(const TScopedHeadlessMessageBoxes&) = delete;
  TScopedHeadlessMessageBoxes& operator=(const TScopedHeadlessMessageBoxes&) = delete;

 private:
  TMessageBoxService* previous_;
};

}  // namespace forms
