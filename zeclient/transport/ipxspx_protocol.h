// TzeIPXSPXProtocol: the Winsock transport over SPX (streams) and IPX (discovery datagrams).
//
//   stream: the server listens and clients call on SPX socket 0x6265
//   discovery: to a server on IPX socket 0x6065, answers to a client on IPX socket 0x6165;
//              a client's discovery goes to node FF-FF-FF-FF-FF-FF on net 00000000
//
// Addresses are IPX addresses in the text form NNNNNNNN:XX-XX-XX-XX-XX-XX; this end's is what the
// first adapter reports (GetLocalIpxAddr) and becomes the net name. On this machine the IPX network
// is the emulation of platform/sockets (ipx_emulation.h): [IPX] Node of platform.ini chooses the
// node, so a test or a second server can stand on a node of its own (127.0.0.x).
//
// A server uses it like the other transports, created with isServer = true:
//   TzeIPXSPXProtocol server("ZESERVER", true);
//   server.OnNewConnection / OnReceiveMsg / OnHangUp / OnDatagram = ...;
//   server.Startup();                 // binds SPX socket 0x6265 on this node
//   server.Listen();                  // accepts calls
//   server.StartReceiveDatagrams();   // hears discovery (broadcast or direct) on IPX 0x6065
//   // in OnDatagram, for a find-servers datagram from `sender`:
//   //   server.SendDatagram(sender, answer, size) with answer =
//   //   MakeServerAnswer(name, server.GetNetName()); it goes to the client's IPX socket 0x6165.
//   ... then pump the thread's messages (PumpMessages, or the program's message loop).
#pragma once

#include <string>

#include "zeclient/transport/ipx_address.h"
#include "zeclient/transport/winsock_protocol.h"

namespace ze {

constexpr uint16_t kSpxStreamSocket = 0x6265;
constexpr uint16_t kIpxServerSocket = 0x6065;
constexpr uint16_t kIpxClientSocket = 0x6165;

class TzeIPXSPXProtocol : public TzeWinsockProtocol {
 public:
  // Raises EzeWinsockException 136 without Winsock, and with the Winsock error when the local IPX
  // address cannot be had.
  TzeIPXSPXProtocol(const std::string& text, bool isServer);
  ~TzeIPXSPXProtocol() override;

  const TzeIpxAddress& LocalAddress() const { return localAddress_; }

 protected:
  TzeSocket MakeStreamSocket() override;
  TzeSocket MakeDatagramSocket() override;
  TzeSockAddr StreamBindAddress() override;
  TzeSockAddr DatagramBindAddress() override;
  bool ResolveCallAddress(const std::string& text, TzeSockAddr& address,
                          std::string& name) override;
  bool ResolveDatagramAddress(const std::string& name, TzeSockAddr& address) override;
  std::string SenderText(const TzeSockAddr& address) override;

 private:
  void InitLocalAddress();
  TzeSockAddr Make(const TzeIpxAddress& address, uint16_t socketNumber) const;

  TzeIpxAddress localAddress_;
};

// Gives the IPX/SPX protocol class its factory.
void RegisterIPXSPXProtocol();

}  // namespace ze
