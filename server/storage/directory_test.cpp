// Table files in a database directory, database paths behind the drive map, and the alias file
// with its lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/test_support.h"
#include "server/storage/alias_store.h"
#include "server/storage/database_path.h"
#include "server/storage/storage_error.h"
#include "server/storage/storage_testing.h"
#include "server/storage/table_directory.h"

namespace zesrv::storage {
namespace {

// Runs the action and returns the code of the StorageError it throws, or 0 when it returns
// normally; any other exception passes through and fails the test.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StorageError& e) {
    return e.Code();
  }
  return 0;
}

TEST(TableNames, WhatAClientMaySend) {
  EXPECT_EQ(CheckTableName("CADCLI"), "CADCLI");
  // The extension is dropped and the case is kept.
  EXPECT_EQ(CheckTableName("cadcli.zed"), "cadcli");
  EXPECT_EQ(CheckTableName("TAB AUX"), "TAB AUX");
  // Refused: an empty name, an extension alone, dot names, separators, a drive colon, wildcards, a
  // tab and a 33-character name.
  for (const char* bad : {"", ".ZED", "..", ".hidden", "..\\ETC", "A/B", "C:X", "A*", "A?",
                          "A\tB", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CodeOf([&] { CheckTableName(bad); }), codes::kInvalidTableName);
  }
}

TEST(TableDirectory, NamesAreFoundWithoutRegardToCase) {
  testing_support::TempDir dir;
  testing::WriteFile(dir / "TabAux.ZED", {1, 2, 3});
  testing::WriteFile(dir / "CADCLI.zed", {1});
  // None of these is a table: a name with text after .ZED, a file with another extension, or a
  // directory named like a table.
  testing::WriteFile(dir / "CADCLI.ZED.torn", {1});
  testing::WriteFile(dir / "NOTES.TXT", {1});
  std::filesystem::create_directory(dir / "SUB.ZED");
  EXPECT_EQ(FindTableFile(dir.str(), "tabaux"), (dir / "TabAux.ZED").string());
  EXPECT_EQ(FindTableFile(dir.str(), "CadCli"), (dir / "CADCLI.zed").string());
  EXPECT_EQ(FindTableFile(dir.str(), "NOTES"), std::nullopt);
  EXPECT_EQ(FindTableFile(dir.str(), "SUB"), std::nullopt);

  // The list comes sorted by name, with the case and extension as on disk; size is the file's byte
  // count.
  const std::vector<TableEntry> all = ListTables(dir.str(), "");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "CADCLI");
  EXPECT_EQ(all[0].extension, "zed");
  EXPECT_EQ(all[1].name, "TabAux");
  EXPECT_EQ(all[1].size, 3u);
  // Patterns match without regard to case, and they may include the extension.
  EXPECT_EQ(ListTables(dir.str(), "tab*").size(), 1u);
  EXPECT_EQ(ListTables(dir.str(), "*.ZED").size(), 2u);
  EXPECT_EQ(ListTables(dir.str(), "X*").size(), 0u);

  // Renaming to the same name in another case is allowed, but renaming onto a different table that
  // exists, in any case, is refused.
  RenameTableFile((dir / "TabAux.ZED").string(), dir.str(), "TABAUX");
  EXPECT_TRUE(std::filesystem::exists(dir / "TABAUX.ZED"));
  EXPECT_EQ(CodeOf([&] { RenameTableFile((dir / "TABAUX.ZED").string(), dir.str(), "cadcli"); }),
            codes::kTableExists);
  DeleteTableFile((dir / "TABAUX.ZED").string());
  EXPECT_EQ(CodeOf([&] { DeleteTableFile((dir / "TABAUX.ZED").string()); }), codes::kNoSuchTable);
}

class DrivesTest : public ::testing::Test {
 protected:
  // Maps drive C to a temporary directory through platform.ini, in a config directory that the
  // test sets up.
  void SetUp() override {
    std::filesystem::create_directories(drive_ / "BREVANT" / "CONTABIL");
    std::ofstream(config_.path() / "platform.ini") << "[Drives]\nC=" << drive_.string() << ",fixed\n";
  }
  testing_support::ScopedConfigDir config_;
  testing_support::TempDir driveDir_;
  // drive_ is declared after driveDir_, so it is initialized from a directory that already exists.
  std::filesystem::path drive_ = driveDir_.path();
};

TEST_F(DrivesTest, DatabasePathsResolveThroughTheDriveMap) {
  // The expected path is canonical, so the resolver must return a canonical path too, whatever
  // links the temporary path has.
  const std::string expected = std::filesystem::canonical(drive_ / "BREVANT" / "CONTABIL").string();
  EXPECT_EQ(ResolveDatabaseDirectory("C:\\BREVANT\\CONTABIL"), expected);
  EXPECT_EQ(ResolveDatabaseDirectory("c:\\brevant\\contabil\\"), expected);
  EXPECT_EQ(ResolveDatabaseDirectory("C:/BREVANT/CONTABIL"), expected);
  // Refused: an empty path, a missing directory, an unmapped drive, relative, POSIX and UNC paths,
  // and any path with .., even one that ends inside the database.
  for (const char* refused : {"", "C:\\BREVANT\\NOPE", "D:\\BREVANT", "BREVANT\\CONTABIL",
                              "/etc", "\\\\HOST\\SHARE", "C:\\BREVANT\\CONTABIL\\..\\..\\..",
                              "C:\\BREVANT\\..\\BREVANT\\CONTABIL"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(ResolveDatabaseDirectory(refused), std::nullopt);
  }
}

TEST(AliasStore, AddedAliasesAreKeptAndADuplicateChangesNothing) {
  testing_support::TempDir dir;
  AliasStore store((dir / "aliases.ini").string());
  EXPECT_TRUE(store.List().empty());
  store.Add("ZWN", "C:\\BREVANT\\CONTABIL");
  store.Add("ZWN_GERAIS", "C:\\BREVANT\\CONTABIL\\GERAIS");
  const std::vector<uint8_t> before = testing::ReadFile(dir / "aliases.ini");
  const std::string text(before.begin(), before.end());
  // Entries are written under one [Aliases] section, in the order they were added.
  EXPECT_EQ(text, "[Aliases]\nZWN=C:\\BREVANT\\CONTABIL\nZWN_GERAIS=C:\\BREVANT\\CONTABIL\\GERAIS\n");

  // A name equal to an existing one except for case is refused like a duplicate. Bad names and bad
  // paths follow, each with its own code, and none of them touches the file.
  EXPECT_EQ(CodeOf([&] { store.Add("zwn", "C:\\OTHER"); }), 0x3C20);
  EXPECT_EQ(CodeOf([&] { store.Add("", "C:\\X"); }), 0x273C);
  EXPECT_EQ(CodeOf([&] { store.Add("A=B", "C:\\X"); }), 0x273C);
  EXPECT_EQ(CodeOf([&] { store.Add("[X]", "C:\\X"); }), 0x273C);
  EXPECT_EQ(CodeOf([&] { store.Add("NEW", ""); }), 0x3C22);
  EXPECT_EQ(CodeOf([&] { store.Add("NEW", "C:\\A\nB"); }), 0x3C22);
  EXPECT_EQ(CodeOf([&] { store.Add("NEW", "/etc"); }), 0x3C22);
  EXPECT_EQ(testing::ReadFile(dir / "aliases.ini"), before);

  // Read again from the file: one written by hand counts too.
  std::ofstream(dir / "aliases.ini", std::ios::app) << "; a note\nHAND=D:\\DADOS\n";
  // List reads the file again on each call, so the hand-added entry appears and the comment line
  // is skipped.
  const std::vector<Alias> aliases = store.List();
  ASSERT_EQ(aliases.size(), 3u);
  EXPECT_EQ(aliases[1].name, "ZWN_GERAIS");
  EXPECT_EQ(aliases[1].path, "C:\\BREVANT\\CONTABIL\\GERAIS");
  EXPECT_EQ(aliases[2].name, "HAND");
}

// Another writer (another server) holding the alias file's lock.
class HeldLock {
 public:
  // Opens the lock file, creating it, and takes a write lock over the whole file without waiting.
  // An OFD lock belongs to the open file description, so it conflicts with the store's lock even
  // inside this one process.
  explicit HeldLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &whole), 0);
  }
  // Closing the descriptor releases the lock.
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

TEST(AliasStoreLock, AnAddWhileAnotherWriterHoldsTheFileIsRefusedAndChangesNothing) {
  testing_support::TempDir dir;
  const std::filesystem::path file = dir / "aliases.ini";
  // A wait of 0 makes a held lock fail the Add at once.
  AliasStore store(file.string(), /*lockWaitMs=*/0);
  store.Add("ZWN", "C:\\BREVANT\\CONTABIL");
  const std::vector<uint8_t> before = testing::ReadFile(file);
  {
    // The lock is on a separate file beside the alias file.
    HeldLock other(dir / "aliases.ini.lock");
    EXPECT_EQ(CodeOf([&] { store.Add("NEW", "C:\\NEW"); }), codes::kFileLocked);
    EXPECT_EQ(testing::ReadFile(file), before);
    // Reading needs no lock: the file is only ever replaced whole.
    EXPECT_EQ(store.List().size(), 1u);
  }
  // Once the holder is gone, the same Add succeeds.
  store.Add("NEW", "C:\\NEW");
  EXPECT_EQ(store.List().size(), 2u);
}

TEST(AliasStoreLock, AFileThatCannotBeReadIsAnErrorNotAnEmptyList) {
  testing_support::TempDir dir;
  // There, but no file to read.
  std::filesystem::create_directory(dir / "aliases.ini");
  AliasStore store((dir / "aliases.ini").string());
  // A file that cannot be read is not taken as empty: both List and Add fail with kReadFailure.
  EXPECT_EQ(CodeOf([&] { store.List(); }), codes::kReadFailure);
  EXPECT_EQ(CodeOf([&] { store.Add("NEW", "C:\\NEW"); }), codes::kReadFailure);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "aliases.ini"));
  // The failed Add left no .new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "aliases.ini.new"));
}

}  // namespace
}  // namespace zesrv::storage
