// What a send will sign, worked out from the request and the mint as the
// chain holds it: SOL always in 9 decimals, a token in its mint's decimals,
// request decimals that differ refused, and the amount shown written from
// the base units.
#include <gtest/gtest.h>

#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "tests/ui/pages/signer/send_texts.hpp"

namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;

namespace {

const std::string kDest = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kOdd = "7EYnhQoR9YM3N7UoaKRoA44Uy8JeaZV3qyouov87awMs";
const std::string kWsol = "So11111111111111111111111111111111111111112";

// The chain as the lookup sees it: USDC (6 decimals, listed), an unnamed
// Token-2022 mint of 2 decimals, nothing else.
tc::Result<tc::rpc::MintFacts> chain_lookup(const std::string& mint) {
  using Source = tc::rpc::MintFacts::Source;
  if (mint == kUsdc) return tc::rpc::MintFacts{std::string(tc::tx::kTokenProgram), 6, "USDC", Source::KnownList};
  if (mint == kOdd) return tc::rpc::MintFacts{std::string(tc::tx::kToken2022Program), 2, "", Source::None};
  return tc::Error::message("No token mint at " + mint + " on this network");
}

TEST(SendPlan, TheAmountIsReadInTheAssetsOwnDecimals) {
  const struct {
    const char* name;
    std::string mint, amount, decimals;
    std::uint64_t raw;
    std::uint8_t used;
    std::string shown, with_symbol;
  } cases[] = {
      {"SOL", "", "0.5", "", 500'000'000, 9, "0.5", "0.5 SOL"},
      {"SOL by name", "Native", "2", "", 2'000'000'000, 9, "2", "2 SOL"},
      {"wrapped SOL is a SOL transfer", kWsol, "0.001", "", 1'000'000, 9, "0.001", "0.001 SOL"},
      {"wrapped SOL with SOL's decimals", kWsol, "0.001", "9", 1'000'000, 9, "0.001", "0.001 SOL"},
      {"shown from the base units", "sol", "1.500", "", 1'500'000'000, 9, "1.5", "1.5 SOL"},
      {"listed token", kUsdc, "2.5", "", 2'500'000, 6, "2.5", "2.5 USDC"},
      {"listed token with its decimals", kUsdc, "2.5", "6", 2'500'000, 6, "2.5", "2.5 USDC"},
      {"unnamed token", kOdd, "12.34", "", 1234, 2, "12.34", "12.34"},
  };
  for (const auto& c : cases) {
    auto plan = signer_test::plan_send_texts(kDest, c.amount, c.mint, c.decimals, chain_lookup);
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().text();
    EXPECT_EQ(plan->amount.raw, c.raw) << c.name;
    EXPECT_EQ(plan->amount.decimals, c.used) << c.name;
    EXPECT_EQ(plan->amount.shown, c.shown) << c.name;
    EXPECT_EQ(sg::amount_with_symbol(plan->amount, plan->asset), c.with_symbol) << c.name;
    EXPECT_EQ(plan->asset.native, c.mint.empty() || c.used == 9) << c.name;
    EXPECT_EQ(plan->destination.text(), kDest);
  }
}

TEST(SendPlan, WhatCannotBeSignedAsShownIsRefused) {
  const struct {
    const char* name;
    std::string dest, mint, amount, decimals, refusal;
  } cases[] = {
      // The request's decimals would make 0.001 "SOL" a whole SOL.
      {"wrapped SOL with other decimals", kDest, kWsol, "0.001", "12", "The request gives 12 decimals, but SOL has 9"},
      {"token with other decimals", kDest, kUsdc, "2.5", "9", "but the token's mint on chain has 6"},
      {"decimals that are no number", kDest, kUsdc, "2.5", "six", "The request gives six decimals"},
      {"no mint there", kDest, "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T", "1", "", "Can't read the token"},
      {"more digits than the token has", kDest, kOdd, "1.234", "", "Invalid amount (max 2 decimal places)"},
      {"zero", kDest, "", "0.000", "", "Invalid amount"},
      {"no amount", kDest, "", "", "", "Invalid amount"},
      {"bad destination", "not-an-address", "", "1", "", "Invalid destination"},
  };
  for (const auto& c : cases) {
    auto plan = signer_test::plan_send_texts(c.dest, c.amount, c.mint, c.decimals, chain_lookup);
    ASSERT_FALSE(plan) << c.name;
    EXPECT_NE(plan.error().text().find(c.refusal), std::string::npos) << c.name << ": " << plan.error().text();
  }
}

}  // namespace
