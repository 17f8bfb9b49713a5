#pragma once
// What an amount of a token is worth in US dollars, at the price of the
// market service the dashboard uses. The signer tests its per-transaction
// USD cap against this, never against a value a request brings along.
#include <cstdint>
#include <string_view>

#include "core/model/error.hpp"
#include "core/net/coingecko.hpp"

namespace tarn_core::coingecko {

// `raw` base units of the mint (SOL by any of its names: empty, "sol",
// "native" or wrapped SOL) with `decimals`. The coin comes from the
// well-known list, else the service's contract lookup. Fails with a text for
// a person when no coin is known for the mint, when the service does not
// answer, and when it gives no positive price.
Result<double> usd_value(const Client& client, std::string_view mint, std::uint64_t raw, std::uint8_t decimals);

}  // namespace tarn_core::coingecko
