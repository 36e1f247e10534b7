// The logged-in user's name, as the network provider reports it.
#pragma once

#include <string>

#include "platform/kernel/types.h"

namespace win {

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_MORE_DATA = 234;

// WNetGetUser: copies the user name and its #0 into buffer; ERROR_MORE_DATA with the needed size in
// length when the buffer is too small.
DWORD WNetGetUser(const char* localName, char* buffer, DWORD* length);

// The same as a string (the login name of the process's user).
std::string LoginUserName();

}  // namespace win
