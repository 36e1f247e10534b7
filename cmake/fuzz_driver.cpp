// Replays fuzz inputs without libFuzzer: every file named on the command line (directories are
// walked), then a fixed sequence of pseudo-random mutations of them (20000, or ZE_FUZZ_SMOKE_RUNS
// for a target whose inputs each cost a server round trip or a window). A crash or sanitizer
// report fails the run; reaching the end passes it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& path, std::vector<std::vector<uint8_t>>& seeds) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  seeds.push_back(std::move(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) RunFile(entry.path(), seeds);
    } else {
      RunFile(arg, seeds);
    }
  }
  // Mutations of the seeds (or of nothing): flipped bytes, cuts and random tails.
  std::mt19937 rng(12345);
  if (seeds.empty()) seeds.emplace_back();
  int rounds = 20000;
  if (const char* runs = std::getenv("ZE_FUZZ_SMOKE_RUNS")) rounds = std::atoi(runs);
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> input = seeds[rng() % seeds.size()];
    switch (rng() % 4) {
      case 0:
        for (int k = 0, n = 1 + rng() % 8; k < n && !input.empty(); ++k)
          input[rng() % input.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:
        if (!input.empty()) input.resize(rng() % input.size());
        break;
      case 2:
        for (int k = 0, n = rng() % 64; k < n; ++k) input.push_back(static_cast<uint8_t>(rng()));
        break;
      default:
        input.resize(rng() % 512);
        for (auto& b : input) b = static_cast<uint8_t>(rng());
        break;
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("fuzz smoke run: %zu seed inputs, %d mutations\n", seeds.size(), rounds);
  return 0;
}
