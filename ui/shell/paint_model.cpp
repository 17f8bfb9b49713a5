/*
 * Works out the dashboard's texts, style classes and chart data from one snapshot, touching no
 * widget. The main function first splits the holdings into priced and unpriced ones, and the sums,
 * the chart and the notes all draw on that split. Order matters in it: the total has to be final
 * before the balance and the percentages are formed, and the slices before the legend that
 * describes them. The small helpers build single phrases and colours, and nothing is kept between
 * calls.
 */
#include "ui/shell/paint_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "core/net/coingecko.hpp"

namespace tarn_vault::paint {

namespace format = tarn_core::format;
namespace text = tarn_core::text;
using tarn_core::i18n::tr;

namespace {


int channel(double fraction) {
  // Out-of-range fractions are clamped so that each channel fits two hex digits. The result is
  // cut, not rounded: 0.5 gives 127.5, then 127, written 7f.
  double v = std::clamp(fraction * 255.0, 0.0, 255.0);
  return static_cast<int>(v);
}

}  // namespace

std::string hex_colour(const donut::Rgb& colour) {
  // Exactly "#rrggbb" and its terminating zero.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", channel(colour.r), channel(colour.g), channel(colour.b));
  return buf;
}

std::string unreachable_notice(const RefreshFailure& failure, bool showing_earlier) {
  return failure.headline + " " +
         (showing_earlier ? tr("The figures below are from the last refresh that answered.")
                          : tr("Balances are unknown until it answers; press Refresh to try again."));
}

std::string coin_count(std::size_t n) {
  // The number goes in after translation, so there are only two phrases to translate. Zero takes
  // the plural: "0 coins".
  return text::replace_all(std::string(tr(n == 1 ? "{count} coin" : "{count} coins")), "{count}", std::to_string(n));
}

DashboardView dashboard_view(const tarn_core::rpc::Snapshot& snap, std::string_view cluster) {
  DashboardView view;
  // A holding without a price has an unknown value, never zero: it is left
  // out of every sum and slice, and the figures that would need it say "—".
  // SOL's value is also known from the SOL price alone.
  const double sol_usd = snap.sol_usd > 0 ? format::lamports_as_sol(snap.lamports) * snap.sol_usd : 0;
  // The pointers refer into snap.holdings, which does not change during this call.
  std::vector<std::pair<const tarn_core::coingecko::Holding*, double>> priced;
  std::size_t unpriced = 0;
  std::size_t unpriced_tokens = 0;
  double total = 0;
  double tokens_usd = 0;
  for (const auto& h : snap.holdings) {
    const bool is_sol = h.gecko_id == "solana";
    // SOL can be priced in two ways: by its own holding, or by the snapshot's SOL price when that
    // gives a value above zero.
    const bool known = h.price_usd > 0 || (is_sol && sol_usd > 0);
    if (!known) {
      ++unpriced;
      if (!is_sol) ++unpriced_tokens;
      continue;
    }
    // The holding's own price goes first. Otherwise this is SOL: 2 SOL at a snapshot price of 150
    // count as 300.
    const double value = h.price_usd > 0 ? h.value_usd : sol_usd;
    priced.emplace_back(&h, value);
    total += value;
    if (!is_sol) tokens_usd += value;
  }
  // When the priced holdings add up to nothing, the SOL balance alone makes the total, for example
  // when the list has no row for SOL.
  if (!(total > 0)) total = sol_usd;
  view.portfolio_usd = total;
  // Without any price a value of zero would be a claim: unknown is a dash.
  view.prices_known = snap.sol_usd > 0 || !priced.empty();
  view.balance = view.prices_known ? format::format_usd(total) : "—";
  if (!view.prices_known) view.notice = tr("Prices could not be reached: values in dollars are unknown and shown as —.");

  const std::string sol = format::format_sol(snap.lamports);
  view.address = snap.address;
  view.address_short = format::shorten_address(snap.address);
  // The address has its own line under this one.
  view.summary = sol + " SOL";
  view.cluster_name = std::string(cluster);
  view.chip_teal = cluster == "Devnet" || cluster == "Testnet";
  view.change = holdings::change_label(snap.change_24h);
  // Replaces the label set just above, so a 24h change is not shown beside an unknown balance.
  if (!view.prices_known) view.change = {tr("Prices unavailable"), "mb-flat", ""};
  // The card's title says "24h" already.
  view.market = !snap.change_24h     ? holdings::Styled{"—", "mb-flat", ""}
                : view.prices_known ? holdings::change_cell(snap.change_24h)
                                    : view.change;
  view.sol_metric = sol + " SOL";

  // One token without a price is enough for a dash, since the sum would be too low. SOL without a
  // price does not count here, and with no tokens at all the sum is a known zero.
  view.tokens_metric = view.prices_known && unpriced_tokens == 0 ? format::format_usd(tokens_usd) : "—";
  view.info = text::replace_all(
      text::replace_all(text::replace_all(std::string(tr("{coins} · epoch {epoch} · slot {slot}")), "{coins}",
                                          coin_count(snap.holdings.size())),
                        "{epoch}", std::to_string(snap.epoch)),
      "{slot}", std::to_string(snap.slot));

  if (total > 0) {
    // Slices keep the order of the holdings and stop at the limit. Each percentage is of the whole
    // total, so holdings past the limit leave the sum below 100. With values 300 and 100 the
    // slices are 75 and 25.
    for (const auto& [h, value] : priced) {
      if (view.slices.size() == kMaxSlices) break;
      if (value > 0) view.slices.push_back({h->symbol, value, value / total * 100.0});
    }
  }
  // The index ties each row's dot to the palette entry of the same slice. Percentages are rounded
  // one by one, 12.5 to 13, so they need not add up to 100. The closing note comes on top of the
  // row limit.
  for (std::size_t i = 0; i < view.slices.size() && i < kMaxLegendRows; ++i) {
    const auto& slice = view.slices[i];
    view.legend.push_back({"<span foreground=\"" + hex_colour(donut::palette()[i]) + "\" size=\"large\">●</span>",
                           slice.label + "  " + std::to_string(std::llround(slice.percent)) + "%"});
  }
  // The chart shares out what is priced; it says what it leaves out.
  if (!view.legend.empty() && unpriced > 0)
    view.legend.push_back(
        {"", text::replace_all(std::string(tr("Not shown: {coins} without a price")), "{coins}", coin_count(unpriced))});

  // Takes the first signatures in the snapshot's order, without sorting them.
  for (std::size_t i = 0; i < snap.sigs.size() && i < kMaxActivityRows; ++i) {
    const auto& sig = snap.sigs[i];
    ActivityRow row;
    row.signature = format::shorten_address(sig.signature);
    row.status = text::replace_all(std::string(tr(sig.err ? "failed · slot {slot}" : "confirmed · slot {slot}")),
                                   "{slot}", std::to_string(sig.slot));
    if (sig.memo) row.status += " · " + *sig.memo;
    row.css_class = sig.err ? "mb-muted" : "mb-teal";
    view.activity.push_back(std::move(row));
  }
  return view;
}

}  // namespace tarn_vault::paint
