#include "zeclient/base/pad_lock.h"

namespace ze {

void TzePadLock::SetLocked(bool locked) {
  const std::thread::id me = std::this_thread::get_id();
  if (locked) {
    section_.Enter();
    owner_.store(me);
    count_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Only the holder may let go; a surplus unlock (or one from another thread) is ignored rather
  // than releasing a section this thread never entered.
  if (owner_.load() != me || count_.load(std::memory_order_relaxed) <= 0) return;
  if (count_.fetch_sub(1, std::memory_order_relaxed) == 1) owner_.store(std::thread::id{});
  section_.Leave();
}

}  // namespace ze
