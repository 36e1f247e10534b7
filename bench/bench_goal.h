// The one line each benchmark prints per figure that has a goal, beside its own report, so that
// `./run bench` can gather every figure of every benchmark into one table:
//
//   goal | <figure> | <ratio> | <at most|at least> <goal> | <met|MISSED>
#pragma once

#include <cstdio>

namespace bench {

enum class TGoal { kAtMost, kAtLeast };

inline void PrintGoalLine(const char* figure, double ratio, TGoal kind, double goal) {
  const bool met = kind == TGoal::kAtMost ? ratio <= goal : ratio >= goal;
  std::printf("goal | %s | %.3f | %s %.2f | %s\n", figure, ratio,
              kind == TGoal::kAtMost ? "at most" : "at least", goal, met ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace bench
