#include "server/storage/commit_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"

namespace zesrv::storage {
namespace {

using testing::AccountRecord;
using testing::ReadFile;
using testing::WriteFile;

TEST(CommitJournalLayout, HeaderAndRecordBytes) {
  const std::vector<uint8_t> header = {
      'Z',  'E',  'D',  'J',  'O', 'U', 'R', 'N',  // magic
      0x01, 0x00, 0x00, 0x00,                      // 8: version
      0x0C, 0xD1, 0x02, 0x49,                      // 12: CRC-32 of bytes 0..11
  };
  EXPECT_EQ(EncodeJournalHeader(), header);

  const std::vector<uint8_t> ids = {
      0x09, 0x00, 0x00, 0x00,  // N
      0x01,                    // ids
      0x00, 0x00, 0x00, 0x00,  // transaction 0
      0x00, 0x10, 0x00, 0x00,  // ids up to 4096 set aside
      0x59, 0xFB, 0xBC, 0x83,  // CRC-32 of the 13 bytes before
  };
  const uint8_t upTo[] = {0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(EncodeJournalRecord(JournalKind::kIds, 0, upTo), ids);

  const std::vector<uint8_t> commit = {
      0x1B, 0x00, 0x00, 0x00,  // N = 27
      0x02,                    // commit
      0x07, 0x00, 0x00, 0x00,  // transaction 7
      0x02, 0x00,              // two tables
      0x08, 0x00, '/',  'a',  '/', 'X', '.', 'Z', 'E',  'D',  0x08, 0x00,
      '/',  'b',  '/',  'Y',  '.', 'Z', 'E', 'D', 0x91, 0x54, 0xDC, 0x18,  // CRC-32
  };
  const std::vector<uint8_t> done = {0x05, 0x00, 0x00, 0x00, 0x03, 0x07, 0x00,
                                     0x00, 0x00, 0x88, 0x13, 0xE9, 0x76};
  EXPECT_EQ(EncodeJournalRecord(JournalKind::kDone, 7, {}), done);

  testing_support::TempDir dir;
  const std::string path = (dir / kCommitJournalName).string();
  {
    CommitJournal written(path, nullptr);
    written.Commit(7, {"/a/X.ZED", "/b/Y.ZED"});
    std::vector<uint8_t> expected = header;
    expected.insert(expected.end(), commit.begin(), commit.end());
    EXPECT_EQ(ReadFile(path), expected);
  }
  // A journal written from those bytes reads as they say.
  std::vector<uint8_t> file = header;
  file.insert(file.end(), ids.begin(), ids.end());
  file.insert(file.end(), commit.begin(), commit.end());
  WriteFile(path, file);
  {
    CommitJournal journal(path, nullptr);
    EXPECT_TRUE(journal.Committed(7, "/a/X.ZED"));
    EXPECT_TRUE(journal.Committed(7, "/b/Y.ZED"));
    EXPECT_FALSE(journal.Committed(7, "/c/Z.ZED"));
    EXPECT_FALSE(journal.Committed(8, "/a/X.ZED"));
    EXPECT_EQ(journal.NewTransactionId(), 4097u);  // past every id set aside
  }
  file.insert(file.end(), done.begin(), done.end());
  WriteFile(path, file);
  CommitJournal journal(path, nullptr);
  EXPECT_FALSE(journal.Committed(7, "/a/X.ZED"));
  EXPECT_TRUE(journal.Undone().empty());
}

TEST(CommitJournal, IdsAreNeverGivenTwiceAndACutCommitNeverHappened) {
  testing_support::TempDir dir;
  const std::string path = (dir / kCommitJournalName).string();
  std::vector<std::string> log;
  const auto say = [&](const std::string& line) { log.push_back(line); };
  uint32_t last = 0;
  {
    CommitJournal journal(path, say);
    EXPECT_EQ(journal.NewTransactionId(), 1u);
    last = journal.NewTransactionId();
    // One process at a time.
    try {
      CommitJournal second(path, nullptr);
      ADD_FAILURE() << "opened twice";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.Code(), codes::kFileLocked);
    }
    journal.Commit(last, {"/d/A.ZED", "/d/B.ZED"});
  }
  const std::vector<uint8_t> whole = ReadFile(path);
  {
    CommitJournal journal(path, say);
    EXPECT_GT(journal.NewTransactionId(), last);
    EXPECT_TRUE(journal.Committed(last, "/d/B.ZED"));
  }
  // The commit record cut short: the commit never happened, and the bytes are cut off.
  const size_t commitSize = 5 + 4 + 2 + 2 * (2 + 8) + 4;
  WriteFile(path, std::vector<uint8_t>(whole.begin(), whole.end() - 3));
  {
    CommitJournal journal(path, say);
    EXPECT_FALSE(journal.Committed(last, "/d/B.ZED"));
    EXPECT_EQ(ReadFile(path).size(), whole.size() - commitSize);
    EXPECT_GT(journal.NewTransactionId(), last);
  }
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("cut short"), std::string::npos);
  // With nothing left undone it shrinks to its header and one ids record.
  CommitJournal journal(path, say);
  journal.Compact(0);
  EXPECT_EQ(ReadFile(path).size(), kJournalHeaderSize + 17);
  EXPECT_GT(journal.NewTransactionId(), last);
}

// A transaction over two tables whose second mark a crash kept out of the file: the journal's
// commit makes its changes count there too, and the mark is added when the table is read.
TEST(CommitJournal, ATableMissingItsMarkReadsTheCommitFromTheJournal) {
  testing_support::TempDir dir;
  const std::string first = (dir / "FIRST.ZED").string();
  const std::string second = (dir / "SECOND.ZED").string();
  Table::CreateFile(first, testing::AccountsDictionary());
  Table::CreateFile(second, testing::AccountsDictionary());
  CommitJournal journal((dir / kCommitJournalName).string(), nullptr);
  const uint32_t txn = journal.NewTransactionId();
  const uint32_t other = journal.NewTransactionId();
  {
    auto a = Table::Load(first, nullptr);
    auto b = Table::Load(second, nullptr);
    UndoLog undo, otherUndo;
    a->Insert(AccountRecord("A").data(), txn, &undo);
    b->Insert(AccountRecord("B").data(), txn, &undo);
    b->Insert(AccountRecord("NEVER").data(), other, &otherUndo);
    journal.Commit(txn, {first, second});
    a->Commit(txn);
    // The server dies here, before the mark of the second table.
  }
  const auto committed = [&](const std::string& file) {
    return [&, file](uint32_t t) { return journal.Committed(t, file); };
  };
  std::vector<std::string> log;
  auto b = Table::Load(
      second, [&](const std::string& line) { log.push_back(line); }, committed(second));
  ASSERT_EQ(b->RecordCount(), 1u);
  EXPECT_EQ(testing::CodeOf(b->Records().Image(*b->FindSeq(1))), "B");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("the commit journal holds its commit"), std::string::npos);
  EXPECT_NE(log[1].find("never ended"), std::string::npos);
  b.reset();
  // The mark is in the file now: read without the journal, the same.
  EXPECT_EQ(Table::Load(second, nullptr)->RecordCount(), 1u);
  EXPECT_EQ(Table::Load(first, nullptr, committed(first))->RecordCount(), 1u);
}

}  // namespace
}  // namespace zesrv::storage
