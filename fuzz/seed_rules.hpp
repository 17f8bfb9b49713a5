#pragma once
// A target whose seeds each stand for one rule of the code it feeds says, for
// every input, what the input met, and lists its seeds with the words each
// must meet. The seed replay (replay.cpp) fails a seed that meets anything
// else, a seed the list does not name and a row whose seed is gone, so a
// seed that stops reaching its rule after the code changes is seen at once.
// Under libFuzzer nothing reads them.
#include <span>
#include <string>
#include <string_view>

namespace tarn_fuzz {

struct SeedRule {
  std::string_view seed;   // the seed's file name
  std::string_view meets;  // words of what it must meet: a refusal's own, or the target's phrase for passing
};

// What the input just run met, in words.
inline std::string met;

}  // namespace tarn_fuzz

// Defined by a target whose seeds each stand for one rule.
__attribute__((weak)) std::span<const tarn_fuzz::SeedRule> tarn_fuzz_seed_rules();
