// The alias file's own lock and its read failures: an add never starts from a file it could not
// read whole, and never writes while another writer holds the file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/test_support.h"
#include "server/storage/alias_store.h"
#include "server/storage/storage_error.h"
#include "server/storage/storage_testing.h"

namespace zesrv::storage {
namespace {

uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const StorageError& e) {
    return e.Code();
  }
  return 0;
}

// Another writer (another server) holding the alias file's lock.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &whole), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

TEST(AliasStoreLock, AnAddWhileAnotherWriterHoldsTheFileIsRefusedAndChangesNothing) {
  testing_support::TempDir dir;
  const std::filesystem::path file = dir / "aliases.ini";
  AliasStore store(file.string(), /*lockWaitMs=*/0);
  store.Add("ZWN", "C:\\BREVANT\\CONTABIL");
  const std::vector<uint8_t> before = testing::ReadFile(file);
  {
    HeldLock other(dir / "aliases.ini.lock");
    EXPECT_EQ(CodeOf([&] { store.Add("NEW", "C:\\NEW"); }), codes::kFileLocked);
    EXPECT_EQ(testing::ReadFile(file), before);
    // Reading needs no lock: the file is only ever replaced whole.
    EXPECT_EQ(store.List().size(), 1u);
  }
  store.Add("NEW", "C:\\NEW");
  EXPECT_EQ(store.List().size(), 2u);
}

TEST(AliasStoreLock, AFileThatCannotBeReadIsAnErrorNotAnEmptyList) {
  testing_support::TempDir dir;
  // There, but no file to read.
  std::filesystem::create_directory(dir / "aliases.ini");
  AliasStore store((dir / "aliases.ini").string());
  EXPECT_EQ(CodeOf([&] { store.List(); }), codes::kReadFailure);
  EXPECT_EQ(CodeOf([&] { store.Add("NEW", "C:\\NEW"); }), codes::kReadFailure);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "aliases.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir / "aliases.ini.new"));
}

}  // namespace
}  // namespace zesrv::storage
