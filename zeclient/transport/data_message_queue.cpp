/*
 * Assembles packets into whole messages under one lock. Append builds a node from a first packet
 * and either queues it as ready or keeps it in the partial list; AddData finds a partial node by
 * message and connection id and moves it to ready once all its bytes have come. While a message is
 * partial, its connection's message count and held bytes are kept in unfinished_, and going past a
 * limit drops all of that connection's partial messages. Peek hands out the head, expanding a
 * batch first, and marks it taken; RemoveHead frees it. A freed message leaves one block and one
 * node to be reused.
 */
#include "zeclient/transport/data_message_queue.h"

#include <algorithm>
#include <new>
#include <string>

#include "zeclient/transport/packet.h"

namespace ze {
namespace {

// The largest block kept for the next message.
constexpr size_t kSpareCapacity = 1024 * 1024;

// Lives for the whole process: a queue may give a notice on any thread until exit.
win::TNoticeHook& Hook() {
  static auto* hook = new win::TNoticeHook;
  return *hook;
}

}  // namespace

win::NoticeHandler SetMessageQueueNoticeHandler(win::NoticeHandler handler) {
  return Hook().Set(std::move(handler));
}

void TzeDataMessageQueue::Node::Store(const uint8_t* data, uint32_t count) {
  // An empty packet changes nothing, so a header-only message may pass a null data pointer.
  if (count == 0) return;
  if (stream)
    stream->WriteBuffer(data, count);
  else
    block.insert(block.end(), data, data + count);
  received += count;
}

const uint8_t* TzeDataMessageQueue::Node::Bytes() const {
  if (stream) return stream->Memory();
  return block.data();
}

void TzeDataMessageQueue::Node::Publish() {
  // At most one pointer is set, and neither for an empty message, so a zero-length message shows
  // two nulls.
  view.stream = view.totalLength > 0 && stream ? stream.get() : nullptr;
  view.block = view.totalLength > 0 && !stream ? block.data() : nullptr;
}

TzeDataMessageQueue::~TzeDataMessageQueue() = default;

std::unique_ptr<TzeDataMessageQueue::Node> TzeDataMessageQueue::MakeNode(uint32_t msgId,
                                                                         uint32_t connectionId,
                                                                         bool isStream,
                                                                         uint16_t errorCode,
                                                                         uint32_t totalLength) {
  // Reuses the node that Free emptied, else allocates a new one.
  std::unique_ptr<Node> node = spareNode_ ? std::move(spareNode_) : std::make_unique<Node>();
  node->view.msgId = msgId;
  node->view.connectionId = connectionId;
  node->view.errorCode = errorCode;
  node->view.isStream = isStream;
  node->view.totalLength = totalLength;
  if (totalLength > 0) {
    if (isStream) {
      node->stream = std::make_unique<rtl::TMemoryStream>();
    } else {
      // Blocks grow with the data that really arrives; the total in a header is only a promise,
      // so a huge one costs no more than one packet until its bytes come.
      node->block = std::move(spare_);
      // A moved-from vector is valid but unspecified, so it is reset to a plain empty one.
      spare_ = std::vector<uint8_t>();
      // clear keeps the reused capacity, and reserve then grows it only when the first chunk needs
      // more.
      node->block.clear();
      node->block.reserve(std::min<size_t>(totalLength, largestPacket_));
      // held starts at the reserved room, not at the bytes received. For example, a total of
      // 0xFFFFFFFF with a 40-byte largest packet holds 40.
      node->held = std::min<size_t>(totalLength, largestPacket_);
    }
  }
  return node;
}

void TzeDataMessageQueue::Account(Node& node) {
  // held never shrinks: it rises to received once the data passes the reserved room, and only the
  // growth is added. For example, with held 40 and received 60, 20 more bytes are counted and held
  // becomes 60.
  const uint64_t now = std::max<uint64_t>(node.held, node.received);
  unfinished_[node.view.connectionId].bytes += now - node.held;
  node.held = now;
}

void TzeDataMessageQueue::Unaccount(const Node& node) {
  const auto it = unfinished_.find(node.view.connectionId);
  if (it == unfinished_.end()) return;
  // Both subtractions are clamped so they cannot wrap below zero. The entry goes once no
  // unfinished message is left.
  it->second.messages -= std::min<size_t>(it->second.messages, 1);
  it->second.bytes -= std::min(it->second.bytes, node.held);
  if (it->second.messages == 0) unfinished_.erase(it);
}

bool TzeDataMessageQueue::WithinLimits(uint32_t connectionId) {
  const auto it = unfinished_.find(connectionId);
  if (it == unfinished_.end()) return true;
  // The usage is copied before DropConnection erases the entry, so the notice can still quote the
  // counts.
  const Usage usage = it->second;
  // Both limits are inclusive: with a limit of 3 messages, the fourth unfinished message is the
  // one that fails.
  if (usage.messages <= limits_.messages && usage.bytes <= limits_.bytes) return true;
  DropConnection(connectionId);
  Hook().Show("Connection " + std::to_string(connectionId) + " left " +
              std::to_string(usage.messages) + " messages unfinished, holding " +
              std::to_string(usage.bytes) + " bytes (at most " +
              std::to_string(limits_.messages) + " and " + std::to_string(limits_.bytes) +
              "): it is hung up");
  return false;
}

void TzeDataMessageQueue::DropConnection(uint32_t connectionId) {
  TzePadLockGuard guard(lock_);
  // Only partial messages of this connection go; its messages already in ready_ stay.
  for (auto it = partial_.begin(); it != partial_.end();) {
    if ((*it)->view.connectionId == connectionId) {
      Free(std::move(*it));
      it = partial_.erase(it);
    } else {
      ++it;
    }
  }
  // Erasing the usage entry lets the connection start again from zero.
  unfinished_.erase(connectionId);
}

void TzeDataMessageQueue::Free(std::unique_ptr<Node> node) {
  if (!node) return;
  // Keeps the larger of the two blocks, but none above kSpareCapacity, so one huge message does
  // not hold on to its memory.
  if (node->block.capacity() > spare_.capacity() && node->block.capacity() <= kSpareCapacity)
    spare_ = std::move(node->block);
  // Only one empty node is kept. Any other freed node is destroyed when the parameter goes out of
  // scope.
  if (spareNode_) return;
  *node = Node{};
  spareNode_ = std::move(node);
}

bool TzeDataMessageQueue::Append(uint32_t msgId, uint32_t connectionId, bool isStream,
                                 uint32_t packetDataLength, uint32_t totalLength,
                                 const uint8_t* packetData, uint16_t errorCode) {
  TzePadLockGuard guard(lock_);
  std::unique_ptr<Node> node;
  try {
    node = MakeNode(msgId, connectionId, isStream, errorCode, totalLength);
    node->Store(packetData, std::min(packetDataLength, totalLength));
  } catch (const std::bad_alloc&) {
    // The partly built node, if there is one, is destroyed on return, and true keeps the
    // connection up.
    return true;  // no room for the message: the packet is dropped
  }
  // A message that arrives whole, including a header-only one with total 0, never enters the
  // partial list or the usage counts.
  if (node->received == node->view.totalLength) {
    node->Publish();
    ready_.push_back(std::move(node));
    NoteReady();
    return true;
  }
  // The message is counted with its reserved room first; Account then adds whatever was received
  // beyond that room.
  Usage& usage = unfinished_[connectionId];
  ++usage.messages;
  usage.bytes += node->held;
  Account(*node);
  // Newest first, so the search in AddData meets recent messages first.
  partial_.push_front(std::move(node));
  return WithinLimits(connectionId);
}

bool TzeDataMessageQueue::AddData(uint32_t msgId, uint32_t connectionId,
                                  uint32_t packetDataLength, const uint8_t* packetData) {
  TzePadLockGuard guard(lock_);
  auto it = std::find_if(partial_.begin(), partial_.end(), [&](const std::unique_ptr<Node>& n) {
    return n->view.msgId == msgId && n->view.connectionId == connectionId;
  });
  // A packet for an unknown or dropped message is ignored, and true keeps the connection up.
  if (it == partial_.end()) return true;
  Node& node = **it;
  try {
    // Capped at what is still missing. For example, with total 16 and 10 received, a 30-byte
    // packet stores 6 bytes.
    node.Store(packetData, std::min(packetDataLength, node.view.totalLength - node.received));
  } catch (const std::bad_alloc&) {
    // No room for the rest: the message can never complete.
    Unaccount(node);
    Free(std::move(*it));
    partial_.erase(it);
    return true;
  }
  if (node.received >= node.view.totalLength) {
    // Released while the node is still reachable through it; the list entry is erased after the
    // move, when it holds only null.
    Unaccount(node);
    node.Publish();
    ready_.push_back(std::move(*it));
    NoteReady();
    partial_.erase(it);
    return true;
  }
  Account(node);
  return WithinLimits(connectionId);
}

// Reads the count without the lock, pairing with the release store in NoteReady.
bool TzeDataMessageQueue::IsEmpty() { return readyCount_.load(std::memory_order_acquire) == 0; }

void TzeDataMessageQueue::NoteReady() {
  readyCount_.store(ready_.size(), std::memory_order_release);
}

int TzeDataMessageQueue::Count() {
  TzePadLockGuard guard(lock_);
  return static_cast<int>(ready_.size());
}

int TzeDataMessageQueue::PartialCount() {
  TzePadLockGuard guard(lock_);
  return static_cast<int>(partial_.size());
}

const TzeQueuedMessage* TzeDataMessageQueue::Peek() {
  TzePadLockGuard guard(lock_);
  // A taken head stays in place until RemoveHead, so a second Peek gets nullptr instead of the
  // same message twice.
  if (ready_.empty() || ready_.front()->taken) return nullptr;
  // A batch hands out its first sub-reply as it is, whatever that one's id; only a batch that
  // held nothing lets the message behind it (perhaps another batch) come to the head, so an empty
  // batch never hides what follows it.
  while (!ready_.empty() && ready_.front()->view.msgId == MsgBatch) {
    if (ExpandBatchAtHead() > 0) break;
  }
  // Expansion may have changed ready_'s size, so the published count is refreshed.
  NoteReady();
  if (ready_.empty()) return nullptr;
  Node& head = *ready_.front();
  head.taken = true;
  return &head.view;
}

void TzeDataMessageQueue::RemoveHead() {
  TzePadLockGuard guard(lock_);
  if (ready_.empty()) return;
  // Removes the head whether or not Peek handed it out.
  std::unique_ptr<Node> head = std::move(ready_.front());
  ready_.pop_front();
  NoteReady();
  Free(std::move(head));
}

size_t TzeDataMessageQueue::ExpandBatchAtHead() {
  // The batch is taken off first so its sub-replies can be pushed to the front in its place.
  std::unique_ptr<Node> batch = std::move(ready_.front());
  ready_.pop_front();

  // Bytes reads from the block or the stream, whichever holds the batch.
  const uint8_t* data = batch->Bytes();
  const uint32_t total = batch->view.totalLength;
  std::vector<std::unique_ptr<Node>> subs;
  uint32_t offset = 0;
  while (offset < total) {
    // A header that does not fit, a length below the header or one running past the batch cannot
    // be walked safely: what lies behind it is dropped.
    if (total - offset < kBatchSubHeaderSize) break;
    const TzeBatchSubHeader sub = ReadBatchSubHeader(data + offset);
    if (sub.length < kBatchSubHeaderSize || sub.length > total - offset) break;
    const uint32_t dataLength = sub.length - static_cast<uint32_t>(kBatchSubHeaderSize);
    std::unique_ptr<Node> node;
    try {
      // Every sub-reply takes the batch's connection id and gets its own node and copy of its
      // bytes.
      node = MakeNode(sub.msgId, batch->view.connectionId, sub.isStream, sub.errorCode, dataLength);
      node->Store(data + offset + kBatchSubHeaderSize, dataLength);
    } catch (const std::bad_alloc&) {
      // The sub-replies already made are still put in place.
      break;
    }
    node->Publish();
    subs.push_back(std::move(node));
    offset += sub.length;
    // A failed first sub-reply stands for the whole batch.
    if (subs.size() == 1 && sub.errorCode != 0) break;
  }
  // The batch is released directly, not through Free, so its block is not kept as the spare.
  batch.reset();
  // Pushed in reverse so the first sub-reply ends up at the head, ahead of whatever followed the
  // batch.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) ready_.push_front(std::move(*it));
  return subs.size();
}

}  // namespace ze
