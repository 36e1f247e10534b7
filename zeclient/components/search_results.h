// What a search's result means to the table component: a record that is not there, or a failure.
#pragma once

#include "zeclient/base/result_codes.h"

namespace ze {

// The answers that say "no such record": before the first or after the last, no current record,
// not found, no such object. Every other non-zero result is a failure to be raised: a caller that
// appends when a key is new must never take a lost connection for a new key.
inline bool IsNotFoundResult(TzeResult result) {
  return result == kResultBof || result == kResultEof || result == kResultNoCurrentRecord ||
         result == kResultRecordNotFound || result == kResultObjectNotFound;
}

}  // namespace ze
