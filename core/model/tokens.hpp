#pragma once
// The compiled-in table of well-known tokens: display symbols and market-data ids.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarn_core::tokens {

struct KnownToken {
  std::string_view mint;
  std::string_view symbol;
  std::string_view name;
  std::string_view coin_id;
};

inline constexpr std::string_view kWrappedSolMint = "So11111111111111111111111111111111111111112";
inline constexpr std::string_view kUsdcMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
inline constexpr std::string_view kUsdtMint = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";

inline constexpr std::array<KnownToken, 13> kKnownTokens{{
    {kWrappedSolMint, "SOL", "Solana", "solana"},
    {kUsdcMint, "USDC", "USD Coin", "usd-coin"},
    {kUsdtMint, "USDT", "Tether", "tether"},
    {"DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", "BONK", "Bonk", "bonk"},
    {"JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN", "JUP", "Jupiter", "jupiter-exchange-solana"},
    {"HZ1JovNiVvGrGNiiYvEozEVgZ58xaU3RKwX8eACQBCt3", "PYTH", "Pyth Network", "pyth-network"},
    {"jtojtomepa8beP8AuQc6eXt5FriJwfFMwQx2v2f9mCL", "JTO", "Jito", "jito-governance-token"},
    {"EKpQGSJtjMFqKZ9KQanSqYXRcF8fBopzLHYxdM65zcjm", "WIF", "dogwifhat", "dogwifcoin"},
    {"J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn", "JitoSOL", "Jito Staked SOL", "jito-staked-sol"},
    {"mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So", "mSOL", "Marinade Staked SOL", "msol"},
    {"rndrizKT3MK1iimdxRdWabcF7Zg7AR5T4nud4EkHBof", "RENDER", "Render", "render-token"},
    {"2zMMhcVQEXDtdE6vsFS7S7D5oUodfJHE8vd1gnBouauv", "PENGU", "Pudgy Penguins", "pudgy-penguins"},
    {"6p6xgHyF7AeE6TZkSmFsko444wqoP15icUSqi2jfGiPN", "TRUMP", "Official Trump", "official-trump"},
}};

// How a mint text names SOL. "", "SOL" and "native" (in any letter case)
// name the native asset, paid as lamports; the wrapped-SOL mint's address
// names wrapped SOL, held in a token account. The text is taken as given,
// without trimming.
enum class SolMint : std::uint8_t { NotSol, Native, Wrapped };
SolMint sol_mint(std::string_view mint);
// Either of them: SOL, however named.
bool is_sol(std::string_view mint);

// The row whose mint equals the text exactly.
std::optional<KnownToken> resolve_known_token(std::string_view mint);
// "SOL" for wrapped SOL, the table's symbol, else the shortened mint.
std::string display_symbol(std::string_view mint);
// The market-data coin id; every name of SOL is "solana".
std::optional<std::string_view> gecko_id_for_mint(std::string_view mint);

}  // namespace tarn_core::tokens
