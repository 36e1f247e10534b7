/*
 * Splits server texts at the first '@' and joins them back, cutting each split part to 31
 * characters and a joined name to 63.
 */
#include "zeclient/transport/server_name.h"

#include <algorithm>

namespace ze {
namespace {

constexpr size_t kPartMax = 31;
constexpr size_t kJoinedNameMax = 63;

}  // namespace

void SplitServerName(const std::string& text, std::string& name, std::string& address) {
  const size_t at = text.find('@');
  if (at == std::string::npos) {
    name = text.substr(0, kPartMax);
    address = name;
    return;
  }
  name = text.substr(0, std::min(at, kPartMax));
  address = text.substr(at + 1, kPartMax);
}

std::string JoinServerName(const std::string& name, const std::string& address) {
  std::string result = name.substr(0, kJoinedNameMax);
  // Compares the full name, not the cut one, with the address.
  if (name != address) result += "@" + address;
  return result;
}

}  // namespace ze
