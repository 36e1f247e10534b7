// Between the library's Windows-1252 file names and the host's, which are UTF-8. A host name that
// is not valid UTF-8 is taken as Windows-1252 bytes, so files copied from old media still open.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace win {

std::string ToHostName(std::string_view ansi);
std::string FromHostName(std::string_view host);
// Whether FromHostName spells every character of the host name: true for a name in ASCII or in
// Windows-1252 bytes, false for one with a character Windows-1252 lacks ("日本" would be "??").
bool SpeltInAnsi(std::string_view host);

// Error numbers also named by the messaging layer, spelled here so this layer stands alone.
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidParameter = 87;

// The Windows error number of an errno value, and the per-thread last error of the file routines.
DWORD WindowsErrorOf(int error);
void SetLastOsError(DWORD error);

}  // namespace win
