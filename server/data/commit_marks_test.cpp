// A commit over two tables whose second mark cannot be written once the journal holds the commit:
// answered for what it is, and a mark that is owed reaches its table before the table can lose
// it. Faults go between the server's own writes through the storage layer's write hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/data/data_testing.h"
#include "server/storage/commit_journal.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"
#include "server/storage/table_file.h"

namespace zesrv::data {
namespace {

using storage::testing::AccountRecord;
using storage::testing::ReadFile;
using testing::Image;
using testing::Le32;
using testing::U32At;

namespace fs = std::filesystem;

class CommitMarks : public testing::DatabaseTest {
 protected:
  void TearDown() override { storage::SetWriteHookForTesting(nullptr); }

  static std::string Name(const std::string& table) {
    return std::string(1, static_cast<char>(table.size())) + table;
  }
  fs::path File(const std::string& table) { return dir_ / (table + ".ZED"); }

  uint32_t OpenCursor(const std::string& table) {
    const DataReply reply =
        Call(0x500, Image(74, {{0, Le32(db_)}, {4, Name(table)}, {72, "\x01"}, {73, "\x01"}}));
    EXPECT_EQ(reply.errorCode, 0) << table;
    return reply.data.size() >= 4 ? U32At(reply.data, 0) : 0;
  }
  uint16_t Insert(uint32_t cursor, const std::string& code) {
    std::vector<uint8_t> body = Image(13, {{0, Le32(cursor)}, {4, Le32(59)}});
    const std::vector<uint8_t> record = AccountRecord(code);
    body.insert(body.end(), record.begin(), record.end());
    return Call(0x805, body).errorCode;
  }
  uint16_t Rename(const std::string& from, const std::string& to) {
    return Call(0x516, Image(68, {{0, Le32(db_)}, {4, Name(from)}, {36, Name(to)}})).errorCode;
  }
  void CloseCursor(uint32_t cursor) {
    EXPECT_EQ(Call(0x702, Image(4, {{0, Le32(cursor)}})).errorCode, 0);
  }
  // The codes the table holds, read by a cursor of its own.
  std::vector<std::string> Codes(const std::string& table) {
    const uint32_t cursor = OpenCursor(table);
    std::vector<std::string> codes;
    EXPECT_EQ(Call(0x700, Image(4, {{0, Le32(cursor)}})).errorCode, 0);
    for (;;) {
      const DataReply r = Call(0x801, Image(13, {{0, Le32(cursor)}, {4, Le32(59)}}));
      if (r.errorCode != 0 || r.data.size() != 59) break;
      codes.push_back(storage::testing::CodeOf(r.data.data()));
    }
    CloseCursor(cursor);
    return codes;
  }
  // Whether the table's file holds the commit mark of the transaction.
  bool HoldsMark(const fs::path& file, uint32_t txn) {
    const std::vector<uint8_t> mark = storage::EncodeChange(storage::ChangeKind::kCommit, txn, {});
    const std::vector<uint8_t> bytes = ReadFile(file);
    return std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) != bytes.end();
  }
  bool Logged(const std::string& text) {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  // A transaction that inserted T into `first`, then `second`; returns its id, the cursors in
  // `cursors`.
  uint32_t TwoTableTransaction(const std::string& first, const std::string& second,
                               uint32_t (&cursors)[2]) {
    EXPECT_EQ(Create(Name(first), false).errorCode, 0);
    EXPECT_EQ(Create(Name(second), false).errorCode, 0);
    cursors[0] = OpenCursor(first);
    cursors[1] = OpenCursor(second);
    EXPECT_EQ(Insert(cursors[0], "BEFORE"), 0);
    EXPECT_EQ(Insert(cursors[1], "BEFORE"), 0);
    const DataReply begun = Call(0x400, Image(5, {{0, Le32(db_)}}));
    EXPECT_EQ(begun.errorCode, 0);
    const uint32_t txn = begun.data.size() == 4 ? U32At(begun.data, 0) : 0;
    EXPECT_EQ(Insert(cursors[0], "T"), 0);
    EXPECT_EQ(Insert(cursors[1], "T"), 0);
    return txn;
  }
  uint16_t Commit(uint32_t txn) {
    return Call(0x401, Image(5, {{0, Le32(txn)}, {4, "\x01"}})).errorCode;
  }
};

// The second table's file is restored in place from a copy made before the transaction, just as
// the journal takes the commit: the first table keeps the commit, the second cannot get it, and
// the client is told so (0x280E), the log naming the table and the transaction.
TEST_F(CommitMarks, AFileFoundChangedOnceTheJournalHoldsTheCommitIsAnsweredAndLogged) {
  // The copy restored: an empty table, as a template is.
  ASSERT_EQ(Create(Name("SPARE"), false).errorCode, 0);
  const std::vector<uint8_t> older = ReadFile(File("SPARE"));
  uint32_t cursors[2] = {};
  const uint32_t txn = TwoTableTransaction("FIRST", "SECOND", cursors);
  ASSERT_NE(txn, 0u);
  bool restored = false;
  storage::SetWriteHookForTesting([&](const std::string& path) {
    if (path.ends_with(storage::kCommitJournalName) && !restored) {
      storage::testing::WriteFile(File("SECOND"), older);
      restored = true;
    }
  });

  EXPECT_EQ(Commit(txn), storage::codes::kChangedOutside);
  EXPECT_TRUE(Logged("transaction " + std::to_string(txn) +
                     " is committed in its other tables but not in " + File("SECOND").string()));
  EXPECT_TRUE(HoldsMark(File("FIRST"), txn));
  EXPECT_EQ(Codes("FIRST"), (std::vector<std::string>{"BEFORE", "T"}));
  // The next open reads the file at the path: the copy, empty.
  EXPECT_TRUE(Codes("SECOND").empty());
}

// The second table's access time touched between the two commit marks (after the first table's):
// its metadata alone moved, so it takes its mark and the commit is answered 0, whole.
TEST_F(CommitMarks, AMetadataChangeBetweenTheMarksIsNothing) {
  uint32_t cursors[2] = {};
  const uint32_t txn = TwoTableTransaction("FIRST", "SECOND", cursors);
  ASSERT_NE(txn, 0u);
  bool touched = false;
  storage::SetWriteHookForTesting([&, file = File("SECOND")](const std::string& path) {
    if (path != file.string() || touched) return;
    touched = true;
    ASSERT_TRUE(HoldsMark(File("FIRST"), txn));
    ASSERT_TRUE(storage::testing::WaitForFileClockPast(file));
    const timespec accessed[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), accessed, 0), 0);
  });

  EXPECT_EQ(Commit(txn), 0);
  EXPECT_TRUE(touched);
  EXPECT_TRUE(HoldsMark(File("FIRST"), txn));
  EXPECT_TRUE(HoldsMark(File("SECOND"), txn));
  EXPECT_FALSE(Logged("changed outside"));
  EXPECT_EQ(Codes("SECOND"), (std::vector<std::string>{"BEFORE", "T"}));
}

// The second table's mark fails once the journal holds the commit: the commit is answered 0 and
// the mark is owed. It reaches the table's file with the table's next write, before a rename
// (which is refused while it cannot), and at a clean stop, which leaves the journal with nothing
// finished.
TEST_F(CommitMarks, AnOwedMarkReachesItsTableBeforeTheTableCanLoseIt) {
  struct Case {
    const char* before;
    // Does what must take the mark along; returns the file the table is in afterwards.
    std::function<fs::path(const std::string& table, uint32_t (&cursors)[2], bool& failing)> act;
  };
  const Case cases[] = {
      {"the table's next write",
       [&](const std::string& table, uint32_t (&cursors)[2], bool& failing) {
         failing = false;
         EXPECT_EQ(Insert(cursors[1], "AFTER"), 0);
         return File(table);
       }},
      {"a rename",
       [&](const std::string& table, uint32_t (&cursors)[2], bool& failing) {
         CloseCursor(cursors[0]);
         CloseCursor(cursors[1]);
         EXPECT_EQ(Rename(table, table + "M"), storage::codes::kWriteFailure);
         EXPECT_TRUE(fs::exists(File(table)));
         failing = false;
         EXPECT_EQ(Rename(table, table + "M"), 0);
         EXPECT_FALSE(fs::exists(File(table)));
         return File(table + "M");
       }},
      {"a clean stop",
       [&](const std::string& table, uint32_t (&)[2], bool& failing) {
         failing = false;
         StopDataDirectories(log_);
         const fs::path journal = config_.path() / "data" / storage::kCommitJournalName;
         EXPECT_EQ(fs::file_size(journal), storage::kJournalHeaderSize + 17);
         return File(table);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string first = "A" + std::to_string(n);
    const std::string second = "B" + std::to_string(n++);
    uint32_t cursors[2] = {};
    const uint32_t txn = TwoTableTransaction(first, second, cursors);
    bool failing = true;
    storage::SetWriteHookForTesting([&, file = File(second).string()](const std::string& path) {
      if (failing && path == file)
        throw storage::StorageError(storage::codes::kWriteFailure, "cannot write " + path);
    });
    EXPECT_EQ(Commit(txn), 0);
    EXPECT_TRUE(Logged("the commit mark of transaction " + std::to_string(txn) + " is owed to " +
                       File(second).string()));
    EXPECT_TRUE(HoldsMark(File(first), txn));
    EXPECT_FALSE(HoldsMark(File(second), txn));

    const fs::path now = c.act(second, cursors, failing);
    storage::SetWriteHookForTesting(nullptr);
    EXPECT_TRUE(HoldsMark(now, txn));
  }
}

}  // namespace
}  // namespace zesrv::data
