// Server texts of the form name '@' address, as the comms engine shows and calls them.
#pragma once

#include <string>

namespace ze {

// Splits at the first '@'. Without one, name and address are both the whole text; a leading '@'
// gives an empty name. Each part is cut to 31 characters.
void SplitServerName(const std::string& text, std::string& name, std::string& address);

// The name cut to 63 characters, followed by "@" and the address when the two differ (exact
// comparison), so that a server whose name equals its address shows by its name alone.
std::string JoinServerName(const std::string& name, const std::string& address);

}  // namespace ze
