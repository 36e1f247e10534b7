// The converter's start: the database engine, the engine's alias look-up, and the program block.
#pragma once

#include <string>

namespace pradel {

// What the program returns when the database engine cannot start.
inline constexpr int kEngineStartupFailedExitCode = 1;

// Starts the database engine. When it cannot start: the error box "Falha na inicialização do BDE
// ( Borland Database Engine ) !" and false.
bool StartBde();
// The directory of the engine's alias of that name; empty when the engine does not know it or
// cannot say.
std::string GetBdeAliasPath(const std::string& alias);
// The whole program: the engine, the components, the window and its loop. Returns the exit code
// (kEngineStartupFailedExitCode when the engine cannot start; no window is shown then).
int RunPradel();

}  // namespace pradel
