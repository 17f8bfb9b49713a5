// The name and symbol the wallet shows for a token come from bytes anyone can
// write: a Token-2022 mint's metadata extension or a Token Metadata record.
// Whatever they hold, a token is found exactly where its mint's decimals
// read, and a name or symbol taken from them is one short line with no hidden
// character; the risk flags of bytes that are no mint are all clear.
//
// Input: the mint account's owner (byte 0: SPL Token, Token-2022, other),
// the record's (byte 1: none, the Token Metadata program, another), the mint
// data's length (bytes 2-3, little-endian), the mint data, then the record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/model/shown_text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tc = tarn_core;

namespace {

// Not on the well-known list, so every symbol is the bytes' own.
const std::string kMint = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

std::string owner_of(std::uint8_t selector) {
  switch (selector % 3) {
    case 0: return std::string(tc::rpc::kTokenProgram);
    case 1: return std::string(tc::rpc::kToken2022Program);
    default: return std::string(tc::tx::kSystemProgram);
  }
}

void require_shown(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (char32_t c : tc::anchor_idl::detail::code_points(text)) {
    if (c == U'\n' || c == U'\r' || tc::decode::hidden_char(c)) std::abort();
    ++chars;
  }
  // The cut text ends in one "…".
  if (chars > max_chars + 1) std::abort();
}

}  // namespace

// The holdings' names are read from the data folder: one under /dev/null,
// which nothing can create, so it reads as empty and nothing is left behind,
// not even after a crash.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("HOME", "/dev/null/tarn-token-facts-fuzz", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t mint_size = std::min<std::size_t>(data[2] | (std::size_t{data[3]} << 8), size - 4);
  tc::rpc::Account mint{owner_of(data[0]), 1, tc::bytes::Bytes(data + 4, data + 4 + mint_size)};
  std::optional<tc::rpc::Account> record;
  if (data[1] % 3 != 0) {
    record = tc::rpc::Account{data[1] % 3 == 1 ? std::string(tc::tx::kTokenMetadataProgram)
                                               : std::string(tc::tx::kSystemProgram),
                              1, tc::bytes::Bytes(data + 4 + mint_size, data + size)};
  }

  (void)tc::rpc::token_2022_symbol(mint);
  if (record) (void)tc::rpc::metaplex_symbol(record->data);

  const auto decimals = tc::tx::mint_decimals(mint.owner, mint.data);
  const auto risks = tc::rpc::mint_risks_of(mint);
  if (!decimals && (risks.mint_authority || risks.freeze_authority || risks.transfer_fee || risks.transfer_hook ||
                    risks.permanent_delegate)) {
    std::abort();
  }

  const auto facts = tc::rpc::mint_facts_of(kMint, mint, record);
  if (static_cast<bool>(facts) != decimals.has_value()) std::abort();
  if (!facts) {
    require_shown(facts.error().text(), tc::decode::kShownTextChars + 64);
    return 0;
  }
  if (facts->decimals != *decimals || facts->program != mint.owner) std::abort();
  // With no list entry and no holdings, a symbol is the metadata's or none.
  const bool metadata = facts->source == tc::rpc::MintFacts::Source::Metadata;
  if (metadata == facts->symbol.empty()) std::abort();
  if (!metadata && facts->source != tc::rpc::MintFacts::Source::None) std::abort();
  require_shown(facts->symbol, tc::rpc::kShownSymbolChars);
  require_shown(facts->name, tc::rpc::kShownNameChars);
  return 0;
}
