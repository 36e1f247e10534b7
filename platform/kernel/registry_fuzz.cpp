// registry.ini from outside: any bytes must read as keys and values without a crash.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/registry.h"
#include "platform/kernel/settings.h"

namespace {

void UseOwnConfigDirectory() {
  // The lambda runs once per process, so every input shares one fresh temporary directory;
  // ZE_CONFIG_DIR points the registry at it, and the atexit handler removes the tree when the
  // process ends.
  static bool done = [] {
    char dir[] = "/tmp/ze-registry-fuzz-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    ::setenv("ZE_CONFIG_DIR", dir, 1);
    static std::string made = dir;
    std::atexit([] { std::filesystem::remove_all(made); });
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseOwnConfigDirectory();
  {
    // Binary mode with truncation makes each input replace the whole store byte for byte, and the
    // closing scope flushes the file before Registry reads it.
    std::ofstream out(win::ConfigFile("registry.ini"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  win::Registry reg;
  const std::string keys[] = {"\\Software\\RivozEdedi\\ZovadEzare\\Client Configuration",
                              "\\Software", "\\", "\\\\A\\\\"};
  for (const std::string& key : keys) {
    reg.KeyExists(key);
    if (!reg.OpenKeyReadOnly(key)) continue;
    for (const std::string& name : reg.GetValueNames()) {
      // A name that GetValueNames lists must also pass ValueExists; a mismatch aborts so the
      // fuzzer records the input.
      if (!reg.ValueExists(name)) std::abort();
      reg.ReadString(name);
    }
    reg.CloseKey();
  }
  return 0;
}
