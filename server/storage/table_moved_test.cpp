// A table whose file is no longer at its path: moved away with its directory (a directory swapped
// for a restored copy while the server runs), or renamed away. The open file keeps its identity,
// size and times, so only the path tells: every write is refused and nothing goes to either file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table.h"

namespace zesrv::storage {
namespace {

using testing::AccountRecord;
using testing::CodeOf;
using testing::CopyKeepingTimes;
using testing::ReadFile;

namespace fs = std::filesystem;

// An empty ACCOUNTS.ZED in a new directory `dir`, loaded.
std::unique_ptr<Table> NewAccounts(const fs::path& dir) {
  fs::create_directory(dir);
  const std::string path = (dir / "ACCOUNTS.ZED").string();
  Table::CreateFile(path, testing::AccountsDictionary());
  return Table::Load(path, nullptr);
}

TEST(TableMoved, AWriteOnAFileNoLongerAtItsPathIsRefusedAndGoesNowhere) {
  struct Case {
    const char* move;
    // Moves the table's file (dir/ACCOUNTS.ZED) away; returns where it went.
    std::function<fs::path(const fs::path& dir)> away;
    bool copyAtPath;      // a copy of the file as it was is at its path afterwards
    const char* because;  // in the refusal
  };
  const Case cases[] = {
      {"its directory swapped for a copy",
       [](const fs::path& dir) {
         fs::rename(dir, dir.string() + ".old");
         fs::create_directory(dir);
         EXPECT_TRUE(
             CopyKeepingTimes(dir.string() + ".old/ACCOUNTS.ZED", dir / "ACCOUNTS.ZED"));
         return fs::path(dir.string() + ".old/ACCOUNTS.ZED");
       },
       true, "another file is at its path"},
      {"its directory moved away",
       [](const fs::path& dir) {
         fs::rename(dir, dir.string() + ".old");
         return fs::path(dir.string() + ".old/ACCOUNTS.ZED");
       },
       false, "no file is at its path"},
      {"the file renamed away and a copy put at its path",
       [](const fs::path& dir) {
         fs::rename(dir / "ACCOUNTS.ZED", dir / "ACCOUNTS.OLD");
         EXPECT_TRUE(CopyKeepingTimes(dir / "ACCOUNTS.OLD", dir / "ACCOUNTS.ZED"));
         return dir / "ACCOUNTS.OLD";
       },
       true, "another file is at its path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.move);
    testing_support::TempDir root;
    const fs::path dir = root / "DADOS";
    const std::string path = (dir / "ACCOUNTS.ZED").string();
    auto table = NewAccounts(dir);
    UndoLog undo;
    table->Insert(AccountRecord("A").data(), 0, nullptr);
    table->Insert(AccountRecord("T").data(), 7, &undo);
    const std::vector<uint8_t> before = ReadFile(path);

    const fs::path moved = c.away(dir);
    EXPECT_TRUE(table->ChangedOnDisk());
    const std::function<void()> writes[] = {
        [&] { table->Insert(AccountRecord("B").data(), 0, nullptr); },
        [&] { table->Commit(7); },
        [&] { table->Empty(); },
    };
    for (const auto& write : writes) {
      try {
        write();
        ADD_FAILURE() << "written";
      } catch (const StorageError& e) {
        EXPECT_EQ(e.Code(), codes::kChangedOutside);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.because), std::string::npos) << e.what();
      }
    }
    EXPECT_TRUE(table->ChangedOutside());
    EXPECT_EQ(ReadFile(moved), before);
    table.reset();
    if (!c.copyAtPath) {
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    EXPECT_EQ(ReadFile(path), before);
    // The next open reads the file at the path, which goes on from what it held.
    auto again = Table::Load(path, nullptr);
    ASSERT_EQ(again->RecordCount(), 1u);
    EXPECT_EQ(CodeOf(again->Records().Image(*again->FindSeq(1))), "A");
    again->Insert(AccountRecord("C").data(), 0, nullptr);
    EXPECT_EQ(ReadFile(moved), before);
  }
}

// A change of a transaction still open counts only with its commit mark, so it asks the open file
// alone: the commit walks the path, finds the file gone from it and is refused, and the file at
// the path never holds the transaction.
TEST(TableMoved, ATransactionsChangeOnAFileMovedAwayIsRefusedAtItsCommit) {
  testing_support::TempDir root;
  const fs::path dir = root / "DADOS";
  const std::string path = (dir / "ACCOUNTS.ZED").string();
  auto table = NewAccounts(dir);
  table->Insert(AccountRecord("A").data(), 0, nullptr);
  fs::rename(path, dir / "ACCOUNTS.OLD");
  ASSERT_TRUE(CopyKeepingTimes(dir / "ACCOUNTS.OLD", path));
  const std::vector<uint8_t> atPath = ReadFile(path);

  UndoLog undo;
  table->Insert(AccountRecord("T").data(), 7, &undo);
  EXPECT_FALSE(table->ChangedOutside());
  try {
    table->Commit(7);
    ADD_FAILURE() << "committed";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.Code(), codes::kChangedOutside);
    EXPECT_NE(std::string(e.what()).find("another file is at its path"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(table->ChangedOutside());
  table.reset();
  EXPECT_EQ(ReadFile(path), atPath);
  auto again = Table::Load(path, nullptr);
  EXPECT_EQ(again->RecordCount(), 1u);
}

}  // namespace
}  // namespace zesrv::storage
