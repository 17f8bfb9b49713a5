// The readers of the swap service's and the market data's answers over
// arbitrary bytes: order and execute answers, refusal texts, coin markets,
// the mint cache file and icon bytes.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/net/coingecko.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/jupiter.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const long kStatuses[] = {400, 401, 422, 429, 500};
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)jupiter::map_http(kStatuses[data[0] % 5], body);
  (void)coingecko::parse_mint_cache(body);
  (void)coingecko::icon_extension({data, size});
  (void)coingecko::upper(body);
  auto value = jsonio::parse(body, jsonio::Duplicates::LastWins);
  if (!value) return 0;
  const jupiter::Order order = jupiter::parse_order(*value);
  (void)order.route_summary();
  (void)jupiter::read_execution(*value);
  (void)coingecko::read_markets(*value);
  return 0;
}
