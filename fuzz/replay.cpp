// Runs a fuzz target once over every file of its seed folder, without
// libFuzzer: the test run replays each corpus under the test tree's
// sanitizers, so a target's properties keep holding between campaigns. A
// target that lists what each seed is for (seed_rules.hpp) has every seed
// held to it.
// Usage: <target>_replay <folder>...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/seed_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Whether the seed just run met its row's words; says why not.
bool meets_its_rule(const std::string& seed, std::span<const tarn_fuzz::SeedRule> rules) {
  const auto row = std::find_if(rules.begin(), rules.end(), [&](const auto& r) { return r.seed == seed; });
  if (row == rules.end()) {
    std::fprintf(stderr, "  the seed %s has no row in the target's seed rules\n", seed.c_str());
    return false;
  }
  if (tarn_fuzz::met.find(row->meets) != std::string::npos) return true;
  std::fprintf(stderr, "  the seed %s should meet \"%.*s\" but met \"%s\"\n", seed.c_str(),
               static_cast<int>(row->meets.size()), row->meets.data(), tarn_fuzz::met.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  const std::span<const tarn_fuzz::SeedRule> rules =
      tarn_fuzz_seed_rules != nullptr ? tarn_fuzz_seed_rules() : std::span<const tarn_fuzz::SeedRule>();
  std::size_t inputs = 0;
  std::set<std::string> seen;
  bool sound = true;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    if (files.empty()) {
      std::fprintf(stderr, "no seeds in %s\n", argv[i]);
      return 1;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "%s\n", file.c_str());
      tarn_fuzz::met.clear();
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++inputs;
      if (rules.empty()) continue;
      const std::string seed = file.filename().string();
      seen.insert(seed);
      sound = meets_its_rule(seed, rules) && sound;
    }
  }
  for (const auto& row : rules) {
    if (seen.count(std::string(row.seed)) != 0) continue;
    std::fprintf(stderr, "the seed rules name %.*s, which is not among the seeds\n", static_cast<int>(row.seed.size()),
                 row.seed.data());
    sound = false;
  }
  std::fprintf(stderr, "%zu inputs\n", inputs);
  return inputs > 0 && sound ? 0 : 1;
}
