#include "server/storage/commit_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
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

// A journal that lost what it knew between two runs (deleted, cut back to its header, or left
// with a commit but no ids record) goes on past every id it still names, and never hands out an
// id a table read names.
TEST(CommitJournal, IdsGoOnPastEveryIdOfTheJournalAndOfTheTablesRead) {
  struct Case {
    const char* journal;
    std::function<void(const std::string& path)> between;
    uint32_t first;  // the first id the next run gives before any table is read
  };
  const std::vector<uint8_t> header = EncodeJournalHeader();
  const std::vector<uint8_t> commit = EncodeJournalRecord(
      JournalKind::kCommit, 9000, std::vector<uint8_t>{1, 0, 3, 0, '/', 'X', 'Y'});
  const std::vector<uint8_t> done = EncodeJournalRecord(JournalKind::kDone, 9000, {});
  const Case cases[] = {
      // Past the whole block of ids the first run set aside, not only the three it gave.
      {"left as it was", [](const std::string&) {}, 4097},
      // Nothing left to name an id: the ids of the tables not yet read are not known.
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, 1},
      {"cut to its header", [&](const std::string& path) { WriteFile(path, header); }, 1},
      {"a commit and its end without an ids record",
       [&](const std::string& path) {
         std::vector<uint8_t> file = header;
         file.insert(file.end(), commit.begin(), commit.end());
         file.insert(file.end(), done.begin(), done.end());
         WriteFile(path, file);
       },
       9001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journal);
    testing_support::TempDir dir;
    const std::string path = (dir / kCommitJournalName).string();
    {
      CommitJournal journal(path, nullptr);
      for (int i = 0; i < 3; ++i) journal.NewTransactionId();
    }
    c.between(path);
    {
      CommitJournal journal(path, nullptr);
      EXPECT_EQ(journal.NewTransactionId(), c.first);
      // A table read names transaction 100000: no id up to it is given from now on, nor in the
      // next run, before any table is read.
      journal.NoteUsed(100000);
      journal.NoteUsed(20);
      EXPECT_EQ(journal.NewTransactionId(), 100001u);
    }
    EXPECT_GT(CommitJournal(path, nullptr).NewTransactionId(), 100001u);
  }
}

// Rewritten, the journal keeps its ids and the commits not known to be done, and nothing else.
TEST(CommitJournal, ARewriteKeepsTheIdsAndTheUnfinishedCommitsOnly) {
  testing_support::TempDir dir;
  const std::string path = (dir / kCommitJournalName).string();
  const std::vector<std::string> tables = {"/d/A.ZED", "/d/B.ZED"};
  {
    CommitJournal journal(path, nullptr);
    for (uint32_t txn = 1; txn <= 3; ++txn) {
      ASSERT_EQ(journal.NewTransactionId(), txn);
      journal.Commit(txn, tables);
    }
    journal.Done(1);
    journal.Done(3);
    journal.Compact(0);
  }
  const uint8_t upTo[] = {0x00, 0x10, 0x00, 0x00};
  const std::vector<uint8_t> kept[] = {
      EncodeJournalHeader(),
      EncodeJournalRecord(JournalKind::kIds, 0, upTo),
      EncodeJournalRecord(JournalKind::kCommit, 2,
                          std::vector<uint8_t>{2, 0, 8, 0, '/', 'd', '/', 'A', '.', 'Z', 'E', 'D',
                                               8, 0, '/', 'd', '/', 'B', '.', 'Z', 'E', 'D'}),
  };
  std::vector<uint8_t> expected;
  for (const auto& part : kept) expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(ReadFile(path), expected);
  CommitJournal journal(path, nullptr);
  EXPECT_TRUE(journal.Committed(2, "/d/B.ZED"));
  EXPECT_FALSE(journal.Committed(1, "/d/A.ZED"));
  EXPECT_EQ(journal.NewTransactionId(), 4097u);
}

// Its times set anew (its change time moving with them), after a rewrite and after appends, are
// nothing to the journal; its last record made another whole one in place, its times then put
// back, refuses the next write, which goes nowhere, and is told to the listener with the file.
TEST(CommitJournal, ItsContentsNotItsTimesTellAJournalChangedOutside) {
  testing_support::TempDir dir;
  const std::string path = (dir / kCommitJournalName).string();
  const std::vector<std::string> tables = {"/d/A.ZED", "/d/B.ZED"};
  std::vector<std::string> lost;
  CommitJournal journal(path, nullptr, nullptr,
                        [&](const std::string& why) { lost.push_back(why); });
  const auto setTimes = [&](const timespec& accessed, const timespec& modified) {
    const timespec times[2] = {accessed, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const auto commitOne = [&] {
    const uint32_t txn = journal.NewTransactionId();
    journal.Commit(txn, tables);
    journal.Done(txn);
  };
  commitOne();
  journal.Compact(0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(testing::WaitForFileClockPast(path));
    setTimes({0, UTIME_NOW}, {0, UTIME_NOW});
    commitOne();
  }
  EXPECT_TRUE(lost.empty());

  // The last record, a commit's end, made the end of another transaction's.
  struct stat was {};
  ASSERT_EQ(::stat(path.c_str(), &was), 0);
  std::vector<uint8_t> bytes = ReadFile(path);
  const std::vector<uint8_t> other = EncodeJournalRecord(JournalKind::kDone, 4242, {});
  std::copy(other.begin(), other.end(), bytes.end() - static_cast<ptrdiff_t>(other.size()));
  ASSERT_TRUE(testing::WaitForFileClockPast(path));
  WriteFile(path, bytes);
  setTimes(was.st_atim, was.st_mtim);
  try {
    journal.Commit(journal.NewTransactionId(), tables);
    ADD_FAILURE() << "written";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kChangedOutside);
  }
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_NE(lost[0].find(path + " was changed outside the server"), std::string::npos) << lost[0];
  EXPECT_EQ(ReadFile(path), bytes);
}

// Over a long run of commits the journal is rewritten as its finished records pass their bound,
// a commit left unfinished all along kept in it.
TEST(CommitJournal, ItStaysSmallOverALongRunAndKeepsWhatIsUnfinished) {
  testing_support::TempDir dir;
  const std::string path = (dir / kCommitJournalName).string();
  // Long paths, so that the bound is passed a few times in a few thousand commits.
  const std::string deep = "/" + std::string(1000, 'D');
  const std::vector<std::string> tables = {deep + "/A.ZED", deep + "/B.ZED"};
  uint32_t unfinished = 0;
  {
    CommitJournal journal(path, nullptr);
    unfinished = journal.NewTransactionId();
    journal.Commit(unfinished, tables);
    const uint64_t start = journal.Size();
    uint64_t written = 0;
    uint64_t largest = 0;
    for (int i = 0; i < 2000; ++i) {
      const uint32_t txn = journal.NewTransactionId();
      const uint64_t before = journal.Size();
      journal.Commit(txn, tables);
      journal.Done(txn);
      written += journal.Size() > before ? journal.Size() - before : 0;
      largest = std::max(largest, journal.Size());
    }
    const uint64_t oneCommit = 13 + 2 + 2 * (2 + tables[0].size()) + 13;
    EXPECT_GT(written, 3 * kJournalFinishedBytes);
    EXPECT_LE(largest, start + kJournalFinishedBytes + oneCommit);
    EXPECT_EQ(ReadFile(path).size(), journal.Size());
  }
  CommitJournal journal(path, nullptr);
  EXPECT_TRUE(journal.Committed(unfinished, tables[0]));
  EXPECT_TRUE(journal.Committed(unfinished, tables[1]));
  EXPECT_GT(journal.NewTransactionId(), 2001u);
}

// A record cut short at the end is cut off and kept beside the journal, and the log says what the
// record was and what follows from losing it.
TEST(CommitJournal, ATornLastRecordIsSaidForWhatItWas) {
  const std::vector<uint8_t> commit = EncodeJournalRecord(
      JournalKind::kCommit, 7,
      std::vector<uint8_t>{1, 0, 8, 0, '/', 'd', '/', 'A', '.', 'Z', 'E', 'D'});
  const uint8_t upTo[] = {0x00, 0x20, 0x00, 0x00};
  const std::vector<uint8_t> ids = EncodeJournalRecord(JournalKind::kIds, 0, upTo);
  const std::vector<uint8_t> done = EncodeJournalRecord(JournalKind::kDone, 7, {});
  struct Case {
    const char* said;  // the line begins so, after the path
    std::vector<uint8_t> whole;  // the records before the torn one
    std::vector<uint8_t> last;
    size_t keep;          // bytes of the last record left
    bool stillCommitted;  // transaction 7 on /d/A.ZED afterwards
  };
  const Case cases[] = {
      {"the commit record of transaction 7 was cut short (20 bytes): that commit never happened",
       {}, commit, 20, false},
      {"the record that ends the commit of transaction 7 was cut short (12 bytes): the commit "
       "stands",
       commit, done, 12, true},
      {"an ids record was cut short (16 bytes): no id was handed out from it", commit, ids, 16,
       true},
      {"the last record was cut short (3 bytes) before its kind", commit, done, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    testing_support::TempDir dir;
    const std::string path = (dir / kCommitJournalName).string();
    std::vector<uint8_t> file = EncodeJournalHeader();
    file.insert(file.end(), c.whole.begin(), c.whole.end());
    const size_t whole = file.size();
    file.insert(file.end(), c.last.begin(), c.last.begin() + static_cast<ptrdiff_t>(c.keep));
    WriteFile(path, file);
    std::vector<std::string> log;
    CommitJournal journal(path, [&](const std::string& line) { log.push_back(line); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(path + ": " + c.said, 0), 0u) << log[0];
    EXPECT_NE(log[0].find("cut off, the bytes kept in " + path + ".torn"), std::string::npos)
        << log[0];
    EXPECT_EQ(ReadFile(path).size(), whole);
    EXPECT_EQ(ReadFile(path + ".torn"),
              std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(whole), file.end()));
    EXPECT_EQ(journal.Committed(7, "/d/A.ZED"), c.stillCommitted);
  }
}

// A damaged journal is refused as damaged, naming its file.
TEST(CommitJournal, ADamagedJournalIsRefusedAsDamage) {
  testing_support::TempDir dir;
  const std::string path = (dir / kCommitJournalName).string();
  {
    CommitJournal journal(path, nullptr);
    journal.Commit(5, {"/d/A.ZED", "/d/B.ZED"});
    journal.Commit(6, {"/d/A.ZED", "/d/B.ZED"});
  }
  const std::vector<uint8_t> whole = ReadFile(path);
  for (const size_t at : {size_t{3}, size_t{9}, kJournalHeaderSize + 6}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::vector<uint8_t> damaged = whole;
    damaged[at] ^= 0x40;
    WriteFile(path, damaged);
    try {
      CommitJournal journal(path, nullptr);
      ADD_FAILURE() << "opened";
    } catch (const StorageError& e) {
      EXPECT_EQ(e.Code(), codes::kDataCorrupt);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(path), damaged);
  }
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
