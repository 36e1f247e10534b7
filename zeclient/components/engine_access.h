// The client engine through which the components make every BDE-style call.
#pragma once

#include <cstdint>

#include "zeclient/engine/client_engine.h"

namespace ze {

// BDE open and share modes of databases and cursors.
inline constexpr uint32_t kOpenReadWrite = 0;
inline constexpr uint32_t kOpenReadOnly = 1;
inline constexpr uint32_t kShareShared = 0;
inline constexpr uint32_t kShareExclusive = 1;

// The process's client engine; "Could not start the ZovadEzare client engine" (54547) when no
// session has started it.
TzeClientEngine& Engine();

}  // namespace ze
