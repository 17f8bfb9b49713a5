#pragma once
// The texts of the holdings table, without any widget.
#include <optional>
#include <string>
#include <string_view>

#include "core/net/coingecko.hpp"
#include "core/net/rpc_snapshot.hpp"

namespace tarn_vault::holdings {

// A text and the style class that colours it.
struct Styled {
  std::string text;
  std::string_view css_class;
  std::string spoken;  // the text in words where it has an arrow; empty: the text
};

// "$" and the price with 2, 4, 6 or 8 fixed decimals by size; "—" for no price.
std::string price_text(double price_usd);
// The table's 24h cell: "▲ 1.23%" (spoken "Up 1.23%"), "▼ -1.23%" ("Down
// 1.23%"), "0.05%" or "—".
Styled change_cell(std::optional<double> change_24h);
// The dashboard's change labels: the same with "%  24h" ("… in 24 hours"),
// or the live-price note.
Styled change_label(std::optional<double> change_24h);

// A holding's value in dollars; "—" without a price (unknown, not zero).
std::string value_text(const tarn_core::coingecko::Holding& holding);

// What a screen reader says for one coin's row, with the columns' names:
// "Solana SOL, Price $20.0000, 24h Up 1.50%, Holdings $50.00, 2.5 SOL".
// A value without a price is "—", as the table shows it.
std::string row_words(const tarn_core::coingecko::Holding& holding);

// The name a held token goes by on every page: the market data's symbol, as
// the holdings table shows it, or the shortened mint when there is none.
std::string token_symbol(const tarn_core::rpc::Snapshot& snapshot, std::string_view mint);

}  // namespace tarn_vault::holdings
