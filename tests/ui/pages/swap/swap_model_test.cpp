// The Swap page's decisions without a window: the token lists and presets,
// the checks before a quote, the quote's lines and the review's texts.
#include <gtest/gtest.h>

#include "core/model/signer_vars.hpp"
#include "core/tx/system.hpp"
#include "core/tx/message.hpp"
#include "tests/support/support.hpp"
#include "ui/pages/swap/swap_model.hpp"

namespace tarn_vault::pages::swap {
namespace {

using tarn_core::rpc::Snapshot;
using tarn_core::rpc::TokenBalance;

// kJup is one of the well-known tokens and shows under its symbol. kOther is not, so it shows as
// the first and last four characters of its mint unless a symbol is supplied. The list tests rely
// on that difference.
constexpr const char* kJup = "JUPyiwrYJFskUPiHa7hkeR8VUtAeFoSYbKedZNsDvCN";
constexpr const char* kOther = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";

// The raw amount is a string in the token's smallest units, so "1234500" with 6 decimals means
// 1.2345.
TokenBalance held(const char* mint, const char* raw, std::uint8_t decimals) {
  TokenBalance t;
  t.mint = mint;
  t.amount_raw = raw;
  t.decimals = decimals;
  return t;
}

// Keeps the list's order, so comparing two results checks the order of the rows as well as which
// tokens they hold.
std::vector<std::string> mints(const std::vector<Asset>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.mint);
  return out;
}

TEST(SwapLists, BeforeTheFirstSnapshotPayIsSolAndReceiveIsTheWellKnownTokensWithUsdcSelected) {
  const Filled f = fill(Snapshot{}, Presets{});
  ASSERT_EQ(f.lists.pay.size(), 1u);
  EXPECT_EQ(f.lists.pay[0], (Asset{std::string(kWrappedSolMint), "SOL", 0, 9}));
  ASSERT_EQ(f.lists.receive.size(), 13u);
  EXPECT_EQ(f.lists.receive[0], (Asset{std::string(kWrappedSolMint), "SOL", 0, 9}));
  EXPECT_EQ(f.lists.receive[1], (Asset{std::string(kUsdcMint), "USDC", 0, std::nullopt}));
  // A token not held has no decimals until its mint on the chain gives them.
  for (std::size_t i = 1; i < f.lists.receive.size(); ++i) {
    // The loop starts at row 1 because row 0 is SOL, whose 9 decimals are known without any
    // holding.
    EXPECT_FALSE(f.lists.receive[i].decimals) << f.lists.receive[i].symbol;
  }
  EXPECT_EQ(f.pay_row, 0u);
  // Row 0 is SOL, already taken by the pay side, so the receive side starts on the next row.
  EXPECT_EQ(f.receive_row, 1u);
  EXPECT_FALSE(f.amount);
  EXPECT_EQ(pay_rows(f.lists.pay), std::vector<std::string>{"SOL  0"});
}

TEST(SwapLists, AHeldWellKnownTokenIsListedOnceWithItsHeldBalance) {
  Snapshot s;
  s.lamports = 2'500'000'000;
  // The third holding is wrapped SOL, which shares its mint with the SOL row. It must not add a
  // second row or replace the lamport balance: the lists below still show SOL once, at 2.5 and not
  // at the 9 raw units held here.
  s.tokens = {held(kJup, "1234500", 6), held(kOther, "7", 0), held(std::string(kWrappedSolMint).c_str(), "9", 9)};
  const AssetLists lists = build_asset_lists(s);
  EXPECT_EQ(mints(lists.pay), (std::vector<std::string>{std::string(kWrappedSolMint), kJup, kOther}));
  // Each amount is the raw value divided by ten to the power of its decimals, with trailing zeros
  // dropped: 2,500,000,000 lamports at 9 decimals give 2.5, and 1,234,500 at 6 give 1.2345.
  EXPECT_EQ(pay_rows(lists.pay), (std::vector<std::string>{"SOL  2.5", "JUP  1.2345", "7xKX\u2026gAsU  7"}));
  // The 13 rows offered without holdings plus kOther. JUP and SOL already have rows, so holding
  // them adds none.
  EXPECT_EQ(lists.receive.size(), 14u);
  const auto jup = row_of(lists.receive, kJup);
  ASSERT_TRUE(jup);
  // Holding the token fills in its existing row: the raw string becomes a number and the decimals
  // are now known.
  EXPECT_EQ(lists.receive[*jup], (Asset{kJup, "JUP", 1'234'500, 6}));
  EXPECT_EQ(lists.receive.back().mint, kOther);
  EXPECT_EQ(balance_text(lists.pay[1]), "Balance: 1.2345 JUP");
}

// The last wallet's snapshot stays through a switch whose refresh failed: the
// wallet now active pays none of that wallet's tokens and shows no balance.
TEST(SwapLists, AnotherWalletsSnapshotListsNoneOfItsTokensOrBalances) {
  Snapshot s;
  s.lamports = 2'500'000'000;
  s.tokens = {held(kJup, "1234500", 6), held(kOther, "7", 0)};
  // The false says that the snapshot is not the active wallet's. The JUP preset then finds no row
  // on the pay side, which lists SOL alone, and the selection falls back to row 0.
  const Filled f = fill(s, Presets{kJup, "", "", ""}, false);
  EXPECT_EQ(pay_rows(f.lists.pay), std::vector<std::string>{"SOL  \u2014"});
  EXPECT_EQ(f.pay_row, 0u);
  EXPECT_EQ(balance_text(f.lists.pay[0]), "Balance: \u2014");
  // Receive offers what any wallet is offered, without the held balances.
  EXPECT_EQ(mints(f.lists.receive), mints(fill(Snapshot{}, Presets{}).lists.receive));
  const auto jup = row_of(f.lists.receive, kJup);
  ASSERT_TRUE(jup);
  // JUP keeps its row as a well-known token, but neither the 1,234,500 units nor the 6 decimals of
  // the other wallet's holding may reach it.
  EXPECT_EQ(f.lists.receive[*jup].amount_raw, 0u);
  EXPECT_FALSE(f.lists.receive[*jup].decimals);
}

TEST(SwapLists, PresetsSelectAddAndKeepTheTokensApart) {
  Snapshot s;
  s.tokens = {held(kJup, "5", 6)};
  // A receive mint outside both lists is added at the end and selected.
  // A receive mint outside both lists is added at the end and selected,
  // its decimals left to its mint on the chain.
  Filled f = fill(s, Presets{kJup, kOther, " 1.5", ""});
  EXPECT_EQ(f.pay_row, 1u);
  EXPECT_EQ(f.lists.receive.back(), (Asset{kOther, "7xKX\u2026gAsU", 0, std::nullopt}));
  EXPECT_EQ(f.receive_row, f.lists.receive.size() - 1);
  // The amount goes through with its leading space. Trimming is done in presets_from_env, not in
  // fill.
  EXPECT_EQ(f.amount, " 1.5");
  f = fill(s, Presets{"", kOther, "", "OTH"});
  // The fourth preset names an added receive token, replacing the shortened mint used when it is
  // empty.
  EXPECT_EQ(f.lists.receive.back(), (Asset{kOther, "OTH", 0, std::nullopt}));
  // The receive preset equal to the pay token moves to the first other row.
  f = fill(s, Presets{kJup, kJup, "", ""});
  EXPECT_EQ(f.pay_row, 1u);
  // JUP is on the pay side, so the first row with a different token is SOL at row 0.
  EXPECT_EQ(f.receive_row, 0u);
  // An unknown pay preset selects SOL.
  f = fill(s, Presets{kOther, "", "", ""});
  EXPECT_EQ(f.pay_row, 0u);
}

TEST(SwapQuote, TheChecksRunInTheirOrder) {
  const Asset sol{std::string(kWrappedSolMint), "SOL", 1'000'000'000, 9};
  const Asset usdc{std::string(kUsdcMint), "USDC", 0, 6};
  // Each refused row breaks one condition and meets the rest, so its text can be tied to a single
  // check. The decimal limit comes from the pay token: "1.0000000001" has ten places against SOL's
  // nine. "0.000" is a valid number and is refused only for being zero.
  struct Case {
    bool mainnet;
    bool wallet;
    const Asset* pay;
    const Asset* receive;
    const char* amount;
    const char* refusal;  // null: accepted
  } cases[] = {
      {false, true, &sol, &usdc, "1", "Jupiter Swap V2 is mainnet-only. Switch the header to Mainnet."},
      {true, false, &sol, &usdc, "1", "Unlock a wallet first"},
      {true, true, nullptr, &usdc, "1", "Pick tokens to swap"},
      {true, true, &sol, &sol, "1", "Pick two different tokens"},
      {true, true, &sol, &usdc, "1.0000000001", "max 9 decimal places"},
      {true, true, &sol, &usdc, "abc", "amount must be a number"},
      {true, true, &sol, &usdc, "0.000", "Enter an amount greater than 0"},
      {true, true, &sol, &usdc, "0.25", nullptr},
  };
  for (const auto& c : cases) {
    auto key = check_quote(c.mainnet, c.wallet, c.pay, c.receive, c.amount);
    if (c.refusal) {
      ASSERT_FALSE(key.ok()) << c.amount;
      EXPECT_EQ(key.error().text(), c.refusal);
    } else {
      // The assertion leaves the test on failure, so the key is not dereferenced below when it
      // holds an error.
      ASSERT_TRUE(key.ok()) << key.error().text();
      // The key carries the pay amount in raw units: 0.25 SOL at 9 decimals is 250,000,000.
      EXPECT_EQ(*key, (QuoteKey{sol.mint, usdc.mint, 250'000'000}));
    }
  }
}

// A minimal order with a readable transaction, a transfer of one lamport from the wallet to
// itself. Mode, price impact, dollar values and fee are left unset so that each test can add what
// it needs.
tarn_core::jupiter::Order order() {
  tarn_core::jupiter::Order o;
  o.router = "metis";
  o.route_labels = {"Whirlpool"};
  o.out_amount = "123456789";
  o.other_amount_threshold = "123000000";
  const auto wallet = *tarn_core::tx::PublicKey::parse(kOther);
  o.wire = tarn_core::jupiter::read_wire(
      *tarn_core::tx::unsigned_legacy(wallet, wallet, {tarn_core::tx::system_transfer(wallet, wallet, 1)}));
  return o;
}

// The order as the page reads it: what the core's reading of it shows.
Quoted quoted(tarn_core::jupiter::Order o, bool gasless) {
  tarn_core::swap_order::Shown shown;
  // The "Min received" line comes from this value: 123,000,000 at the 6 decimals given to Quoted
  // below is 123.
  shown.output.least = 123'000'000;
  shown.gasless = gasless;
  return Quoted{std::move(o), 6, shown};
}

TEST(SwapQuote, TheDetailLinesFollowWhatTheOrderCarries) {
  auto o = order();
  QuoteView v = quote_view(quoted(o, false), "USDC");
  EXPECT_EQ(v.receive, "You receive 123.456789 USDC");
  // The order sets no mode, yet the line reads "ultra". The other optional lines are left out when
  // the order has no value for them.
  EXPECT_EQ(v.details, "Router: metis \u00b7 Whirlpool\nMode: ultra\nMin received: 123 USDC");
  EXPECT_TRUE(v.reviewable);
  EXPECT_FALSE(v.toast);

  o.mode = "manual";
  // The value is already a percentage: it is rounded to four places and not multiplied by 100,
  // giving 0.1235%.
  o.price_impact = 0.12345;
  o.in_usd_value = 10;
  o.out_usd_value = 9.5;
  // A fee of 25 bps produces no line in the details below, while 50 bps does.
  o.fee_bps = 25;
  v = quote_view(quoted(o, true), "USDC");
  EXPECT_EQ(v.details,
            "Router: metis \u00b7 Whirlpool\nMode: manual\nPrice impact: 0.1235%\n$10.00 \u2192 $9.50\nGasless: yes\n"
            "Min received: 123 USDC");
  o.fee_bps = 50;
  v = quote_view(quoted(o, true), "USDC");
  EXPECT_NE(v.details.find("\nApp fee: 50 bps\n"), std::string::npos) << v.details;
  // Marked gasless, but the wallet pays: no "Gasless: yes".
  o.gasless = true;
  // The order's own gasless flag is now true but the core's reading says false, and the reading
  // decides.
  v = quote_view(quoted(o, false), "USDC");
  EXPECT_EQ(v.details.find("Gasless"), std::string::npos) << v.details;

  // An order the wallet cannot review says why at the quote: no Review.
  Quoted refused = quoted(order(), false);
  // An error in place of the reading turns review off. Its text becomes the toast and also takes
  // the place of the "Min received" line.
  refused.shown = tarn_core::Error::message(std::string(tarn_core::swap_order::kNoLeastOutput));
  v = quote_view(refused, "USDC");
  EXPECT_FALSE(v.reviewable);
  EXPECT_EQ(v.toast, tarn_core::swap_order::kNoLeastOutput);
  EXPECT_EQ(v.details, "Router: metis \u00b7 Whirlpool\nMode: ultra\n" + std::string(tarn_core::swap_order::kNoLeastOutput));

  // Without a transaction there is nothing to review, and the toast says why.
  o = order();
  o.wire.reset();
  // With no transaction and no error text from the order, the general message is shown rather than
  // the reading's own error.
  v = quote_view(Quoted{o, 6, tarn_core::Error::message(std::string(tarn_core::swap_order::kUnreadable))}, "USDC");
  EXPECT_FALSE(v.reviewable);
  EXPECT_EQ(v.toast, "Quote ok, but Jupiter could not build a transaction");
  // The order's own error text takes precedence over the general message, in both the toast and
  // the details.
  o.error = "Insufficient funds";
  v = quote_view(Quoted{o, 6, tarn_core::Error::message(std::string(tarn_core::swap_order::kUnreadable))}, "USDC");
  EXPECT_FALSE(v.reviewable);
  EXPECT_EQ(v.toast, "Insufficient funds");
  EXPECT_EQ(v.details, "Router: metis \u00b7 Whirlpool\nMode: ultra\nInsufficient funds");
  // With the error cleared, the unreadable flag is the only difference from the first case without
  // a transaction, and it selects the reading's message.
  o.error.clear();
  o.unreadable = true;
  v = quote_view(Quoted{o, 6, tarn_core::Error::message(std::string(tarn_core::swap_order::kUnreadable))}, "USDC");
  EXPECT_EQ(v.toast, tarn_core::swap_order::kUnreadable);
}

TEST(SwapReview, ThePriceImpactDecidesTheWarning) {
  const std::string head =
      "Pay 1 SOL\nReceive about 2 USDC\nAt least 1.99 USDC\nRoute r\nPrice impact ";
  tarn_core::swap_order::Shown shown;
  // 100,000 lamports at 9 decimals is the 0.0001 SOL in the fees line.
  shown.fee_lamports = 100'000;
  const std::string tail = "\nFees up to 0.0001 SOL\nCluster Mainnet\n\nSigning stays in this vault. The swap cannot be reversed once it lands.";
  // The rows sit on both sides of each limit. Exactly 3 is already elevated and exactly 10 already
  // very high, while 2.9999 and 9.99 stay in the level below. A missing impact counts as normal
  // and shows a dash.
  struct Case {
    std::optional<double> impact;
    Impact level;
    const char* shown;
    const char* warning;
  } cases[] = {
      {std::nullopt, Impact::Normal, "\u2014", ""},
      {2.9999, Impact::Normal, "2.9999%", ""},
      {3, Impact::Elevated, "3.0000%", "\n\nPrice impact is elevated. Check the destination mint before signing."},
      {9.99, Impact::Elevated, "9.9900%", "\n\nPrice impact is elevated. Check the destination mint before signing."},
      {10, Impact::VeryHigh, "10.0000%", "\n\nPrice impact is very high. You may receive far less than expected."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(impact_level(c.impact), c.level);
    // The warning comes last, after the signing notice, and a normal impact adds nothing there.
    EXPECT_EQ(confirm_body({"1 SOL", "2 USDC", "1.99 USDC", "r", c.impact}, shown), head + c.shown + tail + c.warning);
  }
  EXPECT_EQ(mint_line("Receive mint", kUsdcMint), std::string("Receive mint  ") + std::string(kUsdcMint));
}

TEST(SwapReview, SummaryAndNotificationId) {
  EXPECT_EQ(swap_summary("1 SOL", "2 USDC"), "1 SOL \u2192 2 USDC");
  // The arrow appears only between two non-empty sides, so a missing side leaves the other text
  // alone.
  EXPECT_EQ(swap_summary("", "2 USDC"), "2 USDC");
  EXPECT_EQ(swap_summary("1 SOL", ""), "1 SOL");
  EXPECT_EQ(swap_summary("", ""), "");
  EXPECT_EQ(notification_id(kSwapKind, "5sig"), "tarn-swap-5sig");
}

TEST(SwapPresets, BlankOrUnsetVariablesCountAsEmpty) {
  // One variable holds only blanks, one is unset and one has blanks around its value. All three
  // are put in place before presets_from_env reads them.
  tarn_test::ScopedEnv in(tarn_core::signer_vars::kSwapIn, std::string("  "));
  tarn_test::ScopedEnv out(tarn_core::signer_vars::kSwapOut, std::nullopt);
  tarn_test::ScopedEnv amount(tarn_core::signer_vars::kSwapAmount, std::string(" 0.5 "));
  const Presets p = presets_from_env();
  EXPECT_EQ(p.in_mint, "");
  EXPECT_EQ(p.out_mint, "");
  // Surrounding blanks are trimmed, which is also how the blank pay mint above becomes empty.
  EXPECT_EQ(p.amount, "0.5");
}

}  // namespace
}  // namespace tarn_vault::pages::swap
