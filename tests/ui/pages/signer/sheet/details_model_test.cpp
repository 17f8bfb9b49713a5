// The values shown whole on the confirm sheet: the paying wallet, the
// recipient with its contact name, the memo as signed, the durable nonce, the
// stake's accounts and priority fee, and a token's mint.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/model/signer_vars.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/plans/budget.hpp"
#include "ui/pages/signer/review/review_kind.hpp"
#include "ui/pages/signer/plans/mass_model.hpp"
#include "ui/pages/signer/sheet/details_model.hpp"
#include "ui/pages/signer/sheet/kinds/burn.hpp"
#include "ui/pages/signer/sheet/kinds/reclaim.hpp"
#include "ui/pages/signer/sheet/kinds/stake.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
using signer_test::request_of;

namespace {

const std::string kDest = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kNonce = "7EYnhQoR9YM3N7UoaKRoA44Uy8JeaZV3qyouov87awMs";
const std::string kVote = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
// The priority fee at the default price of a run that signs with the wallet
// alone, and of one that also signs with a new account's key.
const std::string kFeeRow = "PRIORITY FEE||25,000 micro-lamports per unit, at most 0.000002 SOL for 80,000 units\n";
const std::string kNewAccountFeeRow =
    "PRIORITY FEE||25,000 micro-lamports per unit, at most 0.00001 SOL for 400,000 units\n";

tc::store::WalletRecord payer() {
  tc::store::WalletRecord r;
  r.id = "w1";
  r.name = "Main";
  r.address = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
  return r;
}

std::string rendered(const std::vector<sg::DetailRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += r.caption + "|" + r.title + "|" + r.value + (r.address ? "|addr" : "") + "\n";
  return out;
}

TEST(SheetDetails, EveryValueThatChangesWhatIsSignedIsShownWhole) {
  const std::vector<tc::store::Contact> contacts{{"Alice", kDest, true, "manual", 0, ""}};
  const std::string memo = std::string(210, 'm');
  const struct {
    const char* name;
    signer_test::Vars vars;
    std::string shown;
  } cases[] = {
      {"send to a contact with a long memo on a nonce",
       {{sv::kSendDest, kDest}, {sv::kSendAmount, "1"}, {sv::kSendMemo, memo}, {sv::kSendNonce, kNonce}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\n"
       "TO|Alice|" + kDest + "|addr\n"
       "MEMO|Only the first 200 characters are signed|" + std::string(200, 'm') + "\n"
       "DURABLE NONCE|Signed against this nonce account, not a recent blockhash|" + kNonce + "|addr\n"},
      {"send to a stranger",
       {{sv::kSendDest, kNonce}, {sv::kSendAmount, "1"}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nTO||" + kNonce + "|addr\n"},
      // A new stake account signs with a recent blockhash: the nonce is not shown.
      {"new stake",
       {{sv::kStakeAction, "stake"}, {sv::kStakeVote, kVote}, {sv::kStakeAmount, "2"}, {sv::kSendNonce, kNonce},
        {sv::kPriorityMicrolamports, "10000"}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nVOTE ACCOUNT||" + kVote + "|addr\n"
       "PRIORITY FEE||10,000 micro-lamports per unit, at most 0.000004 SOL for 400,000 units\n"},
      {"deactivation on a nonce",
       {{sv::kStakeAction, "deactivate"}, {sv::kUnstakeAccount, kVote}, {sv::kSendNonce, kNonce},
        {sv::kPriorityMicrolamports, "0"}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nSTAKE ACCOUNT||" + kVote + "|addr\n"
       "PRIORITY FEE||None\n"
       "DURABLE NONCE|Signed against this nonce account, not a recent blockhash|" + kNonce + "|addr\n"},
      // Every run that signs with the wallet alone uses the durable nonce: the sheet says so.
      {"nonce close on another nonce",
       {{sv::kNonceAction, "close"}, {sv::kNonceAccount, kVote}, {sv::kSendNonce, kNonce}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nNONCE ACCOUNT||" + kVote + "|addr\n"
       "WITHDRAWS||The account's whole balance, to the paying wallet\n" + kFeeRow +
       "DURABLE NONCE|Signed against this nonce account, not a recent blockhash|" + kNonce + "|addr\n"},
      {"nonce withdrawal of an amount",
       {{sv::kNonceAction, "withdraw"}, {sv::kNonceAccount, kVote}, {sv::kNonceAmount, "0.5"}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nNONCE ACCOUNT||" + kVote + "|addr\n" + kFeeRow},
      {"nonce creation: a new account, a recent blockhash",
       {{sv::kNonceAction, "create"}, {sv::kSendNonce, kNonce}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\n" + kNewAccountFeeRow},
      {"burn from a named account on a nonce",
       {{sv::kBurnMint, kVote}, {sv::kBurnAccount, kDest}, {sv::kSendNonce, kNonce}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nMINT||" + kVote + "|addr\n"
       "TOKEN ACCOUNT||" + kDest + "|addr\n" + kFeeRow +
       "DURABLE NONCE|Signed against this nonce account, not a recent blockhash|" + kNonce + "|addr\n"},
      {"studio action on a mint",
       {{sv::kMintAction, "revoke_mint"}, {sv::kMintMint, kVote}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\nMINT||" + kVote + "|addr\n"
       "GIVES UP|For good|The mint authority: nobody can mint more of this token\n" + kFeeRow},
      {"reclaim on a nonce",
       {{sv::kReclaimAccounts, "[]"}, {sv::kSendNonce, kNonce}},
       "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\n"
       "DURABLE NONCE|Signed against this nonce account, not a recent blockhash|" + kNonce + "|addr\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rendered(sg::request_details(request_of(c.vars), payer(), contacts)), c.shown) << c.name;
  }
}

TEST(SheetDetails, AMassSendShowsEveryAddressItPaysNumberedAsItsOutcomeNamesThem) {
  std::vector<std::string> list;
  for (int i = 0; i < 10; ++i) list.push_back(tc::keypair::Keypair::generate().address());
  std::string dests;
  for (const auto& a : list) dests += a + ";\n";
  dests += list[3] + " not-an-address";  // a repeat and a piece that is left out
  std::string numbered;
  for (std::size_t i = 0; i < list.size(); ++i) numbered += (i < 9 ? " " : "") + std::to_string(i + 1) + " " + list[i] + (i + 1 < list.size() ? "\n" : "");
  const std::string from = "FROM|Main|HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk|addr\n";
  EXPECT_EQ(rendered(sg::request_details(
                request_of({{sv::kMass, "1"}, {sv::kSendAmount, "0.1"}, {sv::kMassDests, dests}, {sv::kSendNonce, kNonce}}),
                payer(), {})),
            from + kFeeRow + "TO|10 addresses, each paid once|" + numbered + "|addr\n" +
                "DURABLE NONCE|Signed against this nonce account, not a recent blockhash|" + kNonce + "|addr\n");
  // A token's mint stands alone until the chain is read, whatever symbol the launcher gives it; then it has
  // the symbol its mint holds, or says that none is known.
  const sg::SignerRequest token_mass = request_of({{sv::kMass, "1"},
                                                   {sv::kSendAmount, "2"},
                                                   {sv::kSendMint, kVote},
                                                   {sv::kSendDecimals, "6"},
                                                   {sv::kSendSymbol, "USDC"},
                                                   {sv::kMassDests, list[0]}});
  const std::string paid = from + kFeeRow + "TO|1 address, paid once|1 " + list[0] + "|addr\n";
  EXPECT_EQ(rendered(sg::request_details(token_mass, payer(), {})), paid + "TOKEN||" + kVote + "|addr\n");
  sg::Reviewed reviewed;
  reviewed.mass = *sg::mass_plan(token_mass);
  for (const auto& [symbol, title] : {std::pair<std::string, std::string>{"LOCL", "LOCL"},
                                      {"", "Unknown token: check its mint address"}}) {
    reviewed.mass->symbol = symbol;
    EXPECT_EQ(rendered(sg::request_details(token_mass, payer(), {}, &reviewed)),
              paid + "TOKEN|" + title + "|" + kVote + "|addr\n");
  }
  // A list without an address shows none; the review says why nothing can be signed.
  EXPECT_EQ(rendered(sg::request_details(request_of({{sv::kMass, "1"}, {sv::kSendAmount, "2"}}), payer(), {})), from);
}

// Every sheet that signs with a priority fee shows it for each transaction
// and, when its run sends several, for all of them together, at the price
// and units the run sets.
TEST(SheetDetails, ThePriorityFeeIsShownPerTransactionAndInTotal) {
  std::string thirty, eleven_accounts;
  for (int i = 0; i < 30; ++i) thirty += tc::keypair::Keypair::generate().address() + " ";
  nlohmann::json accounts = nlohmann::json::array();
  // Two instructions each (a burn and the close): six to a transaction.
  for (int i = 0; i < 11; ++i) accounts.push_back({{"account", tc::keypair::Keypair::generate().address()}, {"amount", 5}});
  const struct {
    const char* name;
    signer_test::Vars vars;
    std::string fee;
  } cases[] = {
      {"a launcher's fee on 30 recipients",
       {{sv::kMass, "1"}, {sv::kSendAmount, "0.01"}, {sv::kMassDests, thirty},
        {sv::kPriorityMicrolamports, "30000000"}, {sv::kComputeUnits, "1400000"}},
       "30,000,000 micro-lamports per unit, at most 0.042 SOL for 1,400,000 units in each of 3 transactions: at most "
       "0.126 SOL in total"},
      {"units past the chain's limit count as the limit",
       {{sv::kBurnMint, kVote}, {sv::kPriorityMicrolamports, "30000000"}, {sv::kComputeUnits, "5000000"}},
       "30,000,000 micro-lamports per unit, at most 0.042 SOL for 5,000,000 units"},
      {"a reclaim of eleven accounts holding tokens",
       {{sv::kReclaimAccounts, accounts.dump()}, {sv::kPriorityMicrolamports, "1000"}},
       "1,000 micro-lamports per unit, at most 0.00000008 SOL for 80,000 units in each of 2 transactions: at most "
       "0.00000016 SOL in total"},
      {"a new nonce account at no priority", {{sv::kNonceAction, "create"}, {sv::kPriorityMicrolamports, "0"}}, "None"},
  };
  for (const auto& c : cases) {
    const auto rows = sg::request_details(request_of(c.vars), payer(), {});
    const auto fee = std::find_if(rows.begin(), rows.end(), [](const sg::DetailRow& r) { return r.caption == "PRIORITY FEE"; });
    ASSERT_NE(fee, rows.end()) << c.name << "\n" << rendered(rows);
    EXPECT_EQ(fee->value, c.fee) << c.name;
  }
}

// The vault's fee maximum judges a request's transactions together: three
// batches each under it are refused when their sum is over it.
TEST(SheetDetails, TheFeeGuardJudgesTheTotalOfARequestsTransactions) {
  const auto mass_of = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += tc::keypair::Keypair::generate().address() + " ";
    return request_of({{sv::kMass, "1"}, {sv::kSendAmount, "0.01"}, {sv::kMassDests, list},
                       {sv::kPriorityMicrolamports, "30000000"}, {sv::kComputeUnits, "1400000"}});
  };
  const struct {
    const char* name;
    sg::SignerRequest request;
    std::optional<std::string> refusal;
  } cases[] = {
      {"one batch of 0.042 SOL", mass_of(10), std::nullopt},
      {"three batches of 0.042 SOL", mass_of(30),
       "Blocked by the vault [R14b]: Priority fee 0.1260 SOL is above the vault maximum of 0.0500 SOL. That is all 3 "
       "transactions of this request together."},
      {"one transaction over the maximum",
       request_of({{sv::kBurnMint, kVote}, {sv::kPriorityMicrolamports, "50000000"}, {sv::kComputeUnits, "1400000"}}),
       "Blocked by the vault [R14b]: Priority fee 0.0700 SOL is above the vault maximum of 0.0500 SOL."},
  };
  for (const auto& c : cases) {
    const auto fees = sg::request_priority_fees(c.request);
    ASSERT_TRUE(fees) << c.name;
    EXPECT_EQ(sg::priority_total_refusal(*fees), c.refusal) << c.name;
  }
}

// A mass list that holds the paying wallet marks it: it is paid like the
// others, but nothing of it leaves the wallet.
TEST(SheetDetails, AMassListHoldingThePayingWalletMarksIt) {
  const std::string other = tc::keypair::Keypair::generate().address();
  const auto request = request_of({{sv::kMass, "1"}, {sv::kSendAmount, "0.5"}, {sv::kMassDests, other + " " + payer().address}});
  const auto rows = sg::request_details(request, payer(), {});
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rendered({rows[2]}), "TO|2 addresses, each paid once; one is this wallet itself|1 " + other + "\n2 " +
                                     payer().address + " (this wallet)|addr\n");
}

TEST(SheetDetails, ATokenRowNamesItsMintAndNeverReadsAsSol) {
  sg::PlannedAsset token;
  token.native = false;
  token.mint = *tarn_core::tx::PublicKey::parse(kDest);
  EXPECT_EQ(rendered({sg::token_row(token)}), "TOKEN|Unknown token: check its mint address|" + kDest + "|addr\n");
  token.symbol = "USDC";
  EXPECT_EQ(rendered({sg::token_row(token)}), "TOKEN|USDC|" + kDest + "|addr\n");
  EXPECT_EQ(rendered({sg::token_row(sg::PlannedAsset{})}), "TOKEN|SOL|Native SOL, not a token account\n");
}

}  // namespace

namespace {

// What the chain said of a reclaim, a burn and a stake account, as rows: each
// amount in its token's units, each address whole, the launcher's words marked.
TEST(SheetDetails, ChainReadRowsOfAReclaimABurnAndAStakeAccount) {
  sg::ReclaimPlan reclaim;
  const auto key = [](const std::string& text) { return *tarn_core::tx::PublicKey::parse(text); };
  reclaim.accounts = {{key(kDest), {}, key(kVote), "BONK", 5, 150'000, 0, 2'039'280},
                      {key(kNonce), {}, key(kVote), "", 6, 0, 0, 2'039'280}};
  EXPECT_EQ(rendered(sg::reclaim_details(reclaim)),
            "ACCOUNT 1|Burns 1.5 BONK · 0.00203928 SOL back|" + kDest + "|addr\n"
            "MINT|BONK|" + kVote + "|addr\n"
            "ACCOUNT 2|Nothing to burn · 0.00203928 SOL back|" + kNonce + "|addr\n"
            "MINT|Unknown token: check its mint address|" + kVote + "|addr\n");

  sg::BurnPlan burn;
  burn.asset = {false, *tarn_core::tx::PublicKey::parse(kVote), std::nullopt, 6, "", {}};
  burn.account = key(kDest);
  burn.held = 5'000'000'000;
  burn.amount = {5'000'000'000, 6, "5000"};
  const std::string account_row = "TOKEN ACCOUNT||" + kDest + "|addr\n";
  EXPECT_EQ(rendered(sg::burn_details(burn, "Spam NFT #12")),
            "TOKEN|Unknown token: check its mint address|" + kVote + "|addr\n" + account_row +
                "NAME GIVEN BY THE APP|Not read from the chain|Spam NFT #12\n"
                "WHOLE BALANCE||All 5000 tokens the account holds; the account is closed and its rent comes back to "
                "you\n");
  burn.amount = {1'500'000, 6, "1.5"};
  burn.asset.symbol = "SPAM";
  EXPECT_EQ(rendered(sg::burn_details(burn, " ")), "TOKEN|SPAM|" + kVote + "|addr\n" + account_row);
  // On the sheet the chain's rows stand where the request's mint stood: the mint is shown once.
  const auto burn_request = request_of({{sv::kBurnMint, kVote}, {sv::kBurnAmount, "1500000"}});
  EXPECT_EQ(rendered(sg::request_details(burn_request, std::nullopt, {})), "MINT||" + kVote + "|addr\n" + kFeeRow);
  sg::Reviewed reviewed;
  reviewed.burn = burn;
  EXPECT_EQ(rendered(sg::request_details(burn_request, std::nullopt, {}, &reviewed)),
            "TOKEN|SPAM|" + kVote + "|addr\n" + account_row + kFeeRow);

  const struct {
    const char* action;
    std::string rows;
  } stakes[] = {
      {"withdraw", "GOES TO|All 2.5 SOL, to Main|" + payer().address + "|addr\n"},
      {"deactivate",
       "STAYS||2.5 SOL stays in the stake account, no longer earning; a withdrawal once it has cooled down moves it "
       "to your wallet\n"},
      {"stake", ""},
  };
  for (const auto& s : stakes) {
    EXPECT_EQ(rendered(sg::stake_lamport_details(request_of({{sv::kStakeAction, s.action}}), 2'500'000'000, payer())),
              s.rows)
        << s.action;
  }
}

}  // namespace
