/*
 * Turns a general-string id, a Winsock error number or a ready message into a thrown
 * EzeCommsException or EzeWinsockException.
 */
#include "zeclient/transport/comms_errors.h"

#include "zeclient/base/exceptions.h"

namespace ze {

void RaiseCommsError(int32_t generalId) { throw EzeCommsException(GeneralStrings(), generalId); }

void RaiseWinsockError(int32_t generalId) {
  throw EzeWinsockException(GeneralStrings(), generalId);
}

void RaiseWinsockCode(int code) { throw EzeWinsockException::CreateWS(code); }

void RaiseCommsMessage(const char* message) { throw EzeCommsException(message, 0); }

}  // namespace ze
