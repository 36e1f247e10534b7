/*
 * Converts file names between Windows-1252 and UTF-8 for the host, passing ASCII through unchanged
 * and taking bytes that are not valid UTF-8 as already Windows-1252. It also maps errno values to
 * Windows error numbers and keeps a last error per thread for the file routines.
 */
#include "platform/kernel/host_names.h"

#include <cerrno>

#include "platform/kernel/codepage.h"
#include "platform/kernel/files.h"

namespace win {
namespace {

// Per thread, so a failure in one thread never overwrites the error another thread is about to
// read.
thread_local DWORD t_lastError = 0;

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    // Lead bytes C0 and C1 are refused because they only start overlong forms; above F4 the code
    // point would pass U+10FFFF.
    if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails: a lone C3 gives 0 + 1 >= 1.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string ToHostName(std::string_view ansi) {
  return IsAscii(ansi) ? std::string(ansi) : AnsiToUtf8(ansi);
}

std::string FromHostName(std::string_view host) {
  // Bytes that are not valid UTF-8 come back unchanged, as the Windows-1252 spelling they already
  // are.
  if (IsAscii(host) || !IsValidUtf8(host)) return std::string(host);
  return Utf8ToAnsi(host);
}

bool SpeltInAnsi(std::string_view host) {
  if (IsAscii(host) || !IsValidUtf8(host)) return true;
  return AnsiToUtf8(Utf8ToAnsi(host)) == host;
}

DWORD WindowsErrorOf(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return kErrorInvalidParameter;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

void SetLastOsError(DWORD error) { t_lastError = error; }

DWORD LastOsError() { return t_lastError; }

}  // namespace win
