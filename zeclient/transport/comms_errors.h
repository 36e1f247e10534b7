// Raising the transports' errors through one small header.
#pragma once

#include <cstdint>

namespace ze {

// EzeCommsException with a ZE_GENERAL_STRINGS text (128 no window, 129 call on a server, 130
// listen on a client).
[[noreturn]] void RaiseCommsError(int32_t generalId);
// EzeWinsockException with a ZE_GENERAL_STRINGS text (136 no Winsock, 138 no local address).
[[noreturn]] void RaiseWinsockError(int32_t generalId);
// EzeWinsockException for a Winsock error number (general text 135).
[[noreturn]] void RaiseWinsockCode(int code);
// EzeCommsException with a ready message and code 0.
[[noreturn]] void RaiseCommsMessage(const char* message);

}  // namespace ze
