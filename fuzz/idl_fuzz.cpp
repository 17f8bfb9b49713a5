// Untrusted IDL JSON, IDL accounts and instruction data through the Anchor
// IDL module. The first byte picks the path:
//   0: the rest is IDL JSON for parse_idl, then a few data prefixes are decoded with it;
//   1: the rest is instruction data decoded with the all-types IDL;
//   2: the rest is an IDL account for parse_idl_account.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/inspect/anchor_idl.hpp"
#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/jsonio.hpp"

namespace idl = tarn_core::anchor_idl;

namespace {

const idl::Idl& all_types() {
  static const idl::Idl parsed = [] {
    auto path = std::filesystem::path(TARN_SOURCE_DIR) / "tests" / "fixtures" / "anchor_idl" / "all_types.json";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = tarn_core::jsonio::parse(text.str());
    if (!doc) __builtin_trap();
    auto idl = idl::parse_idl(*doc);
    if (!idl) __builtin_trap();
    return std::move(idl).value();
  }();
  return parsed;
}

void decode_all(const idl::Idl& i, const tarn_core::tx::Instruction& ix) {
  auto d = idl::decode_with(i, ix, "on-chain");
  if (!d) return;
  for (const auto& [name, text] : d->args) {
    // Every argument text stays within its cap (160 characters and the ellipsis).
    if (text.size() > idl::kMaxArgChars * 4 + 3) __builtin_trap();
  }
  (void)d->lines(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  tarn_core::tx::Instruction ix;
  ix.program_id = "Ar11Types1111111111111111111111111111111111";
  ix.accounts = {{ix.program_id}, {"11111111111111111111111111111111"}};
  switch (mode % 3) {
    case 0: {
      auto doc = tarn_core::jsonio::parse({reinterpret_cast<const char*>(rest.data()), rest.size()},
                                          tarn_core::jsonio::Duplicates::LastWins);
      if (!doc) return 0;
      auto parsed = idl::parse_idl(*doc);
      if (!parsed) return 0;
      (void)parsed->display_name();
      for (const auto& cand : parsed->instructions) {
        ix.data = cand.discriminator;
        ix.data.insert(ix.data.end(), rest.begin(), rest.begin() + std::min<std::size_t>(rest.size(), 64));
        decode_all(*parsed, ix);
      }
      break;
    }
    case 1:
      ix.data.assign(rest.begin(), rest.end());
      decode_all(all_types(), ix);
      break;
    case 2:
      (void)idl::parse_idl_account(rest);
      break;
  }
  return 0;
}
