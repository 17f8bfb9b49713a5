/*
 * Pins the exact strings, percentages and CSS class names the shell shows for a wallet. Snapshots
 * are built by hand, passed to dashboard_view with a cluster name, and the returned view is
 * compared field by field. The HoldingsText tests call the row formatters directly, and one test
 * turns tarn_core errors into the sentences a person reads. The tests share only a constant
 * address and two builders, so they can run in any order. A change of wording or rounding in the
 * model needs the matching table row changed too.
 */
#include "ui/shell/paint_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/widgets/holdings_model.hpp"

namespace tarn_vault::paint {
namespace {

using tarn_core::coingecko::Holding;
using tarn_core::rpc::SigInfo;
using tarn_core::rpc::Snapshot;

// Its first and last four characters are what address_short is expected to keep, so changing this
// value breaks that check.
const std::string kAddress = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";

// A holding worth `value` dollars; a value of 0 is a holding without a price.
Holding holding(std::string symbol, std::string gecko_id, double value) {
  Holding h;
  h.symbol = std::move(symbol);
  h.gecko_id = std::move(gecko_id);
  h.value_usd = value;
  h.price_usd = value > 0 ? 1 : 0;
  return h;
}

// The defaults give 2,500,000,000 lamports, which is 2.5 SOL, and at $20 each that is $50.00. The
// lamports and the holdings are set independently, so a test can give SOL a value in its row that
// differs from this product.
Snapshot snapshot_with(std::vector<Holding> holdings, std::uint64_t lamports = 2'500'000'000, double sol_usd = 20) {
  Snapshot s;
  s.address = kAddress;
  s.lamports = lamports;
  s.sol_usd = sol_usd;
  s.holdings = std::move(holdings);
  s.epoch = 7;
  s.slot = 1234;
  return s;
}

// A coin without a price is worth an unknown amount, not $0.00: no figure
// that would need it is claimed, and the chart shares out only what is
// priced and says what it leaves out. SOL is priced by the SOL price alone.
TEST(DashboardView, UnpricedCoinsAreUnknownNotZero) {
  // In the first row SOL's own holding carries no value, yet the balance is $50.00, from 2.5 SOL
  // at $20. One unpriced token is enough to turn the whole token figure into a dash, even beside a
  // priced one: the third row shows no $150.00. With no tokens at all the figure is a known $0.00.
  struct Case {
    const char* what;
    std::vector<Holding> holdings;
    std::string balance;
    std::string tokens;
    std::vector<std::string> legend;
  } cases[] = {
      {"SOL by the SOL price, a token without one",
       {holding("SOL", "solana", 0), holding("USDC", "usd-coin", 0)},
       "$50.00", "\u2014", {"SOL  100%", "Not shown: 1 coin without a price"}},
      {"every coin priced",
       {holding("SOL", "solana", 50), holding("USDC", "usd-coin", 50)},
       "$100.00", "$50.00", {"SOL  50%", "USDC  50%"}},
      {"one token priced, one not",
       {holding("SOL", "solana", 50), holding("USDC", "usd-coin", 150), holding("SPAM", "", 0)},
       "$200.00", "\u2014", {"SOL  25%", "USDC  75%", "Not shown: 1 coin without a price"}},
      {"no tokens", {holding("SOL", "solana", 50)}, "$50.00", "$0.00", {"SOL  100%"}},
  };
  for (const auto& c : cases) {
    auto view = dashboard_view(snapshot_with(c.holdings), "Mainnet");
    EXPECT_EQ(view.balance, c.balance) << c.what;
    EXPECT_EQ(view.sol_metric, "2.5 SOL") << c.what;
    EXPECT_EQ(view.tokens_metric, c.tokens) << c.what;
    std::vector<std::string> legend;
    for (const auto& row : view.legend) legend.push_back(row.text);
    EXPECT_EQ(legend, c.legend) << c.what;
    // Percentages are shares of the priced total, so they must add up to 100 even when a coin is
    // left out. With $50 of SOL and $150 of USDC they are 25 and 75, and SPAM gets no slice, not a
    // slice of zero.
    double shares = 0;
    for (const auto& slice : view.slices) {
      EXPECT_GT(slice.percent, 0) << c.what << ": " << slice.label;
      shares += slice.percent;
    }
    EXPECT_NEAR(shares, 100, 1e-9) << c.what;
    // Calling rfind with position 0 is a starts-with test. The last legend row must lack markup
    // exactly when it is the "Not shown" note, because only rows for a coin carry a coloured dot.
    EXPECT_TRUE(view.legend.back().markup.empty() == (c.legend.back().rfind("Not shown", 0) == 0)) << c.what;
  }
  auto view = dashboard_view(snapshot_with({holding("SOL", "solana", 0)}), "Mainnet");
  EXPECT_EQ(view.summary, "2.5 SOL");
  EXPECT_EQ(view.address_short, "9WzD\u2026AWWM");
  EXPECT_EQ(view.info, "1 coin \u00b7 epoch 7 \u00b7 slot 1234");
}

// A SOL price of 0 stands for no price at all. The SOL amount needs no price, so it is still shown
// while both dollar figures become dashes.
TEST(DashboardView, NothingPricedGivesNoSlicesAndNoLegend) {
  auto view = dashboard_view(snapshot_with({holding("SOL", "solana", 0)}, 2'500'000'000, 0), "Mainnet");
  // No price came back: the value is unknown, not zero, and the page says why.
  EXPECT_EQ(view.balance, "\u2014");
  EXPECT_EQ(view.tokens_metric, "\u2014");
  EXPECT_EQ(view.sol_metric, "2.5 SOL");
  EXPECT_NE(view.notice.find("Prices could not be reached"), std::string::npos) << view.notice;
  EXPECT_TRUE(view.slices.empty());
  EXPECT_TRUE(view.legend.empty());
}

// Ten coins at $10 each make $100.00, and taking away the one marked "solana" leaves $90.00 in
// tokens. The chart stops at eight slices and the legend at six rows. Each share is still measured
// against all ten coins, so T7 has 10 percent; rescaling to the eight visible slices would give
// 12.5.
TEST(DashboardView, SlicesAndLegendAreCapped) {
  std::vector<Holding> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(holding("T" + std::to_string(i), "coin" + std::to_string(i), 10));
  ten[0].gecko_id = "solana";
  auto view = dashboard_view(snapshot_with(ten), "Mainnet");
  EXPECT_EQ(view.balance, "$100.00");
  EXPECT_EQ(view.tokens_metric, "$90.00");
  // ASSERT, not EXPECT: the test must stop here on a wrong size, or the indexing below would read
  // past the end.
  ASSERT_EQ(view.slices.size(), 8u);
  EXPECT_DOUBLE_EQ(view.slices[7].percent, 10);
  EXPECT_EQ(view.slices[7].label, "T7");
  ASSERT_EQ(view.legend.size(), 6u);
  EXPECT_EQ(view.legend[5].text, "T5  10%");
  EXPECT_EQ(view.legend[0].markup, "<span foreground=\"#8a7bf7\" size=\"large\">●</span>");
}

TEST(DashboardView, LegendColoursFollowThePalette) {
  const char* expected[] = {"#8a7bf7", "#3de8a8", "#f5c16c", "#5bc0eb", "#ef70a4", "#a78af9"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(hex_colour(donut::palette()[i]), expected[i]) << i;
  // Channels outside 0 to 1 are clamped before conversion: 1.5 becomes ff and -0.2 becomes 00, so
  // neither wraps round nor spoils the six-digit form.
  EXPECT_EQ(hex_colour({1.5, -0.2, 1.0}), "#ff00ff");
}

// Only Devnet and Testnet turn the chip teal; a custom cluster looks like Mainnet. The snapshot
// has no holdings, so this also runs dashboard_view on an empty list.
TEST(DashboardView, ClusterChip) {
  struct Case {
    std::string cluster;
    bool teal;
  } cases[] = {{"Mainnet", false}, {"Devnet", true}, {"Testnet", true}, {"Custom", false}};
  for (const auto& c : cases) {
    auto view = dashboard_view(snapshot_with({}), c.cluster);
    EXPECT_EQ(view.cluster_name, c.cluster);
    EXPECT_EQ(view.chip_teal, c.teal) << c.cluster;
  }
}

// Keeps the first 20 of 25 entries in the order the snapshot gives them. Slots rise from 100 here,
// so sorting by newest slot would put another entry first and fail the test.
TEST(DashboardView, ActivityShowsTwentyNewestWithStatusAndMemo) {
  auto snap = snapshot_with({});
  for (int i = 0; i < 25; ++i) {
    SigInfo sig;
    // Each signature is 88 characters long and differs only in the last one, which survives
    // shortening and so identifies the row: index 0 ends in A and index 19 in T.
    sig.signature = std::string(87, 'a') + static_cast<char>('A' + i);
    sig.slot = 100 + static_cast<std::uint64_t>(i);
    snap.sigs.push_back(sig);
  }
  snap.sigs[1].err = true;
  // The memo is expected back with its angle brackets and ampersand unescaped, so status is plain
  // text and must not be handed to a widget as markup.
  snap.sigs[1].memo = "rent <refund> & co";
  snap.sigs[2].memo = "hi";
  auto view = dashboard_view(snap, "Mainnet");
  ASSERT_EQ(view.activity.size(), 20u);
  EXPECT_EQ(view.activity[0].signature, "aaaa…aaaA");
  EXPECT_EQ(view.activity[0].status, "confirmed · slot 100");
  EXPECT_EQ(view.activity[0].css_class, "mb-teal");
  EXPECT_EQ(view.activity[1].status, "failed · slot 101 · rent <refund> & co");
  EXPECT_EQ(view.activity[1].css_class, "mb-muted");
  EXPECT_EQ(view.activity[2].status, "confirmed · slot 102 · hi");
  EXPECT_EQ(view.activity[19].signature, "aaaa…aaaT");
}

// A failed refresh reads as one sentence of a person's; the library's words
// go under "Details", whole, and never into the sentence.
// A failed refresh reads as one sentence of a person's, on the dashboard and
// in the toast; the library's words go under "Details", whole, and never
// into either sentence.
TEST(RefreshFailure, OneSentenceAndTheLibrarysWordsUnderDetails) {
  using tarn_core::Error;
  // The three sentences expected for one kind of failure. The notice starts with the headline,
  // while toast and list each stand alone.
  struct Why {
    std::string headline;
    std::string toast;
    std::string list;
  };
  const Why reach{"Could not reach the network.", "Refresh failed: could not reach the network.",
                  "Not loaded: the network could not be reached."};
  const Why slow{"The network did not answer in time.", "Refresh failed: the network did not answer in time.",
                 "Not loaded: the network did not answer in time."};
  const Why refused{"The network answered with an error.", "Refresh failed: the network answered with an error.",
                    "Not loaded: the network answered with an error."};
  const Why unreadable{"The network's answer could not be read.",
                       "Refresh failed: the network's answer could not be read.",
                       "Not loaded: the network's answer could not be read."};
  // Many rows share Error::rpc, so the kind of error alone cannot choose the sentence; the wording
  // of its detail decides. An error that fits no network cause, such as an invalid address, gets
  // general sentences that do not blame the network.
  struct Case {
    Error error;
    Why why;
  } cases[] = {
      {Error::rpc("Could not resolve host: rpc.example.invalid"), reach},
      {Error::rpc("Failed to connect to 127.0.0.1 port 18899 after 0 ms: Couldn't connect to server"), reach},
      {Error::rpc("Recv failure: Connection reset by peer"), reach},
      {Error::rpc("no endpoint could be used"), reach},
      {Error::rpc("Operation timed out after 30000 milliseconds with 0 bytes received"), slow},
      {Error::rpc("HTTP 500"), refused},
      {Error::rpc("HTTP 429"), refused},
      {Error::message("Node is behind by 42 slots"), refused},
      {Error::rpc("bad JSON: syntax error at line 1"), unreadable},
      {Error::rpc("bad JSON-RPC answer: expected an object, got array"), unreadable},
      {Error::rpc("unexpected answer to getBalance: expected a number, got string"), unreadable},
      {Error::json("unexpected end of input", 1, 7), unreadable},
      {Error::invalid_address(),
       {"The wallet could not be refreshed.", "Refresh failed: the wallet's figures could not be loaded.",
        "Not loaded: the wallet's figures could not be loaded."}},
  };
  for (const auto& c : cases) {
    const RefreshFailure failure = refresh_failure(c.error);
    EXPECT_EQ(failure, (RefreshFailure{c.why.headline, c.why.toast, c.why.list, c.error.text()})) << c.error.text();
    // The flag says whether figures from an earlier refresh are still on the page. It changes only
    // the advice after the headline; the two full notices are spelled out at the end of the test.
    for (bool earlier : {false, true}) {
      const std::string notice = unreachable_notice(failure, earlier);
      EXPECT_EQ(notice.rfind(c.why.headline + " ", 0), 0u) << notice;
      for (const std::string& said : {notice, failure.toast, failure.list}) {
        // Searching for an empty string succeeds at position 0, so an error without detail would
        // fail this check for no reason.
        if (!c.error.detail().empty()) {
          EXPECT_EQ(said.find(c.error.detail()), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("rpc:"), std::string::npos) << said;
      }
    }
  }
  EXPECT_EQ(unreachable_notice(refresh_failure(Error::rpc("HTTP 500")), true),
            "The network answered with an error. The figures below are from the last refresh that answered.");
  EXPECT_EQ(unreachable_notice(refresh_failure(Error::rpc("Could not resolve host: x")), false),
            "Could not reach the network. Balances are unknown until it answers; press Refresh to try again.");
}

// From 1000 up a price has two decimals, from 1 four, from 0.01 six, and below that eight. The
// band is chosen before rounding, so 999.99995 keeps four decimals and prints as $1000.0000. Zero,
// negative and NaN prices all read as unknown.
TEST(HoldingsText, PriceDecimalsFollowTheSize) {
  struct Case {
    double price;
    std::string text;
  } cases[] = {{1234.567, "$1234.57"}, {1000, "$1000.00"}, {999.99995, "$1000.0000"}, {1.5, "$1.5000"},
               {1, "$1.0000"},         {0.01, "$0.010000"}, {0.5, "$0.500000"},    {0.00999, "$0.00999000"},
               {0, "—"},               {-3, "—"},           {std::nan(""), "—"}};
  for (const auto& c : cases) EXPECT_EQ(holdings::price_text(c.price), c.text) << c.price;
}

// The hero's line says "24h" after the change; the "Market 24h" card's
// title says it, so its figure does not again.
TEST(DashboardView, TheMarketCardSaysTheChangeOnce) {
  // The spoken text is empty when there is no arrow to put into words, as for the flat 0.01 and
  // the missing change. Where it exists, the word "Down" replaces the minus sign.
  struct Case {
    std::optional<double> change;
    std::string hero;
    std::string market;
    std::string market_spoken;
  } cases[] = {
      {2.18, "▲ 2.18%  24h", "▲ 2.18%", "Up 2.18%"},
      {-2.5, "▼ -2.50%  24h", "▼ -2.50%", "Down 2.50%"},
      {0.01, "0.01%  24h", "0.01%", ""},
      {std::nullopt, "Live prices from CoinGecko", "—", ""},
  };
  for (const auto& c : cases) {
    Snapshot s = snapshot_with({holding("SOL", "solana", 50)});
    s.change_24h = c.change;
    const auto view = dashboard_view(s, "Mainnet");
    EXPECT_EQ(view.change.text, c.hero);
    EXPECT_EQ(view.market.text, c.market);
    EXPECT_EQ(view.market.spoken, c.market_spoken) << c.market;
  }
}

// A coin's row is read whole: each figure with its column's name, the
// arrows in words, and a value without a price as unknown.
TEST(HoldingsText, ARowIsReadWithItsColumnsNames) {
  // Builds a holding with every figure set by hand, so price, value and amount need not agree. The
  // third row relies on this: without price or value, its amount of 7 is still read out.
  const auto coin = [](std::string name, std::string symbol, double price, double value, std::string amount,
                       std::optional<double> change) {
    Holding h;
    h.name = std::move(name);
    h.symbol = std::move(symbol);
    h.price_usd = price;
    h.value_usd = value;
    h.ui_amount = std::move(amount);
    h.change_24h = change;
    return h;
  };
  struct Case {
    Holding holding;
    std::string words;
  } cases[] = {
      {coin("Solana", "SOL", 20, 50, "2.5", -2.5), "Solana SOL, Price $20.0000, 24h Down 2.50%, Holdings $50.00, 2.5 SOL"},
      {coin("USD Coin", "USDC", 1, 12.5, "12.5", 0.01), "USD Coin USDC, Price $1.0000, 24h 0.01%, Holdings $12.50, 12.5 USDC"},
      {coin("7xKX…gAsU", "7xKX…gAsU", 0, 0, "7", std::nullopt),
       "7xKX…gAsU 7xKX…gAsU, Price —, 24h —, Holdings —, 7 7xKX…gAsU"},
  };
  for (const auto& c : cases) EXPECT_EQ(holdings::row_words(c.holding), c.words);
}

// Changes from -0.05 to 0.05, both ends included, are flat: no arrow, no spoken words. The raw
// number is compared, so 0.0501 gets an up arrow although it prints as 0.05%, just like the flat
// row. Cell and label must agree on the class, or one change would appear in two colours.
TEST(HoldingsText, ChangeCellAndLabelShareTheFlatBand) {
  struct Case {
    std::optional<double> change;
    std::string cell;
    std::string label;
    std::string_view css;
    std::string spoken;  // the label's words for a screen reader; the cell's lack " in 24 hours"
  } cases[] = {
      {std::nullopt, "—", "Live prices from CoinGecko", "mb-flat", ""},
      {0.05, "0.05%", "0.05%  24h", "mb-flat", ""},
      {-0.05, "-0.05%", "-0.05%  24h", "mb-flat", ""},
      {0.0501, "▲ 0.05%", "▲ 0.05%  24h", "mb-up", "Up 0.05% in 24 hours"},
      {-1.234, "▼ -1.23%", "▼ -1.23%  24h", "mb-down", "Down 1.23% in 24 hours"},
      {-2.5, "▼ -2.50%", "▼ -2.50%  24h", "mb-down", "Down 2.50% in 24 hours"},
      {12, "▲ 12.00%", "▲ 12.00%  24h", "mb-up", "Up 12.00% in 24 hours"},
  };
  for (const auto& c : cases) {
    auto cell = holdings::change_cell(c.change);
    auto label = holdings::change_label(c.change);
    EXPECT_EQ(cell.text, c.cell);
    EXPECT_EQ(label.text, c.label);
    EXPECT_EQ(cell.css_class, c.css) << c.cell;
    EXPECT_EQ(label.css_class, c.css) << c.label;
    EXPECT_EQ(label.spoken, c.spoken) << c.label;
    // When the spoken text is empty, find returns npos and substr yields the whole empty string,
    // so flat rows need no special case.
    const std::string cell_spoken = c.spoken.substr(0, c.spoken.find(" in 24 hours"));
    EXPECT_EQ(cell.spoken, cell_spoken) << c.cell;
  }
}

}  // namespace
}  // namespace tarn_vault::paint
