// Catalog files come from folders other users may control: the .mo reader
// (and, in development mode, the .po reader) must survive any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/model/i18n.hpp"
#include "core/model/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto cat = tarn_core::i18n::parse_mo(bytes)) {
    for (const auto& [id, translation] : *cat) {
      if (!tarn_core::i18n::acceptable(id, translation)) __builtin_trap();
    }
  }
  if (tarn_core::text::valid_utf8(bytes)) (void)tarn_core::i18n::parse_po(bytes);
  return 0;
}
