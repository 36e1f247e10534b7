/*
 * Exercises the reply queue through its public calls: whole and multi-packet messages, order of
 * completion across connections, oversized packets, batch expansion and where it stops, and
 * per-connection limits with their notices. Small helpers build counting payloads, read a
 * handed-out view as text from its stream or block, and take the head by Peek followed by
 * RemoveHead. Batch writes sub-headers through WriteBatchSubHeader, and QueueNotices captures
 * notice lines for one test and puts back the earlier handler when it is destroyed.
 */
#include "zeclient/transport/data_message_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "zeclient/base/le_bytes.h"
#include "zeclient/transport/packet.h"

namespace ze {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  // Each byte follows its neighbour, so a chunk stored at the wrong place changes the text.
  std::iota(v.begin(), v.end(), start);
  return v;
}

std::string Text(const TzeQueuedMessage& m) {
  const uint8_t* p = m.stream ? m.stream->Memory() : m.block;
  // A view with no pointer, as a zero-length message has, reads as empty text.
  return p ? std::string(reinterpret_cast<const char*>(p), m.totalLength) : std::string();
}

void AppendWhole(TzeDataMessageQueue& q, uint32_t id, uint32_t conn, const std::string& data,
                 uint16_t error = 0, bool stream = false) {
  // The packet length equals the total, so one Append completes the message.
  q.Append(id, conn, stream, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size()),
           reinterpret_cast<const uint8_t*>(data.data()), error);
}

// Takes the head, checks its id and returns its text.
std::string TakeHead(TzeDataMessageQueue& q, uint32_t expectedId) {
  const TzeQueuedMessage* m = q.Peek();
  // A missing head returns a marker no payload here equals, so the caller's comparison fails.
  if (!m) return "<none>";
  EXPECT_EQ(m->msgId, expectedId);
  std::string text = Text(*m);
  q.RemoveHead();
  return text;
}

TEST(DataMessageQueue, EmptyQueueAndHeaderOnlyMessage) {
  TzeDataMessageQueue q;
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Peek(), nullptr);
  q.RemoveHead();  // nothing to do

  // Total 0 with null data completes at once and carries no data.
  q.Append(0x801, 7, false, 0, 0, nullptr, 0);
  ASSERT_FALSE(q.IsEmpty());
  const TzeQueuedMessage* m = q.Peek();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->totalLength, 0u);
  EXPECT_EQ(m->block, nullptr);
  EXPECT_EQ(m->stream, nullptr);
  EXPECT_EQ(q.Peek(), nullptr) << "a handed-out head is not handed out twice";
  q.RemoveHead();
  EXPECT_TRUE(q.IsEmpty());
}

TEST(DataMessageQueue, CompletesInOrderOfCompletionAndKeepsConnectionsApart) {
  TzeDataMessageQueue q;
  const std::vector<uint8_t> big = Bytes(30);
  // A three-packet message on connection 1, the same id partial on connection 2, and a one-packet
  // message in between.
  q.Append(0x901, 1, false, 10, 30, big.data(), 0);
  q.Append(0x901, 2, true, 10, 30, big.data(), 0);
  AppendWhole(q, 0x902, 1, "small");
  q.AddData(0x901, 1, 10, big.data() + 10);
  // Only the small message is complete. The two 0x901 messages stay apart because the connection
  // id is part of the match.
  EXPECT_EQ(q.Count(), 1);
  EXPECT_EQ(TakeHead(q, 0x902), "small");
  q.AddData(0x901, 2, 10, big.data() + 10);
  q.AddData(0x901, 2, 10, big.data() + 20);  // connection 2 completes first
  q.AddData(0x901, 1, 10, big.data() + 20);
  q.AddData(0x999, 1, 10, big.data());  // no such partial message: dropped

  // Connection 2's message, completed first, is the head even though connection 1 began earlier.
  const TzeQueuedMessage* first = q.Peek();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->connectionId, 2u);
  ASSERT_NE(first->stream, nullptr);
  EXPECT_EQ(Text(*first), std::string(big.begin(), big.end()));
  q.RemoveHead();
  const TzeQueuedMessage* second = q.Peek();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->connectionId, 1u);
  ASSERT_NE(second->block, nullptr);
  EXPECT_EQ(Text(*second), std::string(big.begin(), big.end()));
  q.RemoveHead();
  EXPECT_TRUE(q.IsEmpty());
  // Both messages left the partial list once complete.
  EXPECT_EQ(q.PartialCount(), 0);
}

TEST(DataMessageQueue, OversizedPacketsStoreOnlyWhatIsMissing) {
  TzeDataMessageQueue q;
  const std::vector<uint8_t> data = Bytes(40);
  // A first packet claiming more data than the whole message completes it with the total's worth.
  q.Append(0x801, 1, false, 40, 16, data.data(), 0);
  // 40 bytes sent against a total of 16 keep bytes 0 to 15.
  EXPECT_EQ(TakeHead(q, 0x801), std::string(data.begin(), data.begin() + 16));
  // A later packet carrying more than the message still lacks.
  q.Append(0x802, 1, true, 10, 16, data.data(), 0);
  // 10 bytes are held and 6 are missing, so only bytes 10 to 15 of this packet are kept.
  q.AddData(0x802, 1, 30, data.data() + 10);
  EXPECT_EQ(TakeHead(q, 0x802), std::string(data.begin(), data.begin() + 16));
}

// Builds batch data from (id, error, payload) sub-replies.
struct Sub {
  uint32_t id;
  uint16_t error;
  std::string data;
};
std::string Batch(const std::vector<Sub>& subs) {
  std::string out;
  for (const Sub& s : subs) {
    uint8_t h[kBatchSubHeaderSize];
    WriteBatchSubHeader(
        {s.id, static_cast<uint32_t>(kBatchSubHeaderSize + s.data.size()), s.error, false}, h);
    out.append(reinterpret_cast<const char*>(h), sizeof h);
    out += s.data;
  }
  return out;
}

TEST(DataMessageQueue, BatchExpandsAtTheHeadInOrder) {
  TzeDataMessageQueue q;
  // The second sub-reply has an error and no data, but it is not first, so the walk continues past
  // it.
  AppendWhole(q, MsgBatch, 3, Batch({{0x801, 0, "one"}, {0x802, 0x2202, ""}, {0x803, 0, "three"}}));
  AppendWhole(q, 0x900, 3, "later");
  const TzeQueuedMessage* m = q.Peek();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->connectionId, 3u);
  // Sub-replies take the batch's connection id.
  EXPECT_EQ(Text(*m), "one");
  q.RemoveHead();
  const TzeQueuedMessage* second = q.Peek();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->msgId, 0x802u);
  EXPECT_EQ(second->errorCode, 0x2202);
  EXPECT_EQ(second->totalLength, 0u);
  q.RemoveHead();
  EXPECT_EQ(TakeHead(q, 0x803), "three");
  EXPECT_EQ(TakeHead(q, 0x900), "later");
  EXPECT_TRUE(q.IsEmpty());
}

TEST(DataMessageQueue, EmptyBatchesLetTheNextBatchOpenButABatchedBatchStaysWhole) {
  TzeDataMessageQueue q;
  // The two empty batches expand to nothing, so Peek's loop moves on and opens the third.
  AppendWhole(q, MsgBatch, 1, Batch({}));
  AppendWhole(q, MsgBatch, 1, Batch({}));
  AppendWhole(q, MsgBatch, 1, Batch({{0x801, 0, "one"}}));
  EXPECT_EQ(TakeHead(q, 0x801), "one");
  // A sub-reply that is itself a batch is handed out as it arrived, not opened.
  const std::string inner = Batch({{0x101, 0, "in"}});
  AppendWhole(q, MsgBatch, 1, Batch({{MsgBatch, 0, inner}}));
  EXPECT_EQ(TakeHead(q, MsgBatch), inner);
  EXPECT_TRUE(q.IsEmpty());
}

TEST(DataMessageQueue, BatchWithFailedFirstOrMalformedRecordsStopsEarly) {
  {
    TzeDataMessageQueue q;
    // A failed first sub-reply ends the walk, so 0x802 is never queued.
    AppendWhole(q, MsgBatch, 1, Batch({{0x801, 0x2206, "x"}, {0x802, 0, "y"}}));
    const TzeQueuedMessage* m = q.Peek();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->errorCode, 0x2206);
    q.RemoveHead();
    EXPECT_TRUE(q.IsEmpty());
  }
  struct Case {
    const char* what;
    std::string batch;
    int expectedSubs;
  };
  std::string lengthTooSmall = Batch({{0x801, 0, "ok"}, {0x802, 0, "zz"}});
  // Offset 14 is the second sub-header (a 12-byte header plus "ok"); its length field lies 4 bytes
  // in, and 11 is below the header size.
  StoreU32(reinterpret_cast<uint8_t*>(lengthTooSmall.data()) + 14 + 4, 11);
  std::string runsPast = Batch({{0x801, 0, "ok"}, {0x802, 0, "zz"}});
  // A length of 1000 runs past the batch's end, so the second sub-reply is dropped.
  StoreU32(reinterpret_cast<uint8_t*>(runsPast.data()) + 14 + 4, 1000);
  // The seven trailing bytes are fewer than a header, so the walk stops after the first sub-reply.
  std::string headerCut = Batch({{0x801, 0, "ok"}}) + std::string(7, '\0');
  const Case cases[] = {
      {"length below 12", lengthTooSmall, 1},
      {"length past the end", runsPast, 1},
      {"header cut short", headerCut, 1},
      {"nothing usable", std::string(5, '\x01'), 0},
  };
  for (const Case& c : cases) {
    TzeDataMessageQueue q;
    AppendWhole(q, MsgBatch, 1, c.batch);
    int subs = 0;
    // Each head is removed before the next Peek, so nullptr here means the queue is empty.
    while (const TzeQueuedMessage* m = q.Peek()) {
      EXPECT_EQ(m->msgId, 0x801u) << c.what;
      ++subs;
      q.RemoveHead();
    }
    EXPECT_EQ(subs, c.expectedSubs) << c.what;
    EXPECT_TRUE(q.IsEmpty()) << c.what;
  }
}

// Collects the queue's notices for one test.
class QueueNotices {
 public:
  QueueNotices() {
    // The handler captures this, so the destructor must put the previous handler back before the
    // lines vector goes.
    previous_ = SetMessageQueueNoticeHandler([this](const std::string& line) {
      lines.push_back(line);
    });
  }
  ~QueueNotices() { SetMessageQueueNoticeHandler(previous_); }
  std::vector<std::string> lines;

 private:
  win::NoticeHandler previous_;
};

// A first packet of one byte that promises more.
bool Begin(TzeDataMessageQueue& q, uint32_t id, uint32_t conn, uint32_t total) {
  const uint8_t byte = 0x5A;
  // One byte against a larger total leaves the message partial. With the default largest packet, a
  // 10-byte total holds 10 bytes.
  return q.Append(id, conn, false, 1, total, &byte, 0);
}

TEST(DataMessageQueue, AConnectionThatLeavesTooManyMessagesUnfinishedIsGivenUp) {
  QueueNotices notices;
  // At most 3 unfinished messages per connection; the byte limit is not reached in this test.
  TzeDataMessageQueue q(TzeUnfinishedLimits{3, uint64_t{1} << 30});
  // Connection 2 is counted on its own, so its message does not use up connection 1's limit.
  ASSERT_TRUE(Begin(q, 0x100, 2, 10));
  for (uint32_t id = 1; id <= 3; ++id) EXPECT_TRUE(Begin(q, id, 1, 10)) << id;
  EXPECT_TRUE(notices.lines.empty());
  // Whole messages and messages that complete do not count.
  AppendWhole(q, 0x200, 1, "whole");
  const std::vector<uint8_t> rest = Bytes(9);
  // Message 3 receives its other 9 bytes and completes, so connection 1 falls to 2 unfinished
  // messages.
  EXPECT_TRUE(q.AddData(3, 1, 9, rest.data()));
  // Back to 3 unfinished on connection 1, still within the limit.
  EXPECT_TRUE(Begin(q, 4, 1, 10));
  EXPECT_EQ(q.PartialCount(), 4);

  // A fourth unfinished message passes the limit of 3.
  EXPECT_FALSE(Begin(q, 5, 1, 10));
  // Every unfinished message of connection 1 is gone; connection 2 and the ready ones stay.
  EXPECT_EQ(q.PartialCount(), 1);
  // The two ready messages are "whole" and message 3.
  EXPECT_EQ(q.Count(), 2);
  ASSERT_EQ(notices.lines.size(), 1u);
  // The notice quotes 4, the count that broke the limit, read before the entry was erased.
  EXPECT_NE(notices.lines[0].find("Connection 1 left 4 messages unfinished"), std::string::npos)
      << notices.lines[0];
  // Message 1 was dropped, so its data is ignored and the connection is not given up.
  EXPECT_TRUE(q.AddData(1, 1, 9, rest.data()));  // its message is no longer there
  EXPECT_EQ(q.Count(), 2);
  EXPECT_TRUE(q.AddData(0x100, 2, 9, rest.data()));
  // Connection 2's message completes untouched by connection 1's drop.
  EXPECT_EQ(q.Count(), 3);
}

TEST(DataMessageQueue, UnfinishedBytesAreBoundedAndAFirstPacketReservesNoMoreThanAPacket) {
  QueueNotices notices;
  TzeDataMessageQueue q(TzeUnfinishedLimits{16, 100});
  q.SetLargestPacket(40);
  // Promising 4 GB costs one packet's room: 40 bytes, then 80, then 120 past the limit.
  EXPECT_TRUE(Begin(q, 1, 1, 0xFFFFFFFFu));
  EXPECT_TRUE(Begin(q, 2, 1, 0xFFFFFFFFu));
  EXPECT_FALSE(Begin(q, 3, 1, 0xFFFFFFFFu));
  // The two earlier partial messages go too, since all of connection 1's go.
  EXPECT_EQ(q.PartialCount(), 0);
  EXPECT_EQ(notices.lines.size(), 1u);

  // A message counts what it has received once that passes its room; one that completes
  // frees its count.
  const std::vector<uint8_t> data = Bytes(90);
  // A block message holds min(90, 40) = 40. After 30 bytes it still holds 40, after 60 it holds
  // 60, and the last packet completes it and releases the count.
  EXPECT_TRUE(q.Append(4, 1, false, 30, 90, data.data(), 0));
  EXPECT_TRUE(q.AddData(4, 1, 30, data.data() + 30));
  EXPECT_TRUE(q.AddData(4, 1, 30, data.data() + 60));
  EXPECT_EQ(TakeHead(q, 4), std::string(data.begin(), data.end()));
  // A stream message reserves nothing, so it holds what it received: 30, then 90, then 150, which
  // passes the limit of 100.
  EXPECT_TRUE(q.Append(5, 1, true, 30, 200, data.data(), 0));
  EXPECT_TRUE(q.AddData(5, 1, 60, data.data()));
  EXPECT_FALSE(q.AddData(5, 1, 60, data.data()));  // 150 bytes held
  EXPECT_EQ(q.PartialCount(), 0);
  EXPECT_EQ(notices.lines.size(), 2u);
}

TEST(DataMessageQueue, AConnectionThatIsGoneTakesItsUnfinishedMessagesWithIt) {
  TzeDataMessageQueue q(TzeUnfinishedLimits{2, 1000});
  q.SetLargestPacket(100);
  ASSERT_TRUE(Begin(q, 1, 1, 50));
  ASSERT_TRUE(Begin(q, 2, 1, 50));
  ASSERT_TRUE(Begin(q, 1, 2, 50));
  // Removes connection 1's two partial messages and its usage entry; connection 2's message stays.
  q.DropConnection(1);
  EXPECT_EQ(q.PartialCount(), 1);
  // Its count went with it: the connection may start afresh.
  EXPECT_TRUE(Begin(q, 3, 1, 50));
  EXPECT_TRUE(Begin(q, 4, 1, 50));
  q.DropConnection(7);  // none there
  // Connection 2's message plus the two new ones on connection 1.
  EXPECT_EQ(q.PartialCount(), 3);
}

}  // namespace
}  // namespace ze
