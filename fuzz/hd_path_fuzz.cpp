// Derivation paths come from users, wallet files and agent requests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/keys/hd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto parsed = tarn_core::hd::parse_path(path);
  auto account = tarn_core::hd::account_index(path);
  if (parsed) {
    // The canonical spelling of a parsed path parses to the same indices.
    std::string canonical = "m/";
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      canonical += (i > 0 ? "/" : "") + std::to_string((*parsed)[i]) + "'";
    }
    auto again = tarn_core::hd::parse_path(canonical);
    if (!again || *again != *parsed) std::abort();
    // A path that parses and names account n of 44'/501' has n as its third index.
    if (account && parsed->size() >= 3 && (*parsed)[0] == 44 && (*parsed)[1] == 501 && (*parsed)[2] != *account) {
      std::abort();
    }
  } else if (parsed.error().text().rfind("bad derivation path segment: ", 0) != 0) {
    std::abort();
  }
  return 0;
}
