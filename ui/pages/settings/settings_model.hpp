#pragma once
// The Settings page's save and endpoint-check texts, without widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/store/settings.hpp"

namespace tarn_vault::pages::settings {

inline constexpr std::uint16_t kMaxSlippageBps = 5000;

// The five fields as typed.
struct Form {
  std::string custom_rpc;
  std::string fallbacks;
  std::string slippage;
  std::string jupiter_api_key;
  std::string coingecko_api_key;
};

// Trimmed decimal digits with an optional leading "+", at most 65535.
std::optional<std::uint16_t> parse_u16(std::string_view text);

// The settings after Save: a custom endpoint makes the cluster Custom; the
// fallbacks keep only acceptable, distinct endpoints; a readable slippage is
// capped at 5000 and an unreadable one keeps the old value. A custom endpoint
// that the client would not talk to is refused, and nothing changes.
tarn_core::Result<tarn_core::store::Settings> apply_form(tarn_core::store::Settings current, const Form& form);

inline constexpr std::string_view kCustomRpcRefusal =
    "Custom RPC must be an https:// URL (plain http:// only to this machine)";
// Under the Custom RPC field, which shows the endpoint still in use again:
// what was typed and why it was not taken.
std::string refused_endpoint_line(std::string_view typed);

// "✓ host (primary) · slot s · m ms" or "✗ host (fallback i) · error".
std::string health_line(std::size_t index, const tarn_core::rpc::Health& health);
// One health line per endpoint, then "Active RPC: " and the label, joined by line feeds.
std::string health_report(const std::vector<tarn_core::rpc::Health>& health, const std::string& active_label);

}  // namespace tarn_vault::pages::settings
