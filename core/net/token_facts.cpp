#include "core/net/token_facts.hpp"

#include "core/model/shown_text.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"
#include "core/net/coingecko.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

namespace tarn_core::rpc {

namespace {

// A Token-2022 mint with extensions is padded past the size of a token
// account and marks itself at kAccountTypeOffset, its extensions following as
// type-length-value entries.
constexpr std::size_t kAccountTypeOffset = 165;
constexpr std::uint8_t kAccountTypeMint = 1;
constexpr std::uint16_t kTokenMetadataExtension = 19;
// The Token Metadata program's record: key, update authority, mint, then the texts.
constexpr std::uint8_t kMetadataKeyV1 = 4;
constexpr std::size_t kMetadataTextsOffset = 1 + 32 + 32;
// Texts longer than these are not a symbol.
constexpr std::uint32_t kMaxStoredText = 200;

// A Borsh string: a 32-bit length, then the bytes.
std::optional<std::string> borsh_text(bytes::ByteReader& r) {
  auto length = r.u32_le();
  if (!length || *length > kMaxStoredText) return std::nullopt;
  auto bytes = r.bytes(*length);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool skip_text(bytes::ByteReader& r) { return borsh_text(r).has_value(); }

// The record pads its texts with NUL bytes to a fixed length.
std::string without_padding(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::string> shown_symbol(std::optional<std::string> symbol) {
  if (!symbol) return std::nullopt;
  std::string trimmed = text::trim(without_padding(std::move(*symbol)));
  if (trimmed.empty()) return std::nullopt;
  return decode::one_line(trimmed, kShownSymbolChars);
}

}  // namespace

std::optional<std::string> token_2022_symbol(const Account& mint_account) {
  if (!programs::ProgramIds::is_token_2022(mint_account.owner)) return std::nullopt;
  bytes::ByteReader r(mint_account.data);
  if (!r.seek(kAccountTypeOffset) || r.u8() != kAccountTypeMint) return std::nullopt;
  while (!r.at_end()) {
    auto type = r.u16_le();
    auto length = r.u16_le();
    if (!type || !length) return std::nullopt;
    auto value = r.bytes(*length);
    if (!value) return std::nullopt;
    if (*type != kTokenMetadataExtension) continue;
    bytes::ByteReader fields(*value);
    // The update authority and the mint come before the texts.
    if (!fields.skip(64) || !skip_text(fields)) return std::nullopt;
    return borsh_text(fields);
  }
  return std::nullopt;
}

std::optional<std::string> metaplex_symbol(std::span<const std::uint8_t> record) {
  bytes::ByteReader r(record);
  if (r.u8() != kMetadataKeyV1 || !r.seek(kMetadataTextsOffset) || !skip_text(r)) return std::nullopt;
  return borsh_text(r);
}

Result<MintFacts> mint_facts(const Rpc& rpc, const std::string& mint) {
  if (!format::looks_like_pubkey(mint)) {
    // Appended, not "literal" + text: GCC 12 warns falsely about the insert at the front.
    std::string why = "\"";
    why += decode::one_line(mint);
    why += "\" is not a mint address";
    return Error::message(why);
  }
  auto account = rpc.get_account(mint);
  if (!account) return std::move(account).error();
  const auto decimals = *account ? tx::mint_decimals((*account)->owner, (*account)->data) : std::nullopt;
  if (!decimals) return Error::message("No token mint at " + mint + " on this network");
  MintFacts facts;
  facts.program = (*account)->owner;
  facts.decimals = *decimals;

  auto found = [&facts](std::optional<std::string> symbol, MintFacts::Source source) {
    if (!facts.symbol.empty() || !symbol) return;
    facts.symbol = std::move(*symbol);
    facts.source = source;
  };
  if (auto known = tokens::resolve_known_token(mint)) found(std::string(known->symbol), MintFacts::Source::KnownList);
  if (facts.symbol.empty()) found(shown_symbol(token_2022_symbol(**account)), MintFacts::Source::Metadata);
  if (facts.symbol.empty()) {
    if (auto pda = tx::metaplex_metadata_pda(mint)) {
      auto record = rpc.get_account(*pda);
      if (record && *record && (*record)->owner == tx::kTokenMetadataProgram) {
        found(shown_symbol(metaplex_symbol((*record)->data)), MintFacts::Source::Metadata);
      }
    }
  }
  if (facts.symbol.empty()) {
    if (auto cached = coingecko::cached_mint(mint)) found(shown_symbol(cached->symbol), MintFacts::Source::Holdings);
  }
  return facts;
}

}  // namespace tarn_core::rpc
