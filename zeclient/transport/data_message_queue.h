// The reply queue: arriving packets are put together into whole messages here, and the comms engine
// takes them out in the order they became complete. A batch reply (id 255) is cut into its
// sub-replies when it reaches the head.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "platform/kernel/stream.h"
#include "platform/kernel/sync.h"

namespace ze {

// What Peek hands out: a view of the head message, valid until RemoveHead.
struct TzeQueuedMessage {
  uint32_t msgId = 0;
  uint32_t connectionId = 0;
  uint16_t errorCode = 0;
  bool isStream = false;
  uint32_t totalLength = 0;
  // Exactly one of the two holds the data when totalLength > 0.
  rtl::TMemoryStream* stream = nullptr;
  const uint8_t* block = nullptr;
};

class TzeDataMessageQueue {
 public:
  TzeDataMessageQueue() = default;
  ~TzeDataMessageQueue();
  TzeDataMessageQueue(const TzeDataMessageQueue&) = delete;
  TzeDataMessageQueue& operator=(const TzeDataMessageQueue&) = delete;

  // The first packet of a message. A packet that carries more than the total keeps only the
  // total's worth, so the message still completes.
  void Append(uint32_t msgId, uint32_t connectionId, bool isStream, uint32_t packetDataLength,
              uint32_t totalLength, const uint8_t* packetData, uint16_t errorCode);
  // A later packet of a message still arriving; dropped when no such message is partial.
  void AddData(uint32_t msgId, uint32_t connectionId, uint32_t packetDataLength,
               const uint8_t* packetData);

  // True when no complete message is waiting.
  bool IsEmpty();
  // The head message (a batch at the head is expanded first), or nullptr when there is none or
  // the head is already handed out and not yet removed. So with a message waiting, nullptr always
  // means a head handed out earlier.
  const TzeQueuedMessage* Peek();
  // Frees the head message.
  void RemoveHead();

  // Complete messages waiting (a batch counts as one until it is expanded).
  int Count();
  // Messages whose first packet has come but not yet all their data.
  int PartialCount();

 private:
  struct Node {
    TzeQueuedMessage view;
    uint32_t received = 0;
    bool taken = false;
    std::unique_ptr<rtl::TMemoryStream> stream;
    std::vector<uint8_t> block;

    void Store(const uint8_t* data, uint32_t count);
    const uint8_t* Bytes() const;
    void Publish();
  };

  std::unique_ptr<Node> MakeNode(uint32_t msgId, uint32_t connectionId, bool isStream,
                                 uint16_t errorCode, uint32_t totalLength);
  // Frees a node, keeping its block for the next message.
  void Free(std::unique_ptr<Node> node);
  // Replaces the batch at the head with its sub-replies; returns how many it put there.
  size_t ExpandBatchAtHead();

  win::CriticalSection lock_;
  std::deque<std::unique_ptr<Node>> ready_;
  std::list<std::unique_ptr<Node>> partial_;
  // The block of a freed message, kept for the next one: a reply a request waits for costs no
  // allocation of its own.
  std::vector<uint8_t> spare_;
};

}  // namespace ze
