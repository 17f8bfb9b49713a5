/*
 * Turns a holding's numbers into the strings shown and spoken for it. The cell and the label
 * handle a missing change themselves and pass the rest to one shared formatter, so both agree on
 * direction and colour. The spoken row reuses the price, change and value functions, so a new
 * format there reaches speech too.
 */
#include "ui/widgets/holdings_model.hpp"

#include <cmath>

#include "core/model/i18n.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/model/tokens.hpp"

namespace tarn_vault::holdings {

namespace text = tarn_core::text;
using tarn_core::i18n::said;
using tarn_core::i18n::tr;

namespace {

// Changes within this many percent of zero count as flat.
constexpr double kFlatBand = 0.05;

// A screen reader reads "▲" as a symbol's name: the arrows are spoken as words.
Styled change_with(double change, std::string_view suffix, std::string_view spoken_suffix) {
  std::string digits = tarn_core::format::fixed_decimal(change, 2);
  // The spoken size has no sign, as Up or Down tells it: -1.23 shows "▼ -1.23%" but speaks "Down
  // 1.23%".
  std::string size = tarn_core::format::fixed_decimal(std::fabs(change), 2) + std::string(spoken_suffix);
  // Tests the unrounded change: 0.052 gets an arrow, exactly 0.05 stays flat, though both print
  // 0.05.
  if (change > kFlatBand) return {"▲ " + digits + std::string(suffix), "mb-up", said("Up {size}", {{"{size}", size}})};
  if (change < -kFlatBand) return {"▼ " + digits + std::string(suffix), "mb-down", said("Down {size}", {{"{size}", size}})};
  return {digits + std::string(suffix), "mb-flat", ""};
}

}  // namespace

std::string price_text(double p) {
  // Negated so that NaN, which fails every comparison, also gives the dash.
  if (!(p > 0)) return "—";
  int places = p >= 1000 ? 2 : p >= 1 ? 4 : p >= 0.01 ? 6 : 8;
  // Appended, not "$" + text: GCC 12 warns falsely about an insert at the front.
  std::string text = "$";
  text += tarn_core::format::fixed_decimal(p, places);
  return text;
}

Styled change_cell(std::optional<double> change_24h) {
  if (!change_24h) return {"—", "mb-flat", ""};
  return change_with(*change_24h, "%", "%");
}

Styled change_label(std::optional<double> change_24h) {
  if (!change_24h) return {tr("Live prices from CoinGecko"), "mb-flat", ""};
  return change_with(*change_24h, "%  " + std::string(tr("24h")), tr("% in 24 hours"));
}

std::string value_text(const tarn_core::coingecko::Holding& h) {
  return h.price_usd > 0 ? tarn_core::format::format_usd(h.value_usd) : "—";
}

std::string row_words(const tarn_core::coingecko::Holding& h) {
  const Styled change = change_cell(h.change_24h);
  return h.name + " " + h.symbol + ", " + tr("Price") + " " + price_text(h.price_usd) + ", " + tr("24h") + " " +
         (change.spoken.empty() ? change.text : change.spoken) + ", " + tr("Holdings") + " " + value_text(h) + ", " +
         h.ui_amount + " " + h.symbol;
}

std::string token_symbol(const tarn_core::rpc::Snapshot& snapshot, std::string_view mint) {
  for (const auto& h : snapshot.holdings) {
    // A match with an empty symbol doesn't end the search; the shortened mint is used only after
    // the loop.
    if (h.mint == mint && !h.symbol.empty()) return h.symbol;
  }
  return tarn_core::tokens::display_symbol(mint);
}

}  // namespace tarn_vault::holdings
