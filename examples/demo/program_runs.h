// The three programs run headless, each through its own program block (components, windows and
// loop, as when it is started), with the demo acting as the user in its main window: it chooses
// what the sample needs, presses Iniciar, answers the boxes, and prints what the run wrote,
// reading it back through the program's own session while the program still runs.
#pragma once

#include <ostream>

namespace demo {

// The user name and password the programs log in with: ZE_DEMO_USER and ZE_DEMO_PASSWORD, by
// default the stand-in server's own user (ADMIN, ezare). Set for every session of the process.
void UseDemoLogin();

// Each returns false when the program showed an error or a warning (printed with its text).
// Vasko: the aliases of both products' trees.
bool RunVaskoHeadless(std::ostream& out);
// Pradel: the Paradox tables of both products.
bool RunPradelHeadless(std::ostream& out);
// Gralen: the accounting books of companies 001 and 002 into their year 1999, and the fiscal books
// of both companies.
bool RunGralenHeadless(std::ostream& out);

}  // namespace demo
