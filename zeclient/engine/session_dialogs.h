// The two dialogs of a client session's open: the login dialog, asked for a user name and
// password after the server refused a login, and the pick-server dialog, asked to choose among
// several servers that answered the search.
#pragma once

#include <string>
#include <vector>

namespace ze {

// Shows the login dialog for that server with the user name and password given (what was typed
// before); true when it closed with OK, with both edits copied back (31 characters each).
bool RunLoginDialog(const std::string& serverName, std::string& userName, std::string& password);
// Shows the server names (the first selected); true when it closed with OK, with the selected name.
bool RunPickServerDialog(const std::vector<std::string>& serverNames, std::string& serverName);

}  // namespace ze
