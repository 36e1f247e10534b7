// Received bytes as they come off a stream: framed, taken by the comms engine's receive handler
// into the reply queue (batches expanded), and read as discovery answers. The engine lives on from
// input to input, as it does with a server that keeps sending.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zeclient/transport/client_comms_engine.h"
#include "zeclient/transport/discovery.h"
#include "zeclient/transport/scripted_transport_testing.h"
#include "zeclient/transport/stream_framer.h"

namespace {

ze::TzeClientCommsEngine& Engine() {
  static const bool quiet = [] {
    ze::SetMessageQueueNoticeHandler([](const std::string&) {});
    return true;
  }();
  (void)quiet;
  static auto engine = std::make_unique<ze::TzeClientCommsEngine>(
      "FUZZ", std::make_unique<ze::testing::ScriptedTransport>(false, 24576));
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name, address;
  ze::ParseServerAnswer(data, size, name, address);

  ze::TzeClientCommsEngine& engine = Engine();
  ze::TzeStreamFramer framer(24576);
  std::span<uint8_t> message;
  size_t offset = 0;
  bool broken = false;
  while (offset < size && !broken) {
    // Reads of varying size, steered by the data itself.
    const size_t chunk =
        std::min<size_t>({size - offset, framer.FreeSize(), 1 + data[offset] * 97u});
    std::memcpy(framer.FreeSpace(), data + offset, chunk);
    framer.Commit(chunk);
    offset += chunk;
    for (;;) {
      const auto item = framer.Next(message);
      if (item == ze::TzeStreamFramer::Item::kNone) break;
      if (item == ze::TzeStreamFramer::Item::kBroken) {
        broken = true;
        break;
      }
      if (item == ze::TzeStreamFramer::Item::kMessage)
        engine.HandleReceiveMsg(1, message.data(), message.size());
    }
  }
  ze::TzeDataMessageQueue& queue = engine.Queue();
  // Messages that never end are bounded: past the bound the connection is given up.
  if (queue.PartialCount() > static_cast<int>(ze::TzeUnfinishedLimits{}.messages)) __builtin_trap();
  while (const ze::TzeQueuedMessage* m = queue.Peek()) {
    if (m->totalLength > 0) {
      const uint8_t* bytes = m->stream ? m->stream->Memory() : m->block;
      volatile uint8_t sink = bytes[m->totalLength - 1];
      (void)sink;
    }
    queue.RemoveHead();
  }
  return 0;
}
