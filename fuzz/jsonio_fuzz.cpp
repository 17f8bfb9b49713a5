// The one reader of JSON from outside: whatever it accepts must be no deeper
// than its limit, and writing it back must not fail.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/jsonio.hpp"

using namespace tarn_core;

namespace {

// Counted without recursion: the value is what is being checked.
template <class J>
std::size_t depth_of(const J& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const J*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *node) stack.emplace_back(&child, depth + 1);
  }
  return deepest;
}

template <class J>
void check(const Result<J>& parsed, std::size_t max_depth) {
  if (!parsed) return;
  if (depth_of(*parsed) > max_depth) std::abort();
  (void)jsonio::compact(*parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a small depth limit, so that the limit itself is reached.
  const jsonio::Limits limits{.max_depth = std::size_t{data[0]} % 16, .max_bytes = 1 << 20};
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  check(jsonio::parse(text, jsonio::Duplicates::Refuse, limits), limits.max_depth);
  check(jsonio::parse(text, jsonio::Duplicates::LastWins, limits), limits.max_depth);
  check(jsonio::parse_ordered(text, jsonio::Duplicates::Refuse, limits), limits.max_depth);
  check(jsonio::parse_secret(text, limits), limits.max_depth);
  if (jsonio::nesting_depth(text, limits.max_depth) <= limits.max_depth) {
    check(jsonio::parse(text), jsonio::kMaxDepth);
  }
  return 0;
}
