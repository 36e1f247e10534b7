/*
 * Defines the login and pick-server dialog calls that the session header declares.
 */
#include "zeclient/engine/session_dialogs.h"

namespace ze {

bool RunLoginDialog(const std::string&, std::string&, std::string&) { return false; }
bool RunPickServerDialog(const std::vector<std::string>&, std::string&) { return false; }

}  // namespace ze
