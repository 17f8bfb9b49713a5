// The mint studio request read once: good and bad values, the lines the
// sheet shows for a create, and the acknowledgement a power given to another
// key needs.
#include <gtest/gtest.h>

#include "core/model/signer_vars.hpp"
#include "core/tx/tx.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/plans/mint_plan.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
using signer_test::request_of;

namespace {

const std::string kWallet = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
const std::string kStranger = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kOther = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";

std::string rendered(const std::vector<sg::MintLine>& lines) {
  std::string out;
  for (const auto& l : lines) out += l.caption + "|" + l.title + "|" + l.value + (l.address ? "|addr" : "") + "\n";
  return out;
}

sg::MintHolder key(const std::string& address) {
  return sg::MintHolder{sg::MintHolder::Key, *tc::tx::PublicKey::parse(address)};
}

TEST(MintPlan, GoodValuesAreReadOnceIntoTheirTypes) {
  const sg::MintHolder nobody{sg::MintHolder::Nobody, {}};
  const struct {
    const char* name;
    signer_test::Vars vars;
    std::function<void(const sg::MintPlan&)> check;
  } cases[] = {
      {"defaults of a create", {{sv::kMintName, "Tarn"}},
       [](const sg::MintPlan& p) {
         EXPECT_EQ(p.action, sg::MintAction::Create);
         EXPECT_FALSE(p.classic());
         EXPECT_EQ(p.name, "Tarn");
         EXPECT_EQ(p.symbol, "TOKEN");
         EXPECT_EQ(p.decimals, 6);
         EXPECT_EQ(p.supply_raw, 0u);
         EXPECT_EQ(p.fee_max, sg::kNoFeeCap);
         EXPECT_EQ(p.mint_authority, sg::MintHolder{});
         EXPECT_FALSE(p.given_address);
       }},
      {"supply in its decimals", {{sv::kMintSupply, "1.5"}, {sv::kMintDecimals, "+9"}, {sv::kMintProgram, "SPL"}},
       [](const sg::MintPlan& p) {
         EXPECT_TRUE(p.classic());
         EXPECT_EQ(p.supply_raw, 1'500'000'000u);
       }},
      {"a fee of all of a transfer, capped, governed by others",
       {{sv::kMintFeeBps, "10000"}, {sv::kMintFeeMax, "2.5"}, {sv::kMintFeeAuth, kStranger},
        {sv::kMintFeeWithdraw, kOther}, {sv::kMintProgram, "token-2022"}},
       [&](const sg::MintPlan& p) {
         EXPECT_EQ(p.fee_bps, 10000);
         EXPECT_EQ(p.fee_max, 2'500'000u);
         EXPECT_EQ(p.fee_config_authority, key(kStranger));
         EXPECT_EQ(p.fee_withdraw_authority, key(kOther));
       }},
      {"a fee cap of 0 is no cap", {{sv::kMintFeeBps, "1"}, {sv::kMintFeeMax, "0"}},
       [](const sg::MintPlan& p) { EXPECT_EQ(p.fee_max, sg::kNoFeeCap); }},
      {"flags and a negative rate",
       {{sv::kMintRevoke, "yes"}, {sv::kMintRevokeFreeze, "false"}, {sv::kMintRevokeUpdate, "1"},
        {sv::kMintInterest, "-250"}, {sv::kMintDelegate, "TRUE"}},
       [&](const sg::MintPlan& p) {
         EXPECT_EQ(p.mint_authority, nobody);
         EXPECT_EQ(p.freeze_authority, sg::MintHolder{});
         EXPECT_EQ(p.update_authority, nobody);
         EXPECT_EQ(p.interest_rate, -250);
         EXPECT_TRUE(p.permanent_delegate);
       }},
      {"a given key's address",
       {{sv::kMintSecret, "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]"}},
       [](const sg::MintPlan& p) {
         ASSERT_TRUE(p.given_address);
         auto key = sg::mint_keypair(p.secret);
         ASSERT_TRUE(key);
         EXPECT_EQ(p.given_address->text(), key->address());
       }},
      {"an action on a mint", {{sv::kMintAction, "mintmore"}, {sv::kMintMint, kOther}, {sv::kMintSupply, "5"}},
       [](const sg::MintPlan& p) {
         EXPECT_EQ(p.action, sg::MintAction::MintMore);
         ASSERT_TRUE(p.mint);
         EXPECT_EQ(p.mint->text(), kOther);
         EXPECT_EQ(p.supply.shown(), "5");
         EXPECT_EQ(p.name, "");  // an update keeps what it is not given
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = sg::mint_plan(request_of(c.vars));
    ASSERT_TRUE(plan) << plan.error().text();
    c.check(*plan);
  }
}

TEST(MintPlan, WhatDoesNotParseIsRefusedWithTheReason) {
  const std::string name33(33, 'n');
  const struct {
    signer_test::Vars vars;
    std::string refusal;  // the start of it
  } cases[] = {
      {{{sv::kMintDecimals, "300"}}, "The decimals \u201c300\u201d are not a whole number from 0 to 255. Nothing was signed."},
      {{{sv::kMintDecimals, "-1"}}, "The decimals \u201c-1\u201d are not"},
      {{{sv::kMintDecimals, "6.0"}}, "The decimals \u201c6.0\u201d are not"},
      {{{sv::kMintSupply, "1.2345678"}}, "The supply \u201c1.2345678\u201d is not an amount with 6 decimals"},
      {{{sv::kMintSupply, "lots"}}, "The supply \u201clots\u201d is not an amount"},
      {{{sv::kMintFeeBps, "10001"}}, "A transfer fee of 10,001 basis points is more than all of a transfer (10,000)."},
      {{{sv::kMintFeeBps, "1%"}}, "The transfer fee \u201c1%\u201d is not a whole number this mint can hold."},
      {{{sv::kMintInterest, "40000"}}, "The interest rate \u201c40000\u201d is not a whole number"},
      {{{sv::kMintFeeBps, "5"}, {sv::kMintFeeMax, "much"}}, "The maximum transfer fee \u201cmuch\u201d is not an amount"},
      {{{sv::kMintFeeBps, "5"}, {sv::kMintFeeAuth, "nope"}}, "The transfer-fee authority \u201cnope\u201d is not an address."},
      {{{sv::kMintFeeWithdraw, kStranger}}, "A transfer-fee authority or maximum is given, but no transfer fee."},
      {{{sv::kMintRevokeFreeze, "maybe"}}, "The request's \u201cgive up the freeze authority\u201d reads \u201cmaybe\u201d"},
      {{{sv::kMintProgram, "token22x"}}, "The token program \u201ctoken22x\u201d is neither SPL Token nor Token-2022."},
      {{{sv::kMintProgram, "spl"}, {sv::kMintFeeBps, "50"}}, "An SPL Token mint cannot hold a transfer fee"},
      {{{sv::kMintProgram, "spl"}, {sv::kMintName, name33}}, "The token's name is longer than the 32 bytes"},
      {{{sv::kMintName, "My\nToken"}}, "The token's name holds characters that cannot be shown."},
      {{{sv::kMintSymbol, "MI\u202eNE"}}, "The token's symbol holds characters that cannot be shown."},
      {{{sv::kMintSecret, "[1,2]"}}, "The new mint's key does not read: Mint secret must be 32 or 64 bytes."},
      {{{sv::kMintAction, "mintmore"}}, "Need a mint"},
      {{{sv::kMintAction, "update"}}, "Need a mint to update"},
      {{{sv::kMintAction, "burn"}, {sv::kMintMint, "xyz"}}, "The mint \u201cxyz\u201d is not an address."},
      // An action's amount is read once, here: its units wait only for the mint's decimals.
      {{{sv::kMintAction, "burn"}, {sv::kMintMint, kOther}, {sv::kMintSupply, "lots"}},
       "The amount \u201clots\u201d is not an amount"},
      {{{sv::kMintAction, "Create"}}, "Unknown token action \"Create\": nothing was signed"},
  };
  for (const auto& c : cases) {
    auto plan = sg::mint_plan(request_of(c.vars));
    ASSERT_FALSE(plan) << c.refusal;
    EXPECT_EQ(plan.error().text().substr(0, c.refusal.size()), c.refusal);
  }
}

// The create a launcher hides a stranger's fee powers in: every extension
// with its values, every power with the whole address that holds it, and
// the box's words naming what the stranger can do.
TEST(MintPlan, ACreateShowsEveryExtensionAndWhoHoldsEachPower) {
  auto plan = sg::mint_plan(request_of({{sv::kMintName, "My Token"},
                                        {sv::kMintSymbol, "MINE"},
                                        {sv::kMintSupply, "1000"},
                                        {sv::kMintFeeBps, "10000"},
                                        {sv::kMintFeeAuth, kStranger},
                                        {sv::kMintFeeWithdraw, kStranger}}));
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(rendered(sg::mint_lines(*plan, kWallet)),
            "STANDARD||Token-2022\n"
            "TRANSFER FEE|Withheld from every transfer|100% (10000 bps), with no upper limit\n"
            "ANOTHER KEY|Can change the transfer fee and withdraw the fees withheld|" + kStranger + "|addr\n"
            "YOUR WALLET|Can mint more MINE; freeze and thaw any MINE account; change the name, symbol and URI; and "
            "point the token at other metadata|" + kWallet + "|addr\n"
            "DECIMALS||6\n");
  EXPECT_EQ(sg::mint_ack_words(*plan, kWallet),
            "I understand " + kStranger + ", not this wallet, can change the transfer fee and withdraw the fees withheld");
  // The same powers given to the wallet's own address are the wallet's: no box.
  EXPECT_EQ(sg::mint_ack_words(*plan, kStranger), "");

  auto every = sg::mint_plan(request_of({{sv::kMintSymbol, "TT"},
                                         {sv::kMintDecimals, "2"},
                                         {sv::kMintUri, "https://example.invalid/t.json"},
                                         {sv::kMintDesc, "a test"},
                                         {sv::kMintFeeBps, "150"},
                                         {sv::kMintFeeMax, "5"},
                                         {sv::kMintFeeWithdraw, kOther},
                                         {sv::kMintInterest, "250"},
                                         {sv::kMintClose, "1"},
                                         {sv::kMintDelegate, "1"},
                                         {sv::kMintSoulbound, "1"},
                                         {sv::kMintFrozen, "1"},
                                         {sv::kMintRevoke, "1"},
                                         {sv::kMintRevokeFreeze, "1"}}));
  ASSERT_TRUE(every) << every.error().text();
  EXPECT_EQ(rendered(sg::mint_lines(*every, kWallet)),
            "STANDARD||Token-2022\n"
            "TRANSFER FEE|Withheld from every transfer|1.5% (150 bps), at most 5 TT a transfer\n"
            "INTEREST|Shown balances grow at this rate; nothing is minted|2.5% a year (250 bps)\n"
            "NON-TRANSFERABLE||Holders can never send TT on\n"
            "DEFAULT FROZEN||New TT accounts start frozen until the freeze authority thaws them\n"
            "ANOTHER KEY|Can withdraw the fees withheld|" + kOther + "|addr\n"
            "NOBODY|Given up in this transaction, for good|Nobody can mint more TT and freeze and thaw any TT account\n"
            "YOUR WALLET|Can change the transfer fee; change the name, symbol and URI; close the mint once its supply "
            "is 0; move or burn TT from any account; change the interest rate; and point the token at other "
            "metadata|" + kWallet + "|addr\n"
            "DECIMALS||2\n"
            "URI||https://example.invalid/t.json|addr\n"
            "DESCRIPTION||a test\n");
  EXPECT_EQ(sg::mint_ack_words(*every, kWallet),
            "I understand " + kOther + ", not this wallet, can withdraw the fees withheld");

  // A classic mint has no extensions and no pointer; its wallet-held powers need no box.
  auto classic = sg::mint_plan(request_of({{sv::kMintProgram, "spl"}, {sv::kMintSymbol, "CLS"}}));
  ASSERT_TRUE(classic) << classic.error().text();
  EXPECT_EQ(rendered(sg::mint_lines(*classic, kWallet)),
            "STANDARD||SPL Token\n"
            "YOUR WALLET|Can mint more CLS; freeze and thaw any CLS account; and change the name, "
            "symbol and URI|" + kWallet + "|addr\nDECIMALS||6\n");
  EXPECT_EQ(sg::mint_ack_words(*classic, kWallet), "");
}

}  // namespace
