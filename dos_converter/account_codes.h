// Account codes of the Windows chart of accounts. The chart is numbered in the order of the MS-DOS
// account codes with five level counters: an account of level n advances counter n by n and
// restarts the counters below it, and its code is the counters of levels 1 to n side by side -
// counter 1 as it is, counters 2 to 4 in two digits, counter 5 in five.
//
//   levels 1, 2, 2, 3, 1, 2  ->  codes 1, 102, 104, 10403, 2, 202
//
// A counter that outgrows its digits would run into the next level's digits and give two accounts
// one code, so building such a code stops the run with an error box, as a blank level does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/kernel/exception.h"

namespace gralen {

// Ends the run after its box has been shown; its own text is empty.
class EAccountCodeError : public rtl::Exception {
 public:
  EAccountCodeError() : rtl::Exception("") {}
};

class TAccountLevels {
 public:
  static constexpr int kLevelCount = 5;

  // Every counter to 0: the start of a numbering.
  void Reset() { counters_.fill(0); }

  // Level 1 to 5: counter n grows by n and the counters below it go back to 0. Any other level
  // changes nothing.
  void BumpAccountLevel(int64_t level);

  // code comes in holding the level as it was read, and goes out holding the account's code: the
  // counters of levels 1 to level (level 5 without `full`: the code of level 4). Any other level
  // leaves code as it came. A code that comes out blank shows the blank-level box, and a counter
  // beyond its digits the overflow box; both then raise EAccountCodeError.
  void BuildAccountCode(int64_t level, bool full, std::string& code) const;

  int64_t Counter(int level) const { return counters_.at(static_cast<size_t>(level - 1)); }

 private:
  std::array<int64_t, kLevelCount> counters_{};
};

}  // namespace gralen
