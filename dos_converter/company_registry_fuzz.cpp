// An MS-DOS company registry from untrusted bytes, listed as the window lists it: the registry
// read in code order, each code checked before it names a folder, the kept lists beside the items.
// Whatever the bytes, the listing ends (with the failure warning at worst), the lists stay the
// same length, no code that could leave the MS-DOS tree is kept, and no temporary file stays.
//
// Input: the registry file as it is (CGEM.DBF of drive C:\CONTABIL\MENSAL).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/dbf_messages.h"
#include "dos_converter/company_lists.h"
#include "platform/forms/headless_message_boxes.h"

namespace {

void RemoveWorkDir();

struct Work {
  std::filesystem::path root;
  std::filesystem::path mensal;
  std::filesystem::path temp;
};

// Never destroyed: it is still needed when the directory is removed at exit.
const Work& WorkDirs() {
  static const Work* work = [] {
    char shared[] = "/dev/shm/ze-company-registry-fuzz-XXXXXX";
    char temporary[] = "/tmp/ze-company-registry-fuzz-XXXXXX";
    const char* made = ::mkdtemp(shared);
    if (made == nullptr) made = ::mkdtemp(temporary);
    if (made == nullptr) std::abort();
    auto* dirs = new Work{made, std::filesystem::path(made) / "c" / "CONTABIL" / "MENSAL",
                          std::filesystem::path(made) / "tmp"};
    std::filesystem::create_directories(dirs->mensal);
    std::filesystem::create_directories(dirs->temp);
    // Some company folders the registry may name.
    for (const char* folder : {"EMP001", "EMP1", "EMP   ", "EMP"})
      std::filesystem::create_directories(dirs->mensal / folder);
    ::setenv("ZE_CONFIG_DIR", made, 1);
    ::setenv("TMPDIR", dirs->temp.c_str(), 1);
    std::ofstream(std::filesystem::path(made) / "platform.ini")
        << "[Drives]\nC=" << (std::filesystem::path(made) / "c").string() << ",fixed\n";
    dbf::SetMessageHandler([](const std::string&) {});
    std::atexit(RemoveWorkDir);
    return dirs;
  }();
  return *work;
}

void RemoveWorkDir() {
  std::error_code ignored;
  std::filesystem::remove_all(WorkDirs().root, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Work& work = WorkDirs();
  {
    FILE* out = std::fopen((work.mensal / "CGEM.DBF").c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  static forms::THeadlessMessageBoxes boxes;
  forms::SetMessageBoxService(&boxes);
  forms::TStrings items;
  gralen::TDosCompanyLists kept;
  const int count = gralen::ListDosCompanies("ZWN", "C:\\CONTABIL", items, kept);
  boxes.Clear();
  if (count != items.Count() || kept.codes.size() != static_cast<size_t>(count) ||
      kept.names.size() != kept.codes.size() || kept.flags.size() != kept.codes.size())
    std::abort();
  for (const std::string& code : kept.codes) {
    if (!gralen::IsUsableCompanyCode(code)) std::abort();
  }
  if (!std::filesystem::is_empty(work.temp)) std::abort();
  return 0;
}
