// Evaluates outside bytes as a client filter's expression tree over records with fields of every
// kind: whatever the tree says, evaluation must stay inside the tree and the records and end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/forms/headless_message_boxes.h"
#include "zeclient/base/le_bytes.h"
#include "zeclient/engine/memory_cursor_testing.h"

namespace {

struct Fixture {
  ze::TzeDataDictionary dictionary;
  std::unique_ptr<ze::testing::TMemoryCursor> cursor;

  Fixture() {
    const int32_t types[][2] = {{0, 0},  {1, 0},  {3, 0},  {6, 0},   {7, 0},  {8, 0},
                                {10, 0}, {12, 0}, {13, 0}, {14, 0},  {15, 0}, {16, 0},
                                {17, 0}, {45, 6}, {46, 5}, {48, 5},  {50, 4}, {19, 0}};
    int n = 0;
    for (const auto& t : types) {
      dictionary.AddField("F" + std::to_string(n++), "", t[0], t[1], 0, false);
    }
    cursor = std::make_unique<ze::testing::TMemoryCursor>(dictionary);
    auto blank = cursor->NewRecord();
    cursor->Add(blank);
    auto full = cursor->NewRecord();
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(0xA5 ^ i);
    cursor->Add(full);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static forms::TScopedHeadlessMessageBoxes* boxes = new forms::TScopedHeadlessMessageBoxes;
  static Fixture* fixture = new Fixture;
  std::vector<uint8_t> tree(data, data + size);
  // A tree names its own size; let it claim what it has, so the nodes get looked at.
  if (tree.size() >= 4) ze::StoreU16(tree.data() + 2, static_cast<uint16_t>(tree.size()));
  ze::TttFilterListItem* filter = nullptr;
  fixture->cursor->AddFilter(0, 0, false, tree, nullptr, filter);
  fixture->cursor->ActivateFilter(filter);
  for (const auto& record : fixture->cursor->Records()) {
    fixture->cursor->RecordPassesFilters(record.data());
  }
  fixture->cursor->DropFilter(filter);
  boxes->Clear();
  return 0;
}
