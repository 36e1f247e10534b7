// Factories of the transports built into this library, for the protocol classes of the client
// configuration.
#pragma once

namespace ze {

// Gives the TCP/IP protocol class its factory.
void RegisterTCPIPProtocol();

// Gives every transport built into this library its factory (once; later calls do nothing). The
// comms engine runs it before it looks a class up.
void RegisterTransportFactories();

}  // namespace ze
