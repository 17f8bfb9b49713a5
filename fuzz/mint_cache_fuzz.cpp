// The mint cache file is read back on every refresh: any text gives a cache
// or an empty one, and what it gives survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/net/coingecko.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto cache = coingecko::parse_mint_cache(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto again = coingecko::parse_mint_cache(coingecko::render_mint_cache(cache));
  if (again.mints != cache.mints || again.misses != cache.misses) std::abort();
  return 0;
}
