// The reply queue: arriving packets are put together into whole messages here, and the comms engine
// takes them out in the order they became complete. A batch reply (id 255) is cut into its
// sub-replies when it reaches the head.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "platform/kernel/notice_hook.h"
#include "platform/kernel/stream.h"
#include "zeclient/base/pad_lock.h"

namespace ze {

// How much one connection may leave unfinished: messages whose first packet has come and whose
// last has not. A server answers one request at a time, so an honest one has one such message
// (two while a reply follows a stale one); the bytes leave room for the largest reply there is,
// a whole BLOB of the largest size a server keeps.
struct TzeUnfinishedLimits {
  size_t messages = 16;
  uint64_t bytes = uint64_t{512} << 20;
};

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
  explicit TzeDataMessageQueue(TzeUnfinishedLimits limits = {}) : limits_(limits) {}
  ~TzeDataMessageQueue();
  TzeDataMessageQueue(const TzeDataMessageQueue&) = delete;
  TzeDataMessageQueue& operator=(const TzeDataMessageQueue&) = delete;

  // The largest packet the transport carries: a first packet reserves room for what its header
  // declares, but never for more than this (the rest comes as it arrives).
  void SetLargestPacket(size_t bytes) { largestPacket_ = bytes; }

  // The first packet of a message. A packet that carries more than the total keeps only the
  // total's worth, so the message still completes. False when the connection's unfinished
  // messages went past their limits: they are all dropped, a line says so, and the caller hangs
  // the connection up.
  bool Append(uint32_t msgId, uint32_t connectionId, bool isStream, uint32_t packetDataLength,
              uint32_t totalLength, const uint8_t* packetData, uint16_t errorCode);
  // A later packet of a message still arriving; dropped when no such message is partial. False
  // as for Append.
  bool AddData(uint32_t msgId, uint32_t connectionId, uint32_t packetDataLength,
               const uint8_t* packetData);
  // Frees the unfinished messages of a connection that is gone.
  void DropConnection(uint32_t connectionId);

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
    uint64_t held = 0;  // bytes counted against its connection while it is unfinished
    bool taken = false;
    std::unique_ptr<rtl::TMemoryStream> stream;
    std::vector<uint8_t> block;

    void Store(const uint8_t* data, uint32_t count);
    const uint8_t* Bytes() const;
    void Publish();
  };

  std::unique_ptr<Node> MakeNode(uint32_t msgId, uint32_t connectionId, bool isStream,
                                 uint16_t errorCode, uint32_t totalLength);
  // Frees a node, keeping its block for the next message (and the node itself, emptied, when
  // none is kept yet).
  void Free(std::unique_ptr<Node> node);
  // Replaces the batch at the head with its sub-replies; returns how many it put there.
  size_t ExpandBatchAtHead();
  // Counts what a partial node holds now against its connection.
  void Account(Node& node);
  // Whether the connection is within its limits; when not, its unfinished messages go.
  bool WithinLimits(uint32_t connectionId);
  void Unaccount(const Node& node);
  // Publishes how many complete messages wait, after every change of ready_. Caller holds the
  // lock.
  void NoteReady();

  TzeUnfinishedLimits limits_;
  size_t largestPacket_ = 64 * 1024;
  struct Usage {
    size_t messages = 0;
    uint64_t bytes = 0;
  };
  std::map<uint32_t, Usage> unfinished_;  // by connection

  TzePadLock lock_;
  std::deque<std::unique_ptr<Node>> ready_;
  // ready_'s size, read without the lock: a waiting request asks after every pass whether its
  // reply has come.
  std::atomic<size_t> readyCount_{0};
  std::list<std::unique_ptr<Node>> partial_;
  // The block of a freed message, kept for the next one: a reply a request waits for costs no
  // allocation of its own.
  std::vector<uint8_t> spare_;
  // An empty node for the next message: a reply costs no allocation of its own either.
  std::unique_ptr<Node> spareNode_;
};

// Where the queue says that it gave up on a connection: a line for the program's log. Until a
// program installs its own handler the lines go to the standard error stream. Returns the
// previous handler.
win::NoticeHandler SetMessageQueueNoticeHandler(win::NoticeHandler handler);

}  // namespace ze
