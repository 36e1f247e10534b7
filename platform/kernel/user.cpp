#include "platform/kernel/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace win {
namespace {

constexpr DWORD kErrorInvalidParameter = 87;

}  // namespace

std::string LoginUserName() {
  // The account the process runs as; the environment only when the account has no entry.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    return found->pw_name;
  }
  for (const char* name : {"USER", "LOGNAME"}) {
    if (const char* v = std::getenv(name); v && *v) return v;
  }
  return {};
}

DWORD WNetGetUser(const char* localName, char* buffer, DWORD* length) {
  if (length == nullptr || (buffer == nullptr && *length != 0)) return kErrorInvalidParameter;
  std::string name = LoginUserName();
  // Callers that ignore the result still find a terminated text in their buffer.
  if (buffer != nullptr && *length > 0) buffer[0] = '\0';
  if (name.empty()) return ERROR_NO_NETWORK;
  DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (*length < needed) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.c_str(), needed);
  return NO_ERROR;
}

}  // namespace win
