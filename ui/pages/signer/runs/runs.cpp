#include "ui/pages/signer/runs/runs.hpp"

#include <charconv>

#include "core/model/programs.hpp"
#include "core/model/text.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::size_t kMintDecimalsOffset = 44;

}  // namespace

std::optional<std::uint8_t> decimals_text(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

tc::Result<std::uint8_t> mint_decimals(const tc::rpc::Rpc& rpc, const std::string& mint) {
  auto account = rpc.get_account(mint);
  if (!account || !*account || !tc::programs::ProgramIds::is_token_program((*account)->owner) ||
      (*account)->data.size() <= kMintDecimalsOffset) {
    return tc::Error::message("Can't read the input token's decimals");
  }
  return (*account)->data[kMintDecimalsOffset];
}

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
