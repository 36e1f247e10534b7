// The keep-alive settings, process-wide: every successful login overwrites them from the server's
// reply, and every connection of every transport follows the last values set.
#pragma once

#include <cstdint>

namespace ze {

constexpr int32_t kDefaultKeepAliveInterval = 5000;     // ms of silence before a keep-alive
constexpr int32_t kDefaultKeepAliveSweepPeriod = 2500;  // ms between sweeps
constexpr int32_t kDefaultKeepAliveMaxUnanswered = 5;

int32_t KeepAliveInterval();
int32_t KeepAliveSweepPeriod();
int32_t KeepAliveMaxUnanswered();

void SetKeepAliveSettings(int32_t interval, int32_t sweepPeriod, int32_t maxUnanswered);
// The settings a login reply gives. A value of 0 (a server that leaves the setting unset, or a
// reply too short to hold it) keeps the default: a zero period or limit would drop every session
// within milliseconds. So does a value past 2^31 - 1, which reads as negative.
void SetKeepAliveSettingsFromLogin(int32_t interval, int32_t sweepPeriod, int32_t maxUnanswered);
// Back to the defaults (tests).
void ResetKeepAliveSettings();

}  // namespace ze
