// The database engine stand-in: start-up, the alias look-up and the session's password list.
// Its settings are in bde.ini in the configuration directory (platform/kernel/settings.h):
//
//   [Engine]   StartupFails=1        start-up fails (to try a program's reaction to it)
//   [Aliases]  NAME=path             the directory of each alias (a Windows or host path)
//   [Session]  Password1, Password2  the two passwords a program adds to its session
//
// Every setting has a default: the engine starts, knows no alias, and the two passwords are the
// program's own. Passwords are never written to a message, a log or the screen.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bde/bde_errors.h"

namespace bde {

// The settings file of the engine: <config>/bde.ini.
std::string EngineSettingsFile();

// Starts the engine (again after DbiExit). kDbiErrStartupFailed when the settings make it fail.
DBIResult DbiInit();
// Stops the engine; the next table or alias request starts it again.
void DbiExit();
bool EngineStarted();

// A database (alias) description: name, text, physical path and database type, NUL-terminated.
struct DBDesc {
  char szName[32];
  char szText[32];
  char szPhyName[261];
  char szDbType[32];
};

// Fills the description of the alias `name` (letter case ignored) from [Aliases] of bde.ini.
// kDbiErrUnknownDatabase for an alias that is not there, kDbiErrInvalidParameter for a missing
// name or description, or a path too long for the description.
DBIResult DbiGetDatabaseDesc(const char* name, DBDesc* desc);

// The passwords a program adds to its session: [Session] Password1 and Password2 of bde.ini, each
// its built-in value when missing or empty.
std::vector<std::string> ConfiguredSessionPasswords();

// A session: the passwords tried when a password-protected table opens. Only the key each
// password gives is kept, never the password itself.
class TSession {
 public:
  TSession() = default;
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  // Whether one of the session's passwords gives a table's stored key.
  bool OpensKey(uint32_t key) const;

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> keys_;
};

// The default session of the process (never destroyed).
TSession& Session();

// Starts the engine when it is not running; raises EDBEngineError when it cannot start.
void EnsureEngineStarted();

}  // namespace bde
