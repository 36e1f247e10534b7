// The logged-in user's name, as the network provider reports it.
#pragma once

#include <string>

#include "platform/kernel/types.h"

namespace win {

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_NETWORK = 1222;  // no user name could be found

// WNetGetUser: copies the user name and its #0 into buffer; ERROR_MORE_DATA with the needed size in
// length when the buffer is too small. On any failure a buffer with room gets an empty text, so a
// caller that ignores the result never reads what was there before.
DWORD WNetGetUser(const char* localName, char* buffer, DWORD* length);

// The same as a string (the login name of the process's user).
std::string LoginUserName();

}  // namespace win
