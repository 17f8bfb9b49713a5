// The decoder and the swap client are separate modules that this build does
// not hold yet; until they join, the tools that need them say so.
#include "core/mcp_services.hpp"

namespace tarn_core::mcp {

Result<DecodedView> decode_parsed_transaction(const nlohmann::json& /*transaction*/) {
  return Error::message("transaction decoding is not available in this build");
}

Result<DecodedView> decode_message(std::span<const std::uint8_t> /*message*/, const rpc::Rpc& /*client*/) {
  return Error::message("transaction decoding is not available in this build");
}

Result<SwapQuote> swap_quote(const std::string& /*in_mint*/, const std::string& /*out_mint*/,
                             std::uint64_t /*amount_raw*/) {
  return Error::message("swap quotes are not available in this build");
}

}  // namespace tarn_core::mcp
