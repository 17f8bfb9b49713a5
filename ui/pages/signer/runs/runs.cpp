#include "ui/pages/signer/runs/runs.hpp"

#include "core/model/text.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<tc::bytes::SecretBytes> secret_byte_list(const nlohmann::json& list) {
  if (!list.is_array()) return tc::Error::message("The secret is not a list of bytes");
  tc::bytes::SecretBytes out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& element = list[i];
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return tc::Error::message("The secret holds an element that is not a byte (0–255)");
    }
    out[i] = static_cast<std::uint8_t>(element.get<std::uint64_t>());
  }
  return out;
}

std::string signature_line(std::string_view result) {
  return tc::text::trim(result.substr(0, result.find('\n')));
}

}  // namespace tarn_vault::pages::signer
