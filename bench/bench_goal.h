// The one line each benchmark prints per figure that has a goal, beside its own report, so that
// `./run bench` can gather every figure of every benchmark into one table:
//
//   goal | <figure> | <ratio> | <at most|at least> <goal> | <met|MISSED>
#pragma once

#include <cstdio>
#include <cstdlib>

namespace bench {

enum class TGoal { kAtMost, kAtLeast };

inline bool GoalMet(double ratio, TGoal kind, double goal) {
  return kind == TGoal::kAtMost ? ratio <= goal : ratio >= goal;
}

inline void PrintGoalLine(const char* figure, double ratio, TGoal kind, double goal) {
  const bool met = GoalMet(ratio, kind, goal);
  // Three decimals, or six where three would hide why the goal was missed or met.
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ratio);
  if (GoalMet(std::strtod(text, nullptr), kind, goal) != met) {
    std::snprintf(text, sizeof text, "%.6f", ratio);
  }
  std::printf("goal | %s | %s | %s %.2f | %s\n", figure, text,
              kind == TGoal::kAtMost ? "at most" : "at least", goal, met ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace bench
