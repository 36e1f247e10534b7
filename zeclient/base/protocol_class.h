// Transport classes as the configuration and the comms engine name them. Each transport fills in
// its factory when it is built into the program (RegisterProtocolFactory); until then its class is
// a descriptor with its names and no factory, so the configuration can choose it all the same.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ze {

enum class TzeProtocolType { ptSingleUser, ptTCPIP, ptIPXSPX, ptNetBIOS, ptRegistry };

class TzeBaseCommsProtocol;

using TzeProtocolFactory =
    std::function<std::unique_ptr<TzeBaseCommsProtocol>(const std::string& name, bool isServer)>;

struct TzeProtocolClassInfo {
  std::string ClassName;      // "TzeTCPIPProtocol"
  std::string DisplayName;    // "TCP/IP"
  TzeProtocolFactory Create;  // empty until the transport registers
};

// A protocol class reference; nullptr for none. Descriptors live as long as the program, so a
// reference stays valid and two references to one class compare equal.
using TzeProtocolClass = const TzeProtocolClassInfo*;

// The class of a transport type; nullptr for ptRegistry (the configuration decides that one).
TzeProtocolClass ProtocolClassOf(TzeProtocolType type);
// The type of a class; ptRegistry for nullptr or a class that is none of the four.
TzeProtocolType ProtocolTypeOf(TzeProtocolClass protocolClass);
// "Single User", "NetBIOS", "TCP/IP" or "IPX/SPX"; empty for any other class or nullptr.
std::string ProtocolDisplayName(TzeProtocolClass protocolClass);

// Installs the factory of a transport type (replacing an earlier one). ptRegistry is ignored.
// Register while the program starts, before any comms engine is created.
void RegisterProtocolFactory(TzeProtocolType type, TzeProtocolFactory factory);

}  // namespace ze
