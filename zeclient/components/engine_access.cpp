// The client engine the components call through.
#include "zeclient/components/engine_access.h"

#include "zeclient/components/component_errors.h"
#include "zeclient/components/database_error.h"

namespace ze {

TzeClientEngine& Engine() {
  TzeClientEngine* engine = ClientEngine();
  if (engine == nullptr) RaiseTextError(DatasetText(kDsCannotStartEngine));
  return *engine;
}

}  // namespace ze
