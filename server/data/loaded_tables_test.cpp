#include "server/data/loaded_tables.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/messages.h"
#include "server/data/cursor_testing.h"

namespace zesrv::data {
namespace {

using testing::AccountRecord;
using testing::CodeOf;
using testing::Image;
using testing::Le32;
using testing::U32At;

class LoadedTablesTest : public testing::CursorTest {
 protected:
  std::vector<uint8_t> BookmarkOfFirst(uint32_t cursor) {
    EXPECT_EQ(Simple(0x700, cursor).errorCode, 0);
    EXPECT_EQ(Fetch(0x801, cursor).errorCode, 0);
    return Call(0x703, Image(8, {{0, Le32(cursor)}, {4, Le32(32)}})).data;
  }
  uint16_t GoTo(uint32_t cursor, const std::vector<uint8_t>& bookmark) {
    std::vector<uint8_t> body = Image(8, {{0, Le32(cursor)}, {4, Le32(32)}});
    body.insert(body.end(), bookmark.begin(), bookmark.end());
    return Call(0x704, body).errorCode;
  }
  // The file's times set to a moment long past: its size and its contents stay.
  void SetTimes(const std::string& table, time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / (table + ".ZED")).c_str(), times, 0), 0);
  }
};

// A bookmark names the load of the table it was taken on: it still works after the cursors
// closed and a cursor opened again only when the table was not read again. A file whose times
// alone moved holds what the server left in it, and is used as it is; other bytes written over
// it in place, even with its times put back, are read afresh.
TEST_F(LoadedTablesTest, AnUnchangedTableIsUsedAgainAndAChangedOneReadAfresh) {
  uint32_t c = Open(
      "\x06"
      "ByCode");
  InsertCodes(c, {"A"});
  const std::vector<uint8_t> before = BookmarkOfFirst(c);
  ASSERT_EQ(Simple(0x702, c).errorCode, 0);
  c = Open(
      "\x06"
      "ByCode");
  EXPECT_EQ(GoTo(c, before), 0);
  EXPECT_EQ(CodeOf(Fetch(0x800, c).data.data()), "A");
  ASSERT_EQ(Simple(0x702, c).errorCode, 0);

  // Only the times changed: the same bytes, used again.
  SetTimes("ACCOUNTS", 1000000000);
  c = Open(
      "\x06"
      "ByCode");
  EXPECT_EQ(GoTo(c, before), 0);
  ASSERT_EQ(Simple(0x702, c).errorCode, 0);
  // The same bytes copied over it (the same file, the same size): the same contents, used again.
  std::filesystem::copy_file(dir_ / "ACCOUNTS.ZED", dir_ / "SAME.ZED");
  std::filesystem::copy_file(dir_ / "SAME.ZED", dir_ / "ACCOUNTS.ZED",
                             std::filesystem::copy_options::overwrite_existing);
  c = Open(
      "\x06"
      "ByCode");
  EXPECT_EQ(GoTo(c, before), 0);
  ASSERT_EQ(Simple(0x702, c).errorCode, 0);
  // Another table's bytes of the same size written over it in place, its modification time put
  // back as it was: read again.
  const std::filesystem::path other = dir_ / "OTHER.ZED";
  storage::Table::CreateFile(other.string(), storage::testing::AccountsDictionary());
  storage::Table::Load(other.string(), nullptr)
      ->Insert(AccountRecord("B", "NB", 100).data(), 0, nullptr);
  ASSERT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(dir_ / "ACCOUNTS.ZED"));
  ASSERT_TRUE(storage::testing::WaitForFileClockPast(dir_ / "ACCOUNTS.ZED"));
  storage::testing::WriteFile(dir_ / "ACCOUNTS.ZED", storage::testing::ReadFile(other));
  std::filesystem::remove(other);
  SetTimes("ACCOUNTS", 1000000000);
  c = Open(
      "\x06"
      "ByCode");
  EXPECT_EQ(GoTo(c, before), 0x2729);
  const DataReply first = Fetch(0x801, c);
  ASSERT_EQ(first.data.size(), storage::testing::kAccountsRecordSize);
  EXPECT_EQ(CodeOf(first.data.data()), "B");
  ASSERT_EQ(Simple(0x702, c).errorCode, 0);

  // Held idle, the table lets go of its file when the file is to be renamed or deleted.
  EXPECT_EQ(Call(0x516, Image(68, {{0, Le32(db_)},
                                   {4,
                                    "\x08"
                                    "ACCOUNTS"},
                                   {36,
                                    "\x05"
                                    "OTHER"}}))
                .errorCode,
            0);
  EXPECT_EQ(Call(0x515, Image(36, {{0, Le32(db_)},
                                   {4,
                                    "\x05"
                                    "OTHER"}}))
                .errorCode,
            0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "OTHER.ZED"));
}

TEST_F(LoadedTablesTest, AFileOfMostlyDeadChangesIsRewrittenWhenItsLastCursorCloses) {
  uint32_t c = Open();
  InsertCodes(c, {"A"});
  for (int i = 0; i < 30000; ++i)
    ASSERT_EQ(Modify(c, AccountRecord("A", std::to_string(i), i, 1), false).errorCode, 0);
  const auto grown = std::filesystem::file_size(dir_ / "ACCOUNTS.ZED");
  ASSERT_GT(grown, 2u << 20);
  ASSERT_EQ(Simple(0x702, c).errorCode, 0);
  // Rewritten by a thread of its own, without any cursor asking.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::filesystem::file_size(dir_ / "ACCOUNTS.ZED") >= grown / 100 &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LT(std::filesystem::file_size(dir_ / "ACCOUNTS.ZED"), grown / 100);
  // The server's own rewrite, once done, keeps no one from renaming the table (one under way
  // is waited for).
  const auto rename = [&](const char* from, const char* to) {
    return Call(0x516, Image(68, {{0, Le32(db_)}, {4, from}, {36, to}})).errorCode;
  };
  EXPECT_EQ(rename("\x08""ACCOUNTS", "\x04""KEPT"), 0);
  EXPECT_EQ(rename("\x04""KEPT", "\x08""ACCOUNTS"), 0);
  c = Open();
  const DataReply a = Fetch(0x801, c);
  ASSERT_EQ(a.errorCode, 0);
  EXPECT_EQ(std::string(a.data.begin() + 12, a.data.begin() + 17), "29999");
  EXPECT_NE(
      std::find_if(lines_.begin(), lines_.end(),
                   [](const std::string& l) { return l.find("rewritten") != std::string::npos; }),
      lines_.end());
}

// What a thread that waits for a table is told, and by whom.
class Answers : public LaterReplies {
 public:
  struct Answer {
    uint32_t connection, clientId, msgId;
    DataReply reply;
  };
  void AnswerLater(uint32_t connection, uint32_t clientId, uint32_t msgId,
                   const DataReply& reply) override {
    answers.push_back(Answer{connection, clientId, msgId, reply});
  }
  // Runs this thread's messages until `count` answers came (or a generous limit passed).
  void AwaitAnswers(size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answers.size() < count && std::chrono::steady_clock::now() < limit) {
      win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, 100, win::QS_ALLINPUT);
      win::DispatchPendingMessages();
    }
  }
  std::vector<Answer> answers;
};

// A file larger than a request may take to read is read by a thread; the request that needs it
// is answered when it is there, and requests on other tables are answered meanwhile.
TEST_F(LoadedTablesTest, ALargeTableIsReadOnAThreadWhileOtherRequestsAreAnswered) {
  ASSERT_EQ(Create("\x03"
                   "BIG",
                   false)
                .errorCode,
            0);
  const DataReply made = Call(0x500, Image(74, {{0, Le32(db_)},
                                                {4,
                                                 "\x03"
                                                 "BIG"},
                                                {72, "\x01"},
                                                {73, "\x01"}}));
  const uint32_t writer = U32At(made.data, 0);
  for (int i = 0; i < 20000; ++i)
    ASSERT_EQ(Insert(writer, AccountRecord(std::to_string(i), "A NAME OF SOME LENGTH")).errorCode,
              0);
  ASSERT_EQ(Simple(0x702, writer).errorCode, 0);
  ASSERT_GT(std::filesystem::file_size(dir_ / "BIG.ZED"), LoadedTables::kBackgroundBytes);
  // A copy renamed over it, so that it is read again.
  std::filesystem::copy_file(dir_ / "BIG.ZED", dir_ / "BIG.COPY");
  std::filesystem::rename(dir_ / "BIG.COPY", dir_ / "BIG.ZED");

  // The reading thread waits until the requests below have met it under way, however fast it
  // would read.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SetBackgroundStartHookForTesting([released] { released.wait(); });
  struct Releaser {
    std::promise<void>& release;
    bool done = false;
    void operator()() {
      if (!done) release.set_value();
      done = true;
    }
    ~Releaser() {
      (*this)();
      SetBackgroundStartHookForTesting(nullptr);
    }
  } releaser{release};

  Answers answers;
  const std::vector<uint8_t> openBig = Image(74, {{0, Le32(db_)},
                                                  {4,
                                                   "\x03"
                                                   "BIG"},
                                                  {72, "\x01"},
                                                  {73, "\x01"}});
  const auto waited = AnswerDataRequest(connection_, 0x500, openBig, log_, {&answers, 7, 70});
  ASSERT_TRUE(waited.has_value());
  EXPECT_TRUE(waited->deferred);

  // Another connection is served at once, on another table; on the same table it waits too.
  std::shared_ptr<void> other;
  const uint32_t otherDb = OpenDatabase("DADOS", &other);
  const uint32_t small = Open("", "", true, true, &other, otherDb);
  const auto inserted = AnswerDataRequest(
      other, 0x805,
      [&] {
        std::vector<uint8_t> body = Image(13, {{0, Le32(small)}, {4, testing::kRecordSize}});
        const std::vector<uint8_t> record = AccountRecord("X");
        body.insert(body.end(), record.begin(), record.end());
        return body;
      }(),
      log_, {&answers, 8, 80});
  ASSERT_TRUE(inserted.has_value());
  EXPECT_FALSE(inserted->deferred);
  EXPECT_EQ(inserted->errorCode, 0);
  std::vector<uint8_t> openBigThere = openBig;
  std::copy_n(Le32(otherDb).begin(), 4, openBigThere.begin());
  EXPECT_TRUE(AnswerDataRequest(other, 0x500, openBigThere, log_, {&answers, 8, 80})->deferred);
  // A connection that ends while it waits is answered nowhere.
  std::shared_ptr<void> gone;
  const uint32_t goneDb = OpenDatabase("DADOS", &gone);
  std::vector<uint8_t> openBigGone = openBig;
  std::copy_n(Le32(goneDb).begin(), 4, openBigGone.begin());
  EXPECT_TRUE(AnswerDataRequest(gone, 0x500, openBigGone, log_, {&answers, 9, 90})->deferred);
  gone.reset();

  releaser();
  answers.AwaitAnswers(2);
  ASSERT_EQ(answers.answers.size(), 2u);
  for (const Answers::Answer& answer : answers.answers) {
    EXPECT_EQ(answer.msgId, 0x500u);
    EXPECT_NE(answer.connection, 9u);
    EXPECT_EQ(answer.clientId, answer.connection * 10);
    EXPECT_EQ(answer.reply.errorCode, 0);
    EXPECT_FALSE(answer.reply.deferred);
  }
  const Answers::Answer& mine =
      answers.answers[0].connection == 7 ? answers.answers[0] : answers.answers[1];
  ASSERT_GE(mine.reply.data.size(), 4u);
  EXPECT_EQ(Simple(0x517, U32At(mine.reply.data, 0)).data,
            (std::vector<uint8_t>{0x20, 0x4E, 0, 0}));

  // A large file damaged before its end: the waiting request is answered with the damage.
  ASSERT_EQ(Simple(0x702, U32At(mine.reply.data, 0)).errorCode, 0);
  answers.answers.clear();
  std::vector<uint8_t> bytes = storage::testing::ReadFile(dir_ / "BIG.ZED");
  bytes[bytes.size() / 2] ^= 0x40;
  storage::testing::WriteFile(dir_ / "BIG.ZED", bytes);
  EXPECT_TRUE(AnswerDataRequest(connection_, 0x500, openBig, log_, {&answers, 7, 70})->deferred);
  answers.AwaitAnswers(1);
  ASSERT_EQ(answers.answers.size(), 1u);
  EXPECT_EQ(answers.answers[0].reply.errorCode, 0x3C45);
}

}  // namespace
}  // namespace zesrv::data
