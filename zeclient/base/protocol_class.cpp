/*
 * Keeps one descriptor per transport in a single table that lives as long as the program, indexed
 * by the enum value, and maps between types, descriptor pointers and display names. ProtocolTypeOf
 * compares a pointer against the table's slots, so a class from ProtocolClassOf maps back to the
 * same type.
 */
#include "zeclient/base/protocol_class.h"

#include <array>
#include <mutex>

namespace ze {

namespace {

struct ProtocolClasses {
  std::mutex mutex;
  // Indexed by TzeProtocolType; ptRegistry has no class.
  std::array<TzeProtocolClassInfo, 4> infos{{
      {"TzeSingleUserProtocol", "Single User", nullptr},
      {"TzeTCPIPProtocol", "TCP/IP", nullptr},
      {"TzeIPXSPXProtocol", "IPX/SPX", nullptr},
      {"TzeNetBIOSProtocol", "NetBIOS", nullptr},
  }};
};

ProtocolClasses& Classes() {
  static ProtocolClasses classes;
  return classes;
}

// The enum's value is the array index: ptTCPIP is 1 and lands on the TCP/IP descriptor.
constexpr size_t Slot(TzeProtocolType type) { return static_cast<size_t>(type); }

}  // namespace

TzeProtocolClass ProtocolClassOf(TzeProtocolType type) {
  // ptRegistry (4) and any value past the four slots get no descriptor.
  if (type == TzeProtocolType::ptRegistry || Slot(type) >= Classes().infos.size()) return nullptr;
  return &Classes().infos[Slot(type)];
}

TzeProtocolType ProtocolTypeOf(TzeProtocolClass protocolClass) {
  const auto& infos = Classes().infos;
  for (size_t i = 0; i < infos.size(); ++i) {
    // A pointer outside the table, nullptr included, matches no slot and falls through to
    // ptRegistry.
    if (protocolClass == &infos[i]) return static_cast<TzeProtocolType>(i);
  }
  return TzeProtocolType::ptRegistry;
}

std::string ProtocolDisplayName(TzeProtocolClass protocolClass) {
  if (ProtocolTypeOf(protocolClass) == TzeProtocolType::ptRegistry) return std::string();
  return protocolClass->DisplayName;
}

void RegisterProtocolFactory(TzeProtocolType type, TzeProtocolFactory factory) {
  if (type == TzeProtocolType::ptRegistry || Slot(type) >= Classes().infos.size()) return;
  std::lock_guard<std::mutex> guard(Classes().mutex);
  // The mutex keeps two registering threads from writing the slot at once.
  Classes().infos[Slot(type)].Create = std::move(factory);
}

}  // namespace ze
