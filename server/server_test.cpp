// The server in process, on its own thread, against the client's comms engine over TCP loopback.
#include "server/server.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/testing/test_support.h"
#include "server/test_requests.h"
#include "zeclient/base/elf_hash.h"
#include "zeclient/base/result_codes.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/tcpip_protocol.h"
#include "zeclient/transport/winsock_access.h"

namespace zesrv {
namespace {

// The server's log lines, as they come (from the server's thread).
class LogLines {
 public:
  Server::Log Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  // The first line holding every part, waited for up to 30 s; empty when none came.
  std::string WaitFor(const std::vector<std::string>& parts) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      for (const std::string& line : lines_) {
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) found = line;
        if (all) return true;
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A peer that speaks TCP to the server's port byte by byte, as no client of ours would.
class RawPeer {
 public:
  explicit RawPeer(const std::string& address) {
    ze::LoadWinsock();
    socket_ = win::socket(win::AF_INET, win::SOCK_STREAM, 0);
    win::SOCKADDR_IN to;
    to.sin_family = win::AF_INET;
    to.sin_port = win::htons(ze::kTcpStreamPort);
    to.sin_addr.S_addr = win::inet_addr(address.c_str());
    connected_ = win::connect(socket_, reinterpret_cast<win::SOCKADDR*>(&to), sizeof to) == 0;
  }
  ~RawPeer() { Close(); }
  bool Connected() const { return connected_; }
  void Send(const std::vector<uint8_t>& bytes) {
    win::send(socket_, reinterpret_cast<const char*>(bytes.data()),
              static_cast<int>(bytes.size()), 0);
  }
  void Close() {
    if (socket_ != win::INVALID_SOCKET) win::closesocket(socket_);
    socket_ = win::INVALID_SOCKET;
  }

 private:
  win::SOCKET socket_ = win::INVALID_SOCKET;
  bool connected_ = false;
};

// Each test its own loopback address, so tests can run side by side.
class InProcessServer : public ::testing::Test {
 protected:
  void UseAddress(const std::string& address) {
    signal(SIGPIPE, SIG_IGN);
    std::ofstream(config_.path() / "platform.ini")
        << "[TCP/IP]\nLocalAddress=" << address << "\nDiscoveryBroadcast=" << address << "\n";
    options_.address = address;
    options_.transports = {ServerTransport::kTcpIp};
    options_.testRequests = true;
  }
  void TearDown() override { ze::ResetKeepAliveSettings(); }

  std::unique_ptr<ze::TzeClientCommsEngine> NewClient() {
    auto engine = std::make_unique<ze::TzeClientCommsEngine>(
        "TESTCLIENT", std::make_unique<ze::TzeTCPIPProtocol>("TESTCLIENT", false));
    engine->Startup();
    return engine;
  }

  testing_support::ScopedConfigDir config_;
  ServerOptions options_ = [] {
    ServerOptions o;
    o.users.Add("ADMIN", ze::ElfHash(std::string("ezare")));
    return o;
  }();
};

TEST_F(InProcessServer, ServesASessionFromLoginToLogout) {
  UseAddress("127.77.1.1");
  Server server(options_);
  server.Start();
  EXPECT_EQ(server.Address(), "127.77.1.1");
  EXPECT_EQ(server.ServerText(), "ZESERVER@127.77.1.1");

  auto client = NewClient();
  ASSERT_EQ(client->Connect(server.ServerText(), "ADMIN", "ezare"), 0);
  const std::vector<uint8_t> payload = TestPattern(60000);
  std::vector<uint8_t> reply(payload.size());
  ASSERT_EQ(client->Request(kMsgTestEcho, payload.data(), static_cast<uint32_t>(payload.size()),
                            false, reply.data(), static_cast<uint32_t>(reply.size()), false),
            0);
  EXPECT_EQ(reply, payload);
  EXPECT_EQ(client->Request(0xF801, nullptr, 0, false, nullptr, 0, false),
            ze::kResultNotSupported);
  client->Disconnect();
  EXPECT_FALSE(client->IsConnected());
  server.Stop();
  EXPECT_EQ(server.Stats().logins, 1u);
  EXPECT_EQ(server.Stats().logouts, 1u);
  EXPECT_EQ(server.Stats().requests, 3u);  // echo, unknown, logout
}

TEST_F(InProcessServer, ServesTheChosenTransportsSideBySide) {
  UseAddress("127.77.1.4");
  options_.name = "CONTAB.local";
  options_.transports = {ServerTransport::kNetBIOS, ServerTransport::kTcpIp};
  Server server(options_);
  server.Start();
  EXPECT_EQ(server.Transports(), options_.transports);
  EXPECT_EQ(server.AddressOn(ServerTransport::kTcpIp), "127.77.1.4");
  EXPECT_EQ(server.AddressOn(ServerTransport::kNetBIOS), "CONTAB");  // up to the first '.'
  EXPECT_EQ(server.AddressOn(ServerTransport::kIpxSpx), "");
  EXPECT_EQ(server.Address(), "127.77.1.4");  // TCP/IP's, though NetBIOS started first
}

TEST_F(InProcessServer, StartFailsWithTheReason) {
  UseAddress("127.77.1.2");
  Server first(options_);
  first.Start();
  Server second(options_);
  EXPECT_THROW(second.Start(), std::runtime_error);  // the port is taken
  EXPECT_FALSE(second.Running());

  ServerOptions bad = options_;
  bad.address = "not-an-address";
  Server third(bad);
  try {
    third.Start();
    FAIL() << "started on a bad address";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not-an-address"), std::string::npos) << e.what();
  }
}

// Every peer the server drops gets a log line with its address and the reason: one that closes,
// one whose stream cannot be framed, one that leaves the keep-alives unanswered, and one the
// server itself hangs up.
TEST_F(InProcessServer, LogsEveryDroppedPeerWithItsAddressAndTheReason) {
  UseAddress("127.77.12.4");
  options_.keepAliveInterval = 50;
  options_.keepAliveSweepPeriod = 20;
  options_.keepAliveMaxUnanswered = 2;
  LogLines log;
  Server server(options_);
  server.log = log.Sink();
  server.Start();

  RawPeer closing("127.77.12.4");
  ASSERT_TRUE(closing.Connected());
  closing.Close();
  EXPECT_NE(log.WaitFor({"TCP/IP: connection", " from 127.", "dropped: the peer closed"}), "");

  RawPeer broken("127.77.12.4");
  ASSERT_TRUE(broken.Connected());
  std::vector<uint8_t> header(ze::kPacketHeaderSize, 0);
  header[0] = 0x01;
  header[4] = 5;  // a packet length below its own header
  broken.Send(header);
  EXPECT_NE(log.WaitFor({" from 127.", "dropped: a packet length that cannot be framed"}), "");

  RawPeer silent("127.77.12.4");
  ASSERT_TRUE(silent.Connected());
  EXPECT_NE(log.WaitFor({" from 127.", "dropped: keep-alives left unanswered"}), "");

  // A client whose password mixes into another key: the server hangs it up at the check.
  auto client = NewClient();
  EXPECT_EQ(client->Connect(server.ServerText(), "ADMIN", "wrong"), ze::kResultInvalidUserPassword);
  EXPECT_NE(log.WaitFor({" from 127.", "login check unreadable (wrong password); hung up"}), "");
}

TEST_F(InProcessServer, StopsWithClientsStillConnectedAndStartsAgainAtOnce) {
  UseAddress("127.77.1.3");
  Server server(options_);
  server.Start();
  auto client = NewClient();
  ASSERT_EQ(client->Connect(server.ServerText(), "ADMIN", "ezare"), 0);
  server.Stop();
  // The server hung up first, so its end of the connection lingers on the port.
  server.Start();
  auto again = NewClient();
  EXPECT_EQ(again->Connect(server.ServerText(), "ADMIN", "ezare"), 0);
}

}  // namespace
}  // namespace zesrv
