#include "server/server_tcp_protocol.h"

#include "zeclient/transport/winsock_access.h"
#include "zeclient/transport/winsock_connection.h"

namespace zesrv {

ServerTcpProtocol::ServerTcpProtocol(const std::string& name, uint32_t bindAddress)
    : ze::TzeTCPIPProtocol(name, /*isServer=*/true), bindAddress_(bindAddress) {
  // Discovery answers give this address: it has to be one a client can call.
  SetNetName(ze::InAddrToText(bindAddress_ == win::INADDR_ANY ? LocalAddress() : bindAddress_));
}

ze::TzeSockAddr ServerTcpProtocol::Make(uint32_t address, uint16_t port) const {
  ze::TzeSockAddr a;
  a.isIpx = false;
  a.in.sin_family = win::AF_INET;
  a.in.sin_port = ze::Ws().htons(port);
  a.in.sin_addr.S_addr = address;
  return a;
}

ze::TzeSocket ServerTcpProtocol::MakeStreamSocket() {
  const ze::TzeSocket socket = ze::TzeTCPIPProtocol::MakeStreamSocket();
  // A server started again at once must get its port back although connections of the last run
  // still linger on it.
  const int32_t on = 1;
  try {
    ze::WsSetSockOpt(socket, win::SOL_SOCKET, win::SO_REUSEADDR, sizeof on, &on);
  } catch (...) {
    ze::WsClose(socket);
    throw;
  }
  return socket;
}

void ServerTcpProtocol::SendWithoutDelay(uint32_t connection) {
  auto* c = static_cast<ze::TzeWinsockConnection*>(FindConnection(connection));
  if (!c) return;
  const int32_t on = 1;
  ze::WsSetSockOpt(c->Socket(), win::IPPROTO_TCP, win::TCP_NODELAY, sizeof on, &on);
  // Room for a whole largest message each way: a long request is then taken in one receive and a
  // long reply handed over in one send, instead of a wait for the loop between the pieces.
  const int32_t size = kConnectionBufferSize;
  ze::WsSetSockOpt(c->Socket(), win::SOL_SOCKET, win::SO_RCVBUF, sizeof size, &size);
  ze::WsSetSockOpt(c->Socket(), win::SOL_SOCKET, win::SO_SNDBUF, sizeof size, &size);
}

void ServerTcpProtocol::AcknowledgeNow(uint32_t connection) {
  if (auto* c = static_cast<ze::TzeWinsockConnection*>(FindConnection(connection))) c->OweAck();
}

ze::TzeSockAddr ServerTcpProtocol::StreamBindAddress() {
  return Make(bindAddress_, ze::kTcpStreamPort);
}

ze::TzeSockAddr ServerTcpProtocol::DatagramBindAddress() {
  return Make(bindAddress_, ze::kUdpServerPort);
}

void ServerTcpProtocol::PrepareSendSocket(ze::TzeSocket socket) {
  // Answers leave from the server's own address, the one the client will call.
  if (bindAddress_ == win::INADDR_ANY) return;
  const ze::TzeSockAddr source = Make(bindAddress_, 0);
  ze::CheckWinsockResult(ze::Ws().bind(socket, source.Get(), source.Length()));
}

}  // namespace zesrv
