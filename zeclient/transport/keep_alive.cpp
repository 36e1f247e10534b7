/*
 * Holds the keep-alive interval, sweep period and unanswered limit as process-wide atomics, so
 * every thread reads the last values any thread stored. A login reply sets them through
 * SetKeepAliveSettingsFromLogin, and ResetKeepAliveSettings puts the defaults back.
 */
#include "zeclient/transport/keep_alive.h"

#include <atomic>

namespace ze {
namespace {

// Start at the defaults, so readers get valid values before any login.
std::atomic<int32_t> g_interval{kDefaultKeepAliveInterval};
std::atomic<int32_t> g_sweepPeriod{kDefaultKeepAliveSweepPeriod};
std::atomic<int32_t> g_maxUnanswered{kDefaultKeepAliveMaxUnanswered};

}  // namespace

int32_t KeepAliveInterval() { return g_interval.load(); }
int32_t KeepAliveSweepPeriod() { return g_sweepPeriod.load(); }
int32_t KeepAliveMaxUnanswered() { return g_maxUnanswered.load(); }

void SetKeepAliveSettings(int32_t interval, int32_t sweepPeriod, int32_t maxUnanswered) {
  g_interval.store(interval);
  g_sweepPeriod.store(sweepPeriod);
  g_maxUnanswered.store(maxUnanswered);
}

void SetKeepAliveSettingsFromLogin(int32_t interval, int32_t sweepPeriod,
                                   int32_t maxUnanswered) {
  // Only positive values count: a login giving interval 3000, sweep 0 and limit -1 stores 3000,
  // 2500 and 5.
  auto orDefault = [](int32_t value, int32_t fallback) { return value > 0 ? value : fallback; };
  SetKeepAliveSettings(orDefault(interval, kDefaultKeepAliveInterval),
                       orDefault(sweepPeriod, kDefaultKeepAliveSweepPeriod),
                       orDefault(maxUnanswered, kDefaultKeepAliveMaxUnanswered));
}

void ResetKeepAliveSettings() {
  SetKeepAliveSettings(kDefaultKeepAliveInterval, kDefaultKeepAliveSweepPeriod,
                       kDefaultKeepAliveMaxUnanswered);
}

}  // namespace ze
