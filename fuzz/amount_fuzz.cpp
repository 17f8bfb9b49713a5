// Amounts are typed by users. A parsed amount must print back to a text that
// parses to the same number.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/model/format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t decimals = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto value = tarn_core::format::parse_ui_amount(text, decimals);
  (void)tarn_core::format::parse_raw_u64(text);
  (void)tarn_core::format::shorten_address(text);
  if (!value) return 0;
  auto back = tarn_core::format::parse_ui_amount(tarn_core::format::format_ui_amount(*value, decimals), decimals);
  if (!back || *back != *value) std::abort();
  return 0;
}
