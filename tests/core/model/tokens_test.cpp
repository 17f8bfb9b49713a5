#include "core/model/tokens.hpp"

#include <gtest/gtest.h>

#include "core/model/codec.hpp"

namespace {

using namespace tarn_core::tokens;

TEST(KnownTokens, EveryMintIsAThirtyTwoByteKey) {
  for (const KnownToken& t : kKnownTokens) {
    auto raw = tarn_core::codec::base58_decode(t.mint);
    ASSERT_TRUE(raw.has_value()) << t.mint;
    EXPECT_EQ(raw->size(), 32u) << t.mint;
  }
  EXPECT_EQ(kKnownTokens.front().symbol, "SOL");
  EXPECT_EQ(kKnownTokens.back().symbol, "TRUMP");
}

TEST(ResolveKnownToken, ExactBytesOnly) {
  auto usdc = resolve_known_token("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
  ASSERT_TRUE(usdc.has_value());
  EXPECT_EQ(usdc->name, "USD Coin");
  EXPECT_FALSE(resolve_known_token("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v ").has_value());
  EXPECT_FALSE(resolve_known_token("").has_value());
}

TEST(DisplaySymbol, Table) {
  struct Case {
    const char* mint;
    const char* symbol;
  } cases[] = {
      {"So11111111111111111111111111111111111111112", "SOL"},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "USDC"},
      {"J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn", "JitoSOL"},
      {"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", "9xQe\u2026VFin"},
      {"native", "native"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(display_symbol(c.mint), c.symbol) << c.mint;
}

// The native asset's names and the wrapped mint are both SOL, told apart;
// a near spelling or padded text is neither.
TEST(SolMint, NamesOfTheNativeAssetAndTheWrappedMint) {
  const struct {
    const char* mint;
    SolMint want;
  } cases[] = {
      {"", SolMint::Native},
      {"SOL", SolMint::Native},
      {"sol", SolMint::Native},
      {"Sol", SolMint::Native},
      {"Native", SolMint::Native},
      {"NATIVE", SolMint::Native},
      {"So11111111111111111111111111111111111111112", SolMint::Wrapped},
      {"So11111111111111111111111111111111111111113", SolMint::NotSol},
      {"so11111111111111111111111111111111111111112", SolMint::NotSol},
      {" sol", SolMint::NotSol},
      {"wsol", SolMint::NotSol},
      {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", SolMint::NotSol},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sol_mint(c.mint), c.want) << "'" << c.mint << "'";
    EXPECT_EQ(is_sol(c.mint), c.want != SolMint::NotSol) << "'" << c.mint << "'";
  }
}

TEST(GeckoIdForMint, Table) {
  struct Case {
    const char* mint;
    const char* id;  // null: none
  } cases[] = {
      {"native", "solana"},
      {"Native", "solana"},
      {"NATIVE", "solana"},
      {"SOL", "solana"},
      {"", "solana"},
      {"So11111111111111111111111111111111111111112", "solana"},
      {"mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So", "msol"},
      {"6p6xgHyF7AeE6TZkSmFsko444wqoP15icUSqi2jfGiPN", "official-trump"},
      {"msolzycxhdygdzu16g5qsh3i5k3z3kzk7ytfqcjm7so", nullptr},
      {" native", nullptr},
      {"nativ", nullptr},
  };
  for (const auto& c : cases) {
    auto id = gecko_id_for_mint(c.mint);
    if (c.id == nullptr) {
      EXPECT_FALSE(id.has_value()) << c.mint;
    } else {
      ASSERT_TRUE(id.has_value()) << c.mint;
      EXPECT_EQ(*id, c.id);
    }
  }
}

}  // namespace
