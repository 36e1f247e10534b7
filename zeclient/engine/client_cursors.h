// How a client database makes its cursors: its tables as server cursors (TZEClientTable), its
// lists as the list cursors. Process-wide; the client engine installs them when it is made, and
// anything that opens databases without the engine calls it first.
#pragma once

namespace ze {

void InstallClientCursors();

}  // namespace ze
