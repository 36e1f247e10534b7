// TzeTableRangeStack.
#include "zeclient/engine/range_stack.h"

namespace ze {

void TzeTableRangeStack::ClearAll() {
  while (!saved_.empty()) saved_.pop_back();
  ClearCurrent();
}

void TzeTableRangeStack::ClearCurrent() { current_.reset(); }

void TzeTableRangeStack::SetCurrent(Block block) { current_ = std::move(block); }

int32_t TzeTableRangeStack::Push() {
  saved_.push_back(std::move(current_));
  // A moved-from std::optional stays engaged, so without this reset HasCurrent would still answer
  // true.
  current_.reset();
  return 0;
}

const TzeTableRangeStack::Block* TzeTableRangeStack::Pop(int32_t& length) {
  if (saved_.empty()) {
    length = 0;
    return nullptr;
  }
  current_ = std::move(saved_.back());
  saved_.pop_back();
  // A range saved as none yields length -1 and a null pointer, which tells it apart from the empty
  // stack's length 0.
  length = LengthOf(current_);
  return Current();
}

std::optional<TzeTableRangeStack::Block> TzeTableRangeStack::PopSaved(int32_t& length) {
  if (saved_.empty()) {
    length = 0;
    return std::nullopt;
  }
  // Moving out leaves a moved-from entry on the stack, which the pop_back below removes.
  std::optional<Block> top = std::move(saved_.back());
  saved_.pop_back();
  length = LengthOf(top);
  return top;
}

}  // namespace ze
