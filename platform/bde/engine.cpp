/*
 * Emulates engine start-up, alias look-up and the session password list, all driven by bde.ini,
 * which is read again on every call. One atomic flag records whether the engine is started.
 * DbiInit sets or clears it, and DbiExit clears it. Alias look-ups and EnsureEngineStarted call
 * DbiInit first when the flag is clear. TSession keeps only distinct non-zero password keys,
 * guarded by its mutex.
 */
#include "platform/bde/engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/bde/px_cipher.h"
#include "platform/kernel/ini.h"
#include "platform/kernel/settings.h"

namespace bde {
namespace {

// The values the converter program has always added to its session.
constexpr const char* kDefaultPassword1 = "HDWxxx315";
constexpr const char* kDefaultPassword2 = "NGEx4x572";

std::atomic<bool> g_started{false};

// Copies at most room - 1 bytes and always ends with a NUL, so room must be at least 1; a 40-byte
// text copied into 32 bytes of room keeps 31 characters.
void CopyText(char* to, size_t room, const std::string& text) {
  const size_t n = std::min(text.size(), room - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

std::string EngineSettingsFile() { return win::ConfigFile("bde.ini"); }

DBIResult DbiInit() {
  // A failed start clears the flag, so EngineStarted reports false and the next request tries
  // again.
  if (win::IniFile(EngineSettingsFile()).ReadBool("Engine", "StartupFails", false)) {
    g_started = false;
    return kDbiErrStartupFailed;
  }
  g_started = true;
  return DBIERR_NONE;
}

void DbiExit() { g_started = false; }

bool EngineStarted() { return g_started; }

void EnsureEngineStarted() {
  if (!g_started) Check(DbiInit());
}

DBIResult DbiGetDatabaseDesc(const char* name, DBDesc* desc) {
  if (name == nullptr || *name == '\0' || desc == nullptr) return kDbiErrInvalidParameter;
  if (!g_started) {
    if (const DBIResult result = DbiInit(); result != DBIERR_NONE) return result;
  }
  const std::string path = win::IniFile(EngineSettingsFile()).ReadString("Aliases", name, "");
  if (path.empty()) return kDbiErrUnknownDatabase;
  // The path needs room for its NUL as well: szPhyName holds 261 bytes, so 260 characters fit and
  // 261 are refused, before desc is touched.
  if (path.size() >= sizeof desc->szPhyName) return kDbiErrInvalidParameter;
  std::memset(desc, 0, sizeof *desc);
  CopyText(desc->szName, sizeof desc->szName, name);
  CopyText(desc->szPhyName, sizeof desc->szPhyName, path);
  CopyText(desc->szDbType, sizeof desc->szDbType, "STANDARD");
  return DBIERR_NONE;
}

std::vector<std::string> ConfiguredSessionPasswords() {
  const win::IniFile settings(EngineSettingsFile());
  std::vector<std::string> passwords;
  for (const auto& [key, fallback] :
       {std::pair{"Password1", kDefaultPassword1}, std::pair{"Password2", kDefaultPassword2}}) {
    std::string value = settings.ReadString("Session", key, "");
    // An empty value falls back to the built-in password, just as a missing key does.
    passwords.push_back(value.empty() ? fallback : value);
  }
  return passwords;
}

void TSession::AddPassword(const std::string& password) {
  const uint32_t key = px::PasswordKey(password);
  // Key 0 marks a table as not encrypted, so it is never stored and no session password can match
  // it.
  if (key == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
}

void TSession::RemovePassword(const std::string& password) {
  const uint32_t key = px::PasswordKey(password);
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.erase(std::remove(keys_.begin(), keys_.end(), key), keys_.end());
}

void TSession::RemoveAllPasswords() {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
}

bool TSession::OpensKey(uint32_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

TSession& Session() {
  // Allocated once and never deleted, so no destructor runs at exit.
  static TSession* session = new TSession();
  return *session;
}

}  // namespace bde
