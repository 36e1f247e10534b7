// The server's aliases.ini as anyone may have written it: listed as a request lists it, each path
// resolved as a database path through the drive map, and one more alias added. Whatever the bytes,
// nothing crashes, every alias listed has a name an alias may have, a path that resolves lies
// inside the mapped drive, and adding an alias keeps every alias that was there.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/fuzz_scratch_testing.h"
#include "server/storage/alias_store.h"
#include "server/storage/database_path.h"
#include "server/storage/storage_error.h"

namespace {

namespace fs = std::filesystem;

struct Work {
  fs::path drive;
  std::string aliases;
};

const Work& WorkDirs() {
  static const Work* work = [] {
    const fs::path& root = win::testing::FuzzScratchDirectory("aliases-ini-fuzz");
    auto* dirs = new Work{root / "c", (root / "aliases.ini").string()};
    for (const char* folder : {"BREVANT/CONTABIL/GERAIS", "BREVANT/LFISCAL", "Dados"})
      fs::create_directories(dirs->drive / folder);
    ::setenv("ZE_CONFIG_DIR", root.c_str(), 1);
    std::ofstream(root / "platform.ini") << "[Drives]\nC=" << dirs->drive.string() << ",fixed\n";
    return dirs;
  }();
  return *work;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

bool Within(const std::string& path, const fs::path& root) {
  const std::string base = fs::weakly_canonical(root).string();
  return path.compare(0, base.size(), base) == 0 &&
         (path.size() == base.size() || path[base.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Work& work = WorkDirs();
  {
    std::ofstream out(work.aliases, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zesrv::storage::AliasStore store(work.aliases);
  const std::vector<zesrv::storage::Alias> before = store.List();
  for (const zesrv::storage::Alias& alias : before) {
    if (alias.name.empty() || alias.name.size() > 31) Fail("listed: the name " + alias.name);
    if (const auto directory = zesrv::storage::ResolveDatabaseDirectory(alias.path)) {
      if (!zesrv::storage::IsDatabasePath(alias.path) || !Within(*directory, work.drive))
        Fail("resolved outside the drive: " + alias.path + " -> " + *directory);
    }
  }
  try {
    store.Add("ZWN_FUZZ", "C:\\BREVANT\\CONTABIL");
  } catch (const zesrv::storage::StorageError&) {
    return 0;  // the name is taken already
  }
  const std::vector<zesrv::storage::Alias> after = store.List();
  if (after.size() != before.size() + 1) Fail("an alias was lost on adding one");
  for (size_t i = 0; i < before.size(); ++i) {
    if (after[i].name != before[i].name || after[i].path != before[i].path)
      Fail("the alias " + before[i].name + "=" + before[i].path + " came back as " +
           after[i].name + "=" + after[i].path);
  }
  return 0;
}
