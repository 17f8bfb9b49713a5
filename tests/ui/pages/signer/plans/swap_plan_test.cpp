// A swap's plan without a network: the sheet's lines come from the plan (the
// tokens from the chain, the amounts from the service's order), the
// launcher's word for the output is only ever marked as the launcher's, and a
// new order is compared with the one shown.
#include "ui/pages/signer/plans/swap_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/signer_vars.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;

namespace {

using signer_test::request_of;

// Checks the swap plan's texts and decisions against tables of inputs with exact expected wording,
// so a changed line or refusal fails here. plan() builds a SwapPlan whose ask, amounts and order
// agree with each other; the tests then render it as sheet lines or compare it with altered copies
// of its order. The later tests start from request variables, which request_of turns into an ask,
// and look at the lamports sold and the mints traded. plan_swap runs only for asks that must be
// refused, with a lookup that counts its calls.
const std::string kMint = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";

// 2.5 of a 6-decimal token (symbol `symbol` on chain) for SOL: about 0.005,
// at least 0.004975 after 0.5% slippage.
sg::SwapPlan plan(const std::string& symbol, const std::string& launcher_symbol) {
  // Every figure below has to agree with the others, since the tests compare the texts made from
  // them.
  sg::SwapPlan p;
  p.ask = request_of({{sv::kSwapIn, kMint}, {sv::kSwapOut, "SOL"}, {sv::kSwapAmount, "2.5"},
                      {sv::kSwapOutSymbol, launcher_symbol}})
              .swap;
  // The raw amount, the decimals and the text say the same thing: 2'500'000 / 10^6 = 2.5, which is
  // also the amount in the ask. The parse results are dereferenced unchecked, so both addresses
  // must stay valid keys.
  p.sell = {{false, *tarn_core::tx::PublicKey::parse(kMint), *tarn_core::tx::PublicKey::parse("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"), 6, symbol, {}},
            {2'500'000, 6, "2.5"}};
  p.buy.symbol = "SOL";
  // Lamports, with 9 decimals: 5'000'000 is 0.005 SOL. The least is that less 50 basis points:
  // 5'000'000 * 9'950 / 10'000 = 4'975'000.
  p.out_raw = 5'000'000;
  p.least_raw = 4'975'000;
  p.slippage_bps = 50;
  p.fee_lamports = 100'000;
  // The order repeats the plan's figures as strings. If they drifted apart, the unchanged order in
  // the comparison test would count as a new one.
  p.order.out_amount = "5000000";
  p.order.other_amount_threshold = "4975000";
  p.order.slippage_bps = 50;
  const auto payer = *tarn_core::tx::PublicKey::parse(kMint);
  // An order without a transaction is refused as one that could not be built, so this one carries
  // a small unsigned transfer from a key to itself.
  p.order.wire = tarn_core::jupiter::read_wire(
      *tarn_core::tx::unsigned_legacy(payer, payer, {tarn_core::tx::system_transfer(payer, payer, 1)}));
  return p;
}

// Flattens each line to one string, so that a whole sheet compares as a vector. An address shows
// only as a marker, and an empty title leaves two blanks between the bars.
std::vector<std::string> rendered(const sg::SwapPlan& p) {
  std::vector<std::string> out;
  for (const auto& line : sg::swap_lines(p)) {
    out.push_back(line.caption + " | " + line.title + " | " + line.value + (line.address ? " | address" : ""));
  }
  return out;
}

TEST(SwapPlan, TheSheetsLinesComeFromThePlanAndTheLaunchersWordIsMarked) {
  auto with_fee = plan("BONK", "");
  // 12'500 / 10^6 = 0.0125, counted in the token being sold, which is why the expected fee line
  // names BONK and not SOL.
  with_fee.service_fee = sg::PlannedAmount{12'500, 6, "0.0125"};
  with_fee.service_fee_asset = with_fee.sell.asset;
  // The lines that do not depend on the token paid or on extras. The order matters: the vectors
  // are compared element by element.
  const std::vector<std::string> common = {
      "TOKEN YOU GET | SOL | Native SOL, not a token account",
      "YOU GET ABOUT |  | 0.005 SOL",
      "AT LEAST |  | 0.004975 SOL, or the swap fails",
      "SLIPPAGE |  | 0.5%",
      "NETWORK FEES |  | Up to 0.0001 SOL",
  };
  // Puts the paid token's line first and the extra lines last, around the common ones. An extra or
  // missing line anywhere fails the case.
  const auto with = [&](std::string first, std::vector<std::string> more) {
    std::vector<std::string> all{std::move(first)};
    all.insert(all.end(), common.begin(), common.end());
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::string bonk = "TOKEN YOU PAY | BONK | " + kMint + " | address";
  auto gasless = plan("BONK", "");
  gasless.order.gasless = true;
  gasless.others_pay_fee = true;
  gasless.fee_lamports = 0;
  std::vector<std::string> gasless_lines = with(bonk, {});
  // The replacement needs the exact text used in the common lines. If only one of the two is
  // edited, nothing is replaced and the gasless case fails.
  std::replace(gasless_lines.begin(), gasless_lines.end(), std::string("NETWORK FEES |  | Up to 0.0001 SOL"),
               std::string("NETWORK FEES | Gasless: yes | 0 SOL"));
  struct Case {
    const char* name;
    sg::SwapPlan plan;
    std::vector<std::string> lines;
  } cases[] = {
      {"a known token", plan("BONK", ""), with(bonk, {})},
      {"a token without a symbol", plan("", ""),
       with("TOKEN YOU PAY | Unknown token: check its mint address | " + kMint + " | address", {})},
      {"the launcher's word for the output", plan("BONK", "USDC"),
       with(bonk, {"NAME GIVEN BY THE APP | Not read from the chain | USDC"})},
      {"the launcher's word that is the chain's", plan("BONK", "SOL"), with(bonk, {})},
      {"a fee the order declares", with_fee,
       with(bonk, {"SERVICE FEE |  | 0.0125 BONK, as the swap service's order declares it"})},
      // The service pays the network fee: nothing of it is the wallet's, whatever fee is picked.
      {"a gasless order", gasless, gasless_lines},
  };
  for (const auto& c : cases) EXPECT_EQ(rendered(c.plan), c.lines) << c.name;
  // A present zero is expected, not an empty result: a picked fee of 250'000 lamports still leaves
  // the wallet nothing to allow for.
  EXPECT_EQ(sg::swap_fee_allowance(gasless, 250'000), 0u);
  EXPECT_EQ(sg::network_fees_text(*sg::swap_fee_allowance(gasless, 250'000)), "0 SOL");
}

// Even a better order is refused: 6'000'000 lamports out in place of 5'000'000 is still not what
// the user saw.
TEST(SwapPlan, ANewOrderIsSignedOnlyWhenItSaysWhatWasShown) {
  const auto shown = plan("BONK", "");
  const std::string again = " Nothing was signed; open the swap again to see the new order.";
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each can change only
    // the order it is handed.
    void (*change)(tarn_core::jupiter::Order&);
    std::string refusal;
  } cases[] = {
      {"the same", [](tarn_core::jupiter::Order&) {}, ""},
      {"more output", [](tarn_core::jupiter::Order& o) { o.out_amount = "6000000"; },
       "The order you saw has expired, and the swap service's new one gives about 0.006 SOL (at least 0.004975 SOL), "
       "not the 0.005 SOL (at least 0.004975 SOL) you were shown." + again},
      {"a lower least", [](tarn_core::jupiter::Order& o) { o.other_amount_threshold = "4000000"; },
       "The order you saw has expired, and the swap service's new one gives about 0.005 SOL (at least 0.004 SOL), "
       "not the 0.005 SOL (at least 0.004975 SOL) you were shown." + again},
      {"another amount", [](tarn_core::jupiter::Order& o) { o.in_amount = "2500001"; },
       "The swap service answered with an order for other tokens or another amount. Nothing was signed."},
      {"another output token", [](tarn_core::jupiter::Order& o) { o.out_mint = kMint; },
       "The swap service answered with an order for other tokens or another amount. Nothing was signed."},
      {"a fee for the service", [](tarn_core::jupiter::Order& o) {
         // The amount and its mint are set together, against a shown order that declares no fee.
         o.platform_fee_amount = "100";
         o.fee_mint = kMint;
       },
       "The order you saw has expired, and the swap service's new one declares another fee for itself." + again},
      {"no transaction", [](tarn_core::jupiter::Order& o) { o.wire.reset(); },
       "The swap service could not build the swap again. Nothing was signed."},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so the changes do not add up from one case to the next.
    auto fresh = shown.order;
    c.change(fresh);
    // No difference comes back as an empty optional, which is turned into the empty refusal of the
    // first case.
    EXPECT_EQ(sg::order_differs(shown, fresh).value_or(""), c.refusal) << c.name;
  }
}

// The caps count a SOL-input swap's lamports, parsed as the run parses them.
TEST(SwapPlan, TheSolASwapSellsIsReadOnce) {
  struct Case {
    std::map<std::string, std::string> env;
    // Empty together with an empty error means the request is valid but sells a token, so no
    // lamports count. For SOL, 0.25 gives 0.25 * 10^9 = 250'000'000.
    std::optional<std::uint64_t> lamports;
    std::string error;
  } cases[] = {
      {{{sv::kSwapIn, "SOL"}, {sv::kSwapAmount, "0.25"}}, 250'000'000, ""},
      {{{sv::kSwapIn, ""}, {sv::kSwapAmount, "1,000"}}, 1'000'000'000'000, ""},
      {{{sv::kSwapIn, kMint}, {sv::kSwapAmount, "7"}}, std::nullopt, ""},
      {{{sv::kSwapIn, "native"}, {sv::kSwapAmount, "0,5"}}, std::nullopt, "Invalid swap amount"},
      {{{sv::kSwapIn, "sol"}, {sv::kSwapAmount, "1"}, {sv::kSwapInDecimals, "6"}}, std::nullopt,
       "The request gives 6 decimals, but SOL has 9. Nothing was signed."},
  };
  for (const auto& c : cases) {
    auto read = sg::swap_sol_lamports(request_of(c.env).swap);
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      // Only the start of the message is compared, so an error may go on with details after the
      // expected words.
      EXPECT_EQ(read.error().text().rfind(c.error, 0), 0u) << read.error().text();
      continue;
    }
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.lamports);
  }
}

// The request's tokens are keys from the start: SOL by any of its names, a
// mint as its key, and anything else is refused as the request is read, in
// the plan's own words, before the chain or the service is asked (the
// service is told only keys, SOL as its wrapped mint).
TEST(SwapPlan, TheAsksTokensAreKeysOrRefusals) {
  const std::string wrapped = "So11111111111111111111111111111111111111112";
  const struct {
    std::map<std::string, std::string> env;
    std::string in, out;  // the mints the service is asked for; empty: refused
    std::string refusal;  // the request's and the plan's refusal (its start), before any lookup
  } cases[] = {
      {{{sv::kSwapIn, "sol"}, {sv::kSwapOut, kMint}, {sv::kSwapAmount, "1"}}, wrapped, kMint, ""},
      {{{sv::kSwapIn, kMint}, {sv::kSwapOut, "Native"}, {sv::kSwapAmount, "1"}}, kMint, wrapped, ""},
      {{{sv::kSwapIn, wrapped}, {sv::kSwapOut, "native"}, {sv::kSwapAmount, "1"}}, wrapped, wrapped,
       "The swap buys the token it sells. Nothing was signed."},
      {{{sv::kSwapIn, kMint + "x"}, {sv::kSwapOut, "SOL"}, {sv::kSwapAmount, "1"}}, "", wrapped,
       "The token the swap pays is no mint address. Nothing was signed."},
      {{{sv::kSwapIn, "SOL"}, {sv::kSwapOut, "BonkMint"}, {sv::kSwapAmount, "1"}}, wrapped, "",
       "The token the swap buys is no mint address. Nothing was signed."},
      {{{sv::kSwapIn, "SOL"}, {sv::kSwapAmount, "1"}}, wrapped, "", "The swap names no token to buy. Nothing was signed."},
      {{{sv::kSwapIn, "SOL"}, {sv::kSwapOut, kMint}, {sv::kSwapAmount, "1e3"}}, wrapped, kMint, "Invalid swap amount ("},
  };
  for (const auto& c : cases) {
    const auto request = request_of(c.env);
    const sg::SwapAsk& ask = request.swap;
    // A token that could not be read leaves the optional empty, which the table writes as an empty
    // mint.
    EXPECT_EQ(ask.in ? sg::traded_mint(*ask.in) : "", c.in);
    EXPECT_EQ(ask.out ? sg::traded_mint(*ask.out) : "", c.out);
    EXPECT_EQ(request.refusal.value_or("").substr(0, c.refusal.size()), c.refusal);
    // Accepted requests stop here, since planning them would go on to the lookup and the service.
    if (c.refusal.empty()) continue;
    int lookups = 0;
    // This lookup fails with words of its own, so a plan that got past the early checks would show
    // both a wrong refusal and a count above zero.
    auto plan = sg::plan_swap(ask, [&](const std::string&) -> tarn_core::Result<tarn_core::rpc::MintFacts> {
      ++lookups;
      return tarn_core::Error::message("no chain here");
    }, sg::SwapService{tarn_core::jupiter::Client{}, std::nullopt}, "");
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().text().substr(0, c.refusal.size()), c.refusal);
    EXPECT_EQ(lookups, 0);
  }
}

}  // namespace
