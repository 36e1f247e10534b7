// The alias builder's program block.
#pragma once

namespace vasko {

// The whole program: the components, the window and its loop. Returns the exit code.
int RunVasko();

}  // namespace vasko
