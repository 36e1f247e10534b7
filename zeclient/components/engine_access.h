// The client engine through which the components make every BDE-style call.
#pragma once

#include "zeclient/engine/client_engine.h"

namespace ze {

// The process's client engine; "Could not start the ZovadEzare client engine" (54547) when no
// session has started it.
TzeClientEngine& Engine();

}  // namespace ze
