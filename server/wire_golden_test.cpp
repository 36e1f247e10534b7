// The wire pinned by literal bytes written from the layout tables, not produced by our own
// encoder: each literal is read with the code that reads it (client or server) and written again
// with the code that writes it, and both must meet the literal. A wrong offset on both ends would
// pass a round trip through our own packet code; it cannot pass these.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/reply_packets.h"
#include "server/request_assembler.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/base/short_str.h"
#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/data_message_queue.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/keep_alive.h"
#include "zeclient/transport/packet.h"
#include "zeclient/transport/scramble.h"
#include "zeclient/transport/scripted_transport_testing.h"
#include "zeclient/transport/stream_framer.h"

namespace zesrv {
namespace {

using Bytes = std::vector<uint8_t>;

// "0B 00 1F" -> {0x0B, 0x00, 0x1F}
Bytes Hex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// --- The literals --------------------------------------------------------------------------

// Login request of client "CLIENT" for user "ADMIN": message 11, packet length 88, total 64, client
// id 0, error 0, timeout 10000, first and last; the names at data offsets 0 and 32. Never
// scrambled.
const Bytes kLoginRequest = Join({
    Hex("0B 00 00 00  58 00 00 00  40 00 00 00  00 00 00 00  00 00  10 27  01 01 00 00"),
    Hex("06 43 4C 49 45 4E 54"), Zeros(25),  // "CLIENT"
    Hex("05 41 44 4D 49 4E"), Zeros(26),     // "ADMIN"
});

// A request 0x801 of 24553 bytes from client 77 over a 24576-byte transport: two packets. The
// first carries 24552 data bytes, the second 1; both the full total.
const Bytes kFirstOfTwoHeader =
    Hex("01 08 00 00  00 60 00 00  E9 5F 00 00  4D 00 00 00  00 00  10 27  01 00 00 00");
const Bytes kSecondOfTwo =
    Hex("01 08 00 00  19 00 00 00  E9 5F 00 00  4D 00 00 00  00 00  10 27  00 01 00 00  A5");

// Discovery: the question, and the answer of server "ZESERVER" at 127.0.0.5 (name at 4, address at
// 36, each a short string in 32 bytes).
const Bytes kFindServers = Hex("06 00 00 00");
const Bytes kServerAnswer = Join({
    Hex("07 00 00 00"),
    Hex("08 5A 45 53 45 52 56 45 52"), Zeros(23),  // "ZESERVER"
    Hex("09 31 32 37 2E 30 2E 30 2E 35"), Zeros(22),  // "127.0.0.5"
});

// The login check of client 77 scrambled with seed 1: bytes 8 to 23 of the plain header
// (00 00 00 00 4D 00 00 00 00 00 10 27 01 01 00 00) XORed with the seed's key bytes
// 3D F3 5F 93 75 C3 0D BB 0A 0B A5 95 6D 93 44 92.
const Bytes kLoginCheckSeed1 =
    Hex("09 00 00 00  18 00 00 00  3D F3 5F 93  38 C3 0D BB  0A 0B  B5 B2  6C 92 44 92");

const Bytes kKeepAlive = Hex("0A 00 00 00");

// A batch of three sub-replies: 0x801 ok with "abc"; 0x802 failing with 0x2201 and no data;
// 0x803 ok with "xy" as a stream.
const Bytes kBatchData = Join({
    Hex("01 08 00 00  0F 00 00 00  00 00  00  00  61 62 63"),
    Hex("02 08 00 00  0C 00 00 00  01 22  00  00"),
    Hex("03 08 00 00  0E 00 00 00  00 00  01  00  78 79"),
});
// The server's packet carrying it to client 77: message 255, 24 + 41 bytes, total 41, timeout 0.
const Bytes kBatchHeader =
    Hex("FF 00 00 00  41 00 00 00  29 00 00 00  4D 00 00 00  00 00  00 00  01 01 00 00");

// --- The client's engine over a transport that records what it sends ------------------------

class GoldenWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ze::ResetKeepAliveSettings();
    auto t = std::make_unique<ze::testing::ScriptedTransport>(false, 24576);
    transport_ = t.get();
    engine_ = std::make_unique<ze::TzeClientCommsEngine>("CLIENT", std::move(t));
    // A server that gives client id 77 and seed 1 (no password mix), and passes the check.
    transport_->onSend = [](ze::testing::ScriptedTransport& t, const Bytes& m) {
      const uint32_t id = ze::LoadU32(m.data());
      if (id == ze::MsgLogin) {
        std::string reply(ze::kLoginReplySize, '\0');
        auto* r = reinterpret_cast<uint8_t*>(reply.data());
        ze::StoreU32(r + ze::kLoginReplyClientId, 77);
        ze::StoreU32(r + ze::kLoginReplyVersion, 15600);
        ze::StoreU32(r + ze::kLoginReplySeed, 1);
        t.incoming.push_back(ze::testing::MakePacket(ze::MsgLogin, reply));
      } else if (id == ze::MsgLoginCheck) {
        t.incoming.push_back(ze::testing::MakePacket(ze::MsgLoginCheck, ""));
      }
    };
    ASSERT_EQ(engine_->Connect("SRV@10.0.0.1", "ADMIN", ""), 0);
  }
  void TearDown() override { ze::ResetKeepAliveSettings(); }

  ze::testing::ScriptedTransport* transport_ = nullptr;
  std::unique_ptr<ze::TzeClientCommsEngine> engine_;
};

TEST_F(GoldenWire, LoginRequest) {
  // Written by the engine, as it leaves.
  ASSERT_GE(transport_->wire.size(), 2u);
  EXPECT_EQ(transport_->wire[0], kLoginRequest);
  // Read by the server's side.
  const ze::TzePacketHeader h = ze::ReadPacketHeader(kLoginRequest.data());
  EXPECT_EQ(h.msgId, ze::MsgLogin);
  EXPECT_EQ(h.packetLength, 88u);
  EXPECT_EQ(h.totalLength, 64u);
  EXPECT_EQ(h.clientId, 0u);
  EXPECT_EQ(h.timeout, 10000);
  EXPECT_TRUE(h.firstPacket && h.lastPacket && !h.isStream);
  RequestAssembler assembler(1024);
  ASSERT_EQ(assembler.Add(h, std::span<const uint8_t>(kLoginRequest).subspan(24)),
            RequestAssembler::Outcome::kComplete);
  const std::span<const uint8_t> data(assembler.Request().data);
  EXPECT_EQ(ze::GetShortStr(data, ze::kLoginClientNameOffset, ze::kLoginNameWidth), "CLIENT");
  EXPECT_EQ(ze::GetShortStr(data, ze::kLoginUserNameOffset, ze::kLoginNameWidth), "ADMIN");
  // A login request is never scrambled, even once a key is set.
  Bytes again = kLoginRequest;
  ze::TzeScrambleTable table{};
  ze::BuildScrambleTable(1, table);
  ze::ScrambleMessage(table, again.data(), again.size());
  EXPECT_EQ(again, kLoginRequest);
}

TEST_F(GoldenWire, LoginCheckScrambledWithSeed1) {
  EXPECT_EQ(transport_->Seed(), 1u);
  ASSERT_GE(transport_->wire.size(), 2u);
  EXPECT_EQ(transport_->wire[1], kLoginCheckSeed1);
  // The first key byte of seed 1.
  ze::TzeScrambleTable table{};
  ze::BuildScrambleTable(1, table);
  EXPECT_EQ(table[0], 0x3D);
  // Unscrambled, the header reads as the check of client 77.
  Bytes plain = kLoginCheckSeed1;
  ze::ScrambleMessage(table, plain.data(), plain.size());
  const ze::TzePacketHeader h = ze::ReadPacketHeader(plain.data());
  EXPECT_EQ(h.msgId, ze::MsgLoginCheck);
  EXPECT_EQ(h.packetLength, 24u);
  EXPECT_EQ(h.totalLength, 0u);
  EXPECT_EQ(h.clientId, 77u);
  EXPECT_EQ(h.timeout, 10000);
  EXPECT_TRUE(h.firstPacket && h.lastPacket && !h.isStream);
  Bytes written(ze::kPacketHeaderSize);
  ze::WritePacketHeader(h, written.data());
  ze::ScrambleMessage(table, written.data(), written.size());
  EXPECT_EQ(written, kLoginCheckSeed1);
}

TEST_F(GoldenWire, HeadersOfATwoPacketMessage) {
  const size_t before = transport_->sent.size();
  Bytes request(24553, 0);
  request.back() = 0xA5;
  transport_->onSend = nullptr;
  engine_->SetReplyWait(1);  // no reply comes: only the packets sent count here
  engine_->Request(0x801, request.data(), static_cast<uint32_t>(request.size()), false, nullptr, 0,
                   false);
  ASSERT_EQ(transport_->sent.size(), before + 2);
  const Bytes& first = transport_->sent[before];
  ASSERT_EQ(first.size(), 24576u);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 24), kFirstOfTwoHeader);
  EXPECT_EQ(transport_->sent[before + 1], kSecondOfTwo);

  // The stream's framing reads the packet length at offset 4: the two arrive as two messages.
  ze::TzeStreamFramer framer(24576);
  const Bytes stream = Join({kFirstOfTwoHeader, Zeros(24552), kSecondOfTwo});
  size_t fed = 0;
  std::vector<size_t> sizes;
  Bytes last;
  while (fed < stream.size()) {
    uint8_t* space = framer.FreeSpace();
    const size_t n = std::min(framer.FreeSize(), stream.size() - fed);
    std::copy(stream.begin() + fed, stream.begin() + fed + n, space);
    framer.Commit(n);
    fed += n;
    std::span<uint8_t> message;
    while (framer.Next(message) == ze::TzeStreamFramer::Item::kMessage) {
      sizes.push_back(message.size());
      last.assign(message.begin(), message.end());
    }
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{24576, 25}));
  EXPECT_EQ(last, kSecondOfTwo);
  const ze::TzePacketHeader h1 = ze::ReadPacketHeader(kFirstOfTwoHeader.data());
  const ze::TzePacketHeader h2 = ze::ReadPacketHeader(kSecondOfTwo.data());
  EXPECT_EQ(h1.totalLength, 24553u);
  EXPECT_EQ(h2.totalLength, 24553u);
  EXPECT_TRUE(h1.firstPacket && !h1.lastPacket);
  EXPECT_TRUE(!h2.firstPacket && h2.lastPacket);
}

TEST_F(GoldenWire, KeepAlive) {
  // Written by the sweep to a peer whose timer has run out (a connection never heard from).
  transport_->AddPeer();
  transport_->Sweep();
  EXPECT_EQ(transport_->keepAlive, kKeepAlive);
  // Read off a stream as a keep-alive, never as a message.
  ze::TzeStreamFramer framer(24576);
  std::copy(kKeepAlive.begin(), kKeepAlive.end(), framer.FreeSpace());
  framer.Commit(kKeepAlive.size());
  std::span<uint8_t> message;
  EXPECT_EQ(framer.Next(message), ze::TzeStreamFramer::Item::kKeepAlive);
  EXPECT_EQ(framer.Fill(), 0u);
}

TEST(GoldenWireDiscovery, QuestionAndAnswer) {
  EXPECT_EQ(ze::MakeFindServers(), kFindServers);
  EXPECT_TRUE(ze::IsFindServers(kFindServers.data(), kFindServers.size()));
  EXPECT_EQ(ze::MakeServerAnswer("ZESERVER", "127.0.0.5"), kServerAnswer);
  std::string name, address;
  ASSERT_TRUE(ze::ParseServerAnswer(kServerAnswer.data(), kServerAnswer.size(), name, address));
  EXPECT_EQ(name, "ZESERVER");
  EXPECT_EQ(address, "127.0.0.5");
}

TEST(GoldenWireBatch, ThreeSubRepliesReadAndWritten) {
  // Written by the server.
  const Bytes abc = Hex("61 62 63"), xy = Hex("78 79");
  const BatchItem items[] = {{0x801, 0, false, abc}, {0x802, 0x2201, false, {}},
                             {0x803, 0, true, xy}};
  EXPECT_EQ(BuildBatch(items), kBatchData);
  const std::vector<OutgoingPacket> packets =
      CutIntoPackets(ze::MsgBatch, 77, 0, false, kBatchData, 24576);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].bytes, Join({kBatchHeader, kBatchData}));

  // Read by the client's reply queue: three replies in order.
  ze::TzeDataMessageQueue queue;
  queue.Append(ze::MsgBatch, 1, false, 41, 41, kBatchData.data(), 0);
  struct Expected {
    uint32_t msgId;
    uint16_t errorCode;
    bool isStream;
    std::string data;
  } const expected[] = {{0x801, 0, false, "abc"}, {0x802, 0x2201, false, ""},
                        {0x803, 0, true, "xy"}};
  for (const Expected& e : expected) {
    const ze::TzeQueuedMessage* m = queue.Peek();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->msgId, e.msgId);
    EXPECT_EQ(m->errorCode, e.errorCode);
    EXPECT_EQ(m->isStream, e.isStream);
    ASSERT_EQ(m->totalLength, e.data.size());
    const uint8_t* bytes = m->stream ? m->stream->Memory() : m->block;
    if (!e.data.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), e.data.size()), e.data);
    }
    queue.RemoveHead();
  }
  EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace
}  // namespace zesrv
