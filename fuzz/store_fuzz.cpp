// wallets.json may be hand-edited or damaged; whatever it holds, reading it
// must fail cleanly or give a store that writes back to the same store.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/store/wallets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = tarn_core::store::parse_store(text);
  if (!store) return 0;
  auto rendered = tarn_core::store::render_store(*store);
  if (!rendered) return 0;  // strings that are not UTF-8 cannot be written
  auto again = tarn_core::store::parse_store(*rendered);
  if (!again || !(*again == *store)) std::abort();
  return 0;
}
