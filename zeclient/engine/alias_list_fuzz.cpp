// Reads outside bytes as the server's alias list: whatever the reply holds, the rows come out as
// database descriptions within their record, a name is resolved or refused, and the walk ends.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "zeclient/engine/base_table.h"
#include "zeclient/engine/client_session.h"
#include "zeclient/engine/session_testing.h"

namespace {

struct Fixture {
  ze::testing::FakeCommsEngine engine;
  std::unique_ptr<ze::TzeClientSession> session;
  std::vector<uint8_t> reply;

  Fixture() {
    engine.connected = true;
    engine.answer = [this](const ze::testing::FakeCommsEngine::Sent&, std::vector<uint8_t>& out) {
      out = reply;
      return ze::kResultOk;
    };
    session = std::make_unique<ze::TzeClientSession>(nullptr, &engine, nullptr, nullptr, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* boxes = new forms::TScopedHeadlessMessageBoxes;
  static auto* fixture = new Fixture;
  (void)boxes;
  fixture->reply.assign(data, data + size);
  fixture->engine.sent.clear();
  std::vector<uint8_t> desc(ze::kDbDescSize);
  fixture->session->GetDatabaseDesc("GERAIS", desc);
  ze::TttBaseTable* list = nullptr;
  if (fixture->session->OpenDatabaseList(list) == ze::kResultOk) {
    while (list->GetNextRecord(ze::kNoLock, desc.data(), nullptr) == ze::kResultOk) {
    }
    delete list;
  }
  return 0;
}
