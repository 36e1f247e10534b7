// TzeNetBIOSProtocol: ZovadEzare messages over NetBIOS sessions, servers found with NetBIOS
// datagrams. This end holds one name on every LAN adapter: a client "ZEC_" and 11 random capitals,
// a server its local name up to the first '.' (at most 15 characters). A call tries the adapters
// in turn, waiting up to 5000 ms on each; datagrams go out and are heard on all of them. Each
// session message is one whole ZovadEzare message of at most 4096 bytes.
//
// Completions of the interface arrive as zewmNetBIOSDone messages to the notify window; all the
// work runs on the thread that made the protocol and pumps it.
//
// Server side, in short:
//   TzeNetBIOSProtocol server("ZESERVER.example", /*isServer=*/true);
//   server.OnNewConnection = ...; server.OnReceiveMsg = ...; server.OnReceiveDatagram = ...;
//   server.Startup();                // the name on every adapter
//   server.Listen();                 // one listen per adapter, for anyone
//   server.StartReceiveDatagrams();  // directed and broadcast discovery
//   for (;;) server.PumpMessages();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zeclient/transport/comms_protocol.h"
#include "zeclient/transport/netbios_access.h"
#include "zeclient/transport/netbios_connection.h"

namespace ze {

constexpr int32_t kNetBIOSDiscoveryTime = 3000;
constexpr size_t kNetBIOSDatagramSize = 128;
constexpr int32_t kNetBIOSCallWaitMs = 5000;
constexpr int32_t kNetBIOSDatagramWaitMs = 1000;
constexpr int32_t kNetBIOSCancelWaitMs = 500;
constexpr uint8_t kNetBIOSResetSessions = 254;
constexpr uint8_t kNetBIOSResetNames = 254;

// "ZEC_" and 11 random capitals: 15 characters.
std::string MakeClientNetBIOSName();

class TzeNetBIOSProtocol : public TzeBaseCommsProtocol {
 public:
  // Raises EzeNetBIOSException 132 without NetBIOS, 133 without memory, EzeCommsException 128
  // without a notify window.
  TzeNetBIOSProtocol(const std::string& text, bool isServer);
  ~TzeNetBIOSProtocol() override;

  void DoStartup() override;
  uint32_t Call(const std::string& address) override;
  void Listen() override;
  void SendMsg(uint32_t id, const uint8_t* data, size_t length) override;
  void StartReceiveDatagrams() override;
  void SendDatagram(const std::string& name, const uint8_t* data, size_t length) override;
  void StopReceiveDatagrams() override;
  using TzeBaseCommsProtocol::PumpMessages;
  void PumpMessages(win::DWORD maxWaitMs) override;

  const TzeLanaList& Lanas() const { return lanas_; }
  const std::vector<uint8_t>& NameNumbers() const { return nameNumbers_; }

 protected:
  bool CreateNotifyWindow() override;

 private:
  struct DatagramBlocks {
    std::vector<std::unique_ptr<TzeNCB>> ncbs;  // one per adapter, each with its 128 bytes
  };

  win::LRESULT WndProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                       win::LPARAM lParam);
  void NCBDone(TzeNCB* ncb);
  void ReceiveDone(TzeNCB* ncb);
  void SendDone(TzeNCB* ncb);
  void DatagramDone(TzeNCB* ncb);
  void ListenDone(TzeNCB* ncb);

  // Pumps until the block completes (false after `ms`; -1 waits for ever). A completed block is
  // also waited for until its completion has been handed over, so it can be used again at once.
  bool WaitNCB(TzeNCB* ncb, int32_t ms);
  // Makes sure a block can take a new command: when its last one has not been handed over within
  // the cancel wait, the block is set aside and replaced by a fresh one.
  void Settle(std::unique_ptr<TzeNCB>& ncb, size_t bufferSize);
  void CancelAndFreeNCB(std::unique_ptr<TzeNCB>& ncb);
  void CancelAndFreeNCBs(DatagramBlocks& blocks);
  std::unique_ptr<TzeNCB> NewBlock(size_t bufferSize);
  void MakeDatagramBlocks(DatagramBlocks& blocks);
  TzeNetBIOSConnection* FindSession(uint8_t lana, uint8_t session);
  uint32_t AcceptSession(uint8_t lana, uint8_t session, const std::string& name);
  void Teardown();

  TzeLanaList lanas_;
  std::vector<uint8_t> nameNumbers_;
  std::unique_ptr<TzeNCB> control_;
  std::vector<std::unique_ptr<TzeNCB>> listens_;  // server side, one per adapter
  bool listening_ = false;
  bool receivingDatagrams_ = false;
  DatagramBlocks datagramReceives_;
  DatagramBlocks broadcastReceives_;
  DatagramBlocks datagramSends_;
  DatagramBlocks broadcastSends_;
  bool closing_ = false;
};

// Gives the NetBIOS protocol class its factory.
void RegisterNetBIOSProtocol();

}  // namespace ze
