/*
 * Classifies a mint text as native SOL, wrapped SOL or another token, and looks up symbols and
 * coin ids by a linear search of the compiled-in table.
 */
#include "core/model/tokens.hpp"

#include "core/model/format.hpp"
#include "core/model/text.hpp"

namespace tarn_core::tokens {

SolMint sol_mint(std::string_view mint) {
  // The address is compared before lower-casing, because base58 is case-sensitive.
  if (mint == kWrappedSolMint) return SolMint::Wrapped;
  const std::string lower = text::ascii_lower(mint);
  return mint.empty() || lower == "sol" || lower == "native" ? SolMint::Native : SolMint::NotSol;
}

bool is_sol(std::string_view mint) { return sol_mint(mint) != SolMint::NotSol; }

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
  // Native names have no row in the table, whose SOL row is keyed by the wrapped mint, so they are
  // answered first.
  if (sol_mint(mint) == SolMint::Native) return "solana";
  if (auto t = resolve_known_token(mint)) return t->coin_id;
  return std::nullopt;
}

}  // namespace tarn_core::tokens
