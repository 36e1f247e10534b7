// TzeTableRangeStack: the key range a client cursor last set on the server, kept as the very
// request that set it, and a stack of ranges put aside, so that a range can be narrowed for a
// moment and the caller's range sent again afterwards.
//
// A range is a request image (a byte block) or none; its length is the block's size, -1 for none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ze {

class TzeTableRangeStack {
 public:
  using Block = std::vector<uint8_t>;

  // Frees every saved range, the top first, then the current one.
  void ClearAll();
  // No current range afterwards.
  void ClearCurrent();
  bool HasCurrent() const { return current_.has_value(); }
  bool IsEmpty() const { return saved_.empty(); }
  int32_t SavedCount() const { return static_cast<int32_t>(saved_.size()); }

  // Takes the block as the current range, freeing the one it replaces.
  void SetCurrent(Block block);
  const Block* Current() const { return current_ ? &*current_ : nullptr; }
  int32_t CurrentLength() const { return LengthOf(current_); }

  // Saves the current range (also when there is none) on top of the stack; afterwards there is no
  // current range. Returns 0.
  int32_t Push();
  // Takes the top range off the stack and makes it current (the one it replaces is freed);
  // returns it (none for a range saved as none) with its length. An empty stack: none and length
  // 0, and nothing changes.
  const Block* Pop(int32_t& length);
  // Takes the top range off the stack and hands it to the caller without making it current; none
  // and length 0 for an empty stack, none and -1 for a range saved as none.
  std::optional<Block> PopSaved(int32_t& length);

 private:
  static int32_t LengthOf(const std::optional<Block>& block) {
    return block ? static_cast<int32_t>(block->size()) : -1;
  }

  std::optional<Block> current_;
  std::vector<std::optional<Block>> saved_;  // the top at the back
};

}  // namespace ze
