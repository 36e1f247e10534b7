// The machine-wide client configuration: which transport the client uses and which server it calls
// when none is named. Two string values, "Protocol" and "ServerName", under HKEY_LOCAL_MACHINE in
// the key ClientConfigKey(); here the registry store is registry.ini of the configuration
// directory. Nothing is cached: every call reads the store afresh.
#pragma once

#include <string>

#include "zeclient/base/protocol_class.h"

namespace ze {

// "\Software\RivozEdedi\ZovadEzare\Client Configuration" (at most 255 characters).
std::string ClientConfigKey();

// The class used when the configuration names none it knows: the single-user protocol.
TzeProtocolClass DefaultProtocolClass();

// When set, the configuration is not read: this class is the answer. nullptr when the program
// starts.
TzeProtocolClass ProtocolOverride();
void SetProtocolOverride(TzeProtocolClass protocolClass);

// The configured class and its name. "Protocol" is matched without regard to ASCII case against
// "TCP/IP", "IPX/SPX", "Single User" and "NetBIOS"; on a match name keeps the text as stored.
// Anything else, an absent value included, gives DefaultProtocolClass() and "Single User".
void GetProtocolFromConfig(TzeProtocolClass& protocolClass, std::string& name);
TzeProtocolClass GetProtocolClassFromConfig();

// The configured server name, cut to 63 characters; empty when there is none.
std::string GetServerNameFromConfig();

}  // namespace ze
