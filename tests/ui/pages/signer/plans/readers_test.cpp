// The plans' readers of a burn, a nonce and a stake request, and the burn and
// stake account as the chain holds them, without a chain: what each accepts,
// what it refuses and in which words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/burn.hpp"
#include "ui/pages/signer/plans/nonce.hpp"
#include "ui/pages/signer/plans/stake.hpp"

namespace {

namespace tc = tarn_core;
namespace sg = tarn_vault::pages::signer;

TEST(BurnReader, AmountIsWholeRawUnitsAndOneWhenNoneIsGiven) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> amount;
  } amounts[] = {{"", 1}, {"+7", 7}, {"18446744073709551615", UINT64_MAX}, {"0", std::nullopt},
                 {"abc", std::nullopt}, {"1.5", std::nullopt}, {"18446744073709551616", std::nullopt}};
  for (const auto& a : amounts) {
    auto parsed = sg::burn_amount(a.text);
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, a.amount) << a.text;
  }
  EXPECT_EQ(sg::burn_amount("0").error().text(), "Burn amount is 0: nothing to burn");
  EXPECT_EQ(sg::burn_amount("1.5").error().text(), "Invalid burn amount \"1.5\": give whole raw units");
}

TEST(BurnReader, TheBurnIsTheWalletsHoldingOfTheMintOrRefused) {
  const std::string owner = tc::keypair::Keypair::generate().address();
  const std::string mint = tc::keypair::Keypair::generate().address();
  const std::string other_mint = tc::keypair::Keypair::generate().address();
  const std::string account = tc::keypair::Keypair::generate().address();
  const std::string stranger = tc::keypair::Keypair::generate().address();
  const std::string unheld_mint = tc::keypair::Keypair::generate().address();
  const tc::rpc::MintFacts facts{std::string(tc::tx::kTokenProgram), 2, "LOCL", tc::rpc::MintFacts::Source::Metadata,
                                 "Local Token"};
  const auto key = [](const std::string& text) { return *tc::tx::PublicKey::parse(text); };
  const std::vector<tc::rpc::TokenBalance> holdings{
      {stranger, other_mint, "9", "0.09", 2, std::string(tc::tx::kTokenProgram)},
      {account, mint, "500", "5", 2, std::string(tc::tx::kTokenProgram)},
  };
  struct Case {
    const char* what;
    sg::BurnInputs in;
    std::vector<tc::rpc::TokenBalance> holdings;
    const char* refusal;  // nullptr: planned
  } cases[] = {
      {"part of the holding", {key(mint), {}, {}, 120}, holdings, nullptr},
      {"the whole holding", {key(mint), {}, key(account), 500}, holdings, nullptr},
      {"more than held", {key(mint), {}, {}, 501}, holdings,
       "Burn amount 5.01 is more than the 5 this account holds. Nothing was burned."},
      {"an account that is not the wallet's", {key(mint), {}, key(stranger), 1}, holdings,
       "That token account is not this wallet's account of that mint. Nothing was burned."},
      {"a mint the wallet does not hold", {key(unheld_mint), {}, {}, 1}, holdings,
       "This wallet holds 0 of that mint. Wrong CA, or you already burned it."},
      {"an empty holding", {key(mint), {}, {}, 1},
       {{account, mint, "0", "0", 2, std::string(tc::tx::kTokenProgram)}}, "This wallet holds 0 of that mint."},
  };
  for (const auto& c : cases) {
    auto plan = sg::plan_burn(c.in, c.holdings, facts, owner);
    if (c.refusal) {
      ASSERT_FALSE(plan) << c.what;
      EXPECT_EQ(plan.error().text(), c.refusal) << c.what;
      continue;
    }
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().text();
    EXPECT_EQ(plan->account, key(account)) << c.what;
    EXPECT_EQ(plan->held, 500u) << c.what;
    EXPECT_EQ(plan->amount.raw, c.in.amount) << c.what;
    EXPECT_EQ(plan->asset.decimals, 2) << c.what;
    EXPECT_EQ(plan->asset.symbol, "LOCL") << c.what;
    EXPECT_EQ(plan->closes(), c.in.amount == 500) << c.what;
  }
}

TEST(NonceReader, ActionIsOneOfTheKnownWordsExactly) {
  const struct {
    const char* text;
    bool known;
  } words[] = {{"", true},         {"create", true},  {"advance", true}, {"withdraw", true}, {"close", true},
               {"Create", false}, {"delete", false}, {"advance ", false}};
  for (const auto& w : words) EXPECT_EQ(static_cast<bool>(sg::nonce_action(w.text)), w.known) << "\"" << w.text << "\"";
  EXPECT_EQ(sg::nonce_action("Advance").error().text(), "Unknown nonce action \"Advance\": nothing was signed");
}

TEST(StakeReader, ActionIsOneOfTheKnownWordsOrRefused) {
  using A = sg::StakeAction;
  const struct {
    const char* text;
    std::optional<A> action;
  } cases[] = {
      {"", A::CreateAndDelegate},       {"stake", A::CreateAndDelegate}, {"Delegate", A::CreateAndDelegate},
      {"deactivate", A::Deactivate},    {"Deactivate", A::Deactivate},   {"UNSTAKE", A::Deactivate},
      {"withdraw", A::Withdraw},        {"WithDraw", A::Withdraw},       {"deactivat", std::nullopt},
      {"withdraw all", std::nullopt},   {"close", std::nullopt},
  };
  for (const auto& c : cases) {
    auto action = sg::stake_action(c.text);
    ASSERT_EQ(bool(action), c.action.has_value()) << c.text;
    if (c.action) {
      EXPECT_EQ(*action, *c.action) << c.text;
    }
  }
}

TEST(StakeReader, OnlyAnAccountOfTheStakeProgramHasStakeLamports) {
  const std::string address = tc::keypair::Keypair::generate().address();
  const tc::rpc::Account stake{std::string(tc::tx::kStakeProgram), 3'002'282'880, tc::bytes::Bytes(200, 0)};
  const tc::rpc::Account plain{std::string(tc::tx::kSystemProgram), 5'000, {}};
  auto held = sg::stake_account_lamports(address, stake);
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, 3'002'282'880u);
  for (const auto& found : {std::optional<tc::rpc::Account>(plain), std::optional<tc::rpc::Account>()}) {
    auto refused = sg::stake_account_lamports(address, found);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "No stake account at " + address + " on this network");
  }
}

}  // namespace
