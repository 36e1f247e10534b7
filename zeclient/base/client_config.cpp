/*
 * Reads the client's protocol and server-name settings from the registry store afresh on each
 * call, unless a process-wide override picks the protocol. GetProtocolFromConfig checks the
 * override first. Otherwise it reads "Protocol" through ReadConfigValue and matches it against
 * four known names, ignoring ASCII case, and falls back to the single-user class.
 * GetProtocolClassFromConfig and GetServerNameFromConfig use the same reading path.
 */
#include "zeclient/base/client_config.h"

#include <atomic>
#include <string_view>

#include "platform/kernel/registry.h"
#include "zeclient/base/result_codes.h"

namespace ze {

namespace {

constexpr size_t kMaxShortString = 255;
constexpr size_t kMaxServerName = 63;
constexpr char kProtocolValue[] = "Protocol";
constexpr char kServerNameValue[] = "ServerName";

// Atomic, so setting and reading the override from different threads does not race; nullptr means
// no override.
std::atomic<TzeProtocolClass> gProtocolOverride{nullptr};

std::string Cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// ASCII letters fold; every other byte must match as it is.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  // Folding keeps every byte in its place, so different lengths can never match. For example,
  // "TCP/IP " with a trailing blank fails against "TCP/IP".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The value's text, or empty when the key or the value is absent. The key is made when missing,
// as the configuration tool expects to find it.
std::string ReadConfigValue(const char* valueName, size_t limit) {
  win::Registry registry(win::RootKey::LocalMachine);
  // If the key cannot be opened, the result is empty text, the same as an absent value.
  if (!registry.OpenKey(ClientConfigKey(), true)) return std::string();
  if (!registry.ValueExists(valueName)) return std::string();
  return Cut(registry.ReadString(valueName), limit);
}

}  // namespace

std::string ClientConfigKey() {
  // The product part comes from the client string table, and the joined path is cut to 255 bytes
  // like the other short strings.
  return Cut(ClientStrings().GetString(kClientSoftwareKey) + "\\Client Configuration",
             kMaxShortString);
}

TzeProtocolClass DefaultProtocolClass() { return ProtocolClassOf(TzeProtocolType::ptSingleUser); }

TzeProtocolClass ProtocolOverride() { return gProtocolOverride.load(); }

void SetProtocolOverride(TzeProtocolClass protocolClass) { gProtocolOverride.store(protocolClass); }

void GetProtocolFromConfig(TzeProtocolClass& protocolClass, std::string& name) {
  protocolClass = nullptr;
  name.clear();
  if (TzeProtocolClass forced = ProtocolOverride()) {
    protocolClass = forced;
    name = ProtocolDisplayName(forced);
    return;
  }
  name = ReadConfigValue(kProtocolValue, kMaxShortString);
  static constexpr struct {
    std::string_view name;
    TzeProtocolType type;
  } kNames[] = {
      {"TCP/IP", TzeProtocolType::ptTCPIP},
      {"IPX/SPX", TzeProtocolType::ptIPXSPX},
      {"Single User", TzeProtocolType::ptSingleUser},
      {"NetBIOS", TzeProtocolType::ptNetBIOS},
  };
  for (const auto& known : kNames) {
    if (SameNameNoCase(name, known.name)) {
      protocolClass = ProtocolClassOf(known.type);
      return;
    }
  }
  // For unknown or empty text, name is replaced by the default class's display name, so it never
  // keeps an unmatched value.
  protocolClass = DefaultProtocolClass();
  name = ProtocolDisplayName(protocolClass);
}

TzeProtocolClass GetProtocolClassFromConfig() {
  TzeProtocolClass protocolClass = nullptr;
  std::string name;
  GetProtocolFromConfig(protocolClass, name);
  return protocolClass;
}

std::string GetServerNameFromConfig() { return ReadConfigValue(kServerNameValue, kMaxServerName); }

}  // namespace ze
