// Recovery phrases and passphrases are typed or pasted by users.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/keys/mnemonic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    // The input as a passphrase of a fixed valid phrase (NFKD on arbitrary bytes).
    auto seed = tarn_core::mnemonic::to_seed(
        "legal winner thank year wave sausage worth useful legal winner thank yellow", text);
    if (seed && seed->size() != 64) std::abort();
    return 0;
  }
  bool valid = tarn_core::mnemonic::validate(text);
  auto seed = tarn_core::mnemonic::to_seed(text, "");
  if (valid != seed.ok()) std::abort();
  return 0;
}
