/*
 * Turns a raw token amount into US dollars by resolving the mint to a coin id, fetching that
 * coin's market and scaling by its price, with an error instead of a zero value when a step finds
 * nothing.
 */
#include "core/net/usd_value.hpp"

#include <cmath>

#include "core/model/text.hpp"
#include "core/model/tokens.hpp"

namespace tarn_core::coingecko {

namespace {

constexpr std::string_view kSolCoin = "solana";

}  // namespace

Result<double> usd_value(const Client& client, std::string_view mint, std::uint64_t raw, std::uint8_t decimals) {
  std::string coin;
  // The client is asked about a mint only when neither the SOL check nor the built-in list settles
  // it.
  if (tokens::is_sol(mint)) {
    coin = kSolCoin;
  } else if (auto id = tokens::gecko_id_for_mint(mint)) {
    coin = *id;
  } else if (auto info = client.lookup_solana_mint(mint)) {
    coin = info->coin_id;
  } else {
    return Error::message("the market service knows no coin for the mint " + std::string(mint));
  }
  auto markets = client.fetch_markets({coin});
  if (!markets) return Error::message("the market service did not answer (" + markets.error().text() + ")");
  const auto market = markets->find(text::ascii_lower(coin));
  // Negating the comparison also rejects NaN, which a plain <= 0 test would let through; infinity
  // needs its own check.
  if (market == markets->end() || !(market->second.current_price > 0) || !std::isfinite(market->second.current_price)) {
    return Error::message("the market service gives no price for " + coin);
  }
  // With 6 decimals and a price of 2.0, raw 1500000 gives 1.5 * 2.0 = 3.0; raw amounts above 2^53
  // may be rounded by the cast.
  return static_cast<double>(raw) / std::pow(10.0, decimals) * market->second.current_price;
}

}  // namespace tarn_core::coingecko
