#pragma once
// What the read tools need of the instruction decoder and of the swap
// service client, one function each, so that the tools keep their argument
// handling and result shape whichever of those services this build holds.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/rpc.hpp"

namespace tarn_core::mcp {

struct DecodedView {
  nlohmann::json instructions = nlohmann::json::array();  // {"details","program","programId","title"} each
  std::string kind;                                       // "swap", "stake", "burn", "mint", "nonce", "send", "other"
};

// A transaction in the node's parsed JSON form (null when the node does not
// know it): its message's instructions, then the inner ones, and their kind.
Result<DecodedView> decode_parsed_transaction(const nlohmann::json& transaction);

// A compiled legacy or version-0 message; lookup tables are read through the client.
Result<DecodedView> decode_message(std::span<const std::uint8_t> message, const rpc::Rpc& client);

struct SwapQuote {
  std::string in_amount;
  std::string out_amount;
  std::optional<double> price_impact;
  std::string route;  // venue labels joined by a middle dot
  std::string router;
};

// The swap service's order for the amount, without a taker or slippage; the
// service key comes from the environment only.
Result<SwapQuote> swap_quote(const std::string& in_mint, const std::string& out_mint, std::uint64_t amount_raw);

}  // namespace tarn_core::mcp
