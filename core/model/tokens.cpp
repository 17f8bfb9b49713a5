#include "core/model/tokens.hpp"

#include "core/model/format.hpp"
#include "core/model/text.hpp"

namespace tarn_core::tokens {

std::optional<KnownToken> resolve_known_token(std::string_view mint) {
  for (const KnownToken& t : kKnownTokens) {
    if (t.mint == mint) return t;
  }
  return std::nullopt;
}

std::string display_symbol(std::string_view mint) {
  if (auto t = resolve_known_token(mint)) return std::string(t->symbol);
  return format::shorten_address(mint);
}

std::optional<std::string_view> gecko_id_for_mint(std::string_view mint) {
  if (text::ascii_lower(mint) == "native") return "solana";
  if (auto t = resolve_known_token(mint)) return t->coin_id;
  return std::nullopt;
}

}  // namespace tarn_core::tokens
