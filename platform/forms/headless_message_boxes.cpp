// The headless face: a record of boxes and beeps, and scripted answers.
#include "platform/forms/headless_message_boxes.h"

#include <stdexcept>
#include <string>

namespace forms {

// A scripted answer is taken off the script before it is checked, so a wrong one is gone when
// logic_error leaves, and that box is not recorded.
TModalResult THeadlessMessageBoxes::ShowBox(const TMsgBox& box) {
  std::lock_guard<std::mutex> guard(mutex_);
  TModalResult answer = DefaultButton(box.buttons);
  if (!script_.empty()) {
    answer = script_.front();
    script_.pop_front();
    if (!IsButtonOf(box.buttons, answer)) {
      throw std::logic_error("scripted answer " + std::to_string(answer) +
                             " is not a button of the box \"" + box.text + "\"");
    }
  }
  Event event;
  event.box = box;
  event.answer = answer;
  events_.push_back(std::move(event));
  return answer;
}

// Beeps go into the same list as boxes, so Events keeps their order relative to each other; Boxes
// and Beeps each filter a copy of that list.
void THeadlessMessageBoxes::Beep(uint32_t type) {
  std::lock_guard<std::mutex> guard(mutex_);
  Event event;
  event.isBeep = true;
  event.beepType = type;
  events_.push_back(std::move(event));
}

// Appends, so answers scripted over several calls are used in the order they were given.
void THeadlessMessageBoxes::ScriptAnswers(std::initializer_list<TModalResult> answers) {
  std::lock_guard<std::mutex> guard(mutex_);
  script_.insert(script_.end(), answers.begin(), answers.end());
}

int THeadlessMessageBoxes::PendingAnswers() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<int>(script_.size());
}

// Returns a copy made under the lock, so the caller can read it while other threads still add
// events.
std::vector<THeadlessMessageBoxes::Event> THeadlessMessageBoxes::Events() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return events_;
}

std::vector<TMsgBox> THeadlessMessageBoxes::Boxes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<TMsgBox> boxes;
  for (const Event& event : events_)
    if (!event.isBeep) boxes.push_back(event.box);
  return boxes;
}

std::vector<uint32_t> THeadlessMessageBoxes::Beeps() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<uint32_t> beeps;
  for (const Event& event : events_)
    if (event.isBeep) beeps.push_back(event.beepType);
  return beeps;
}

// The unused scripted answers go too, so PendingAnswers then reads 0.
void THeadlessMessageBoxes::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  events_.clear();
  script_.clear();
}

}  // namespace forms
