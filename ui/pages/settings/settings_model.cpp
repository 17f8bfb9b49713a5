#include "ui/pages/settings/settings_model.hpp"

#include <algorithm>

#include "core/model/digits.hpp"
#include "core/model/i18n.hpp"
#include "core/model/text.hpp"
#include "core/net/http.hpp"

namespace tarn_vault::pages::settings {

namespace rpc = tarn_core::rpc;
using tarn_core::Error;
using tarn_core::i18n::said;
using tarn_core::i18n::tr;

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  return tarn_core::text::plus_digits<std::uint16_t>(tarn_core::text::trim(text));
}

namespace {

// The client's endpoint rule (https, or plain http to this machine), plus a
// host and no spaces or control characters, which no URL holds.
bool custom_endpoint_ok(const std::string& url) {
  if (!rpc::endpoint_allowed(url)) return false;
  if (rpc::endpoint_host(url).empty()) return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

}  // namespace

tarn_core::Result<tarn_core::store::Settings> apply_form(tarn_core::store::Settings current, const Form& form) {
  std::string custom = tarn_core::text::trim(form.custom_rpc);
  if (!custom.empty()) {
    if (!custom_endpoint_ok(custom)) {
      return Error::message(std::string(kCustomRpcRefusal));
    }
    current.cluster = "Custom";
  }
  current.custom_rpc = std::move(custom);
  current.rpc_fallbacks = rpc::parse_endpoint_list(form.fallbacks);
  if (auto bps = parse_u16(form.slippage)) current.slippage_bps = std::min(*bps, kMaxSlippageBps);
  current.jupiter_api_key = tarn_core::text::trim(form.jupiter_api_key);
  current.coingecko_api_key = tarn_core::text::trim(form.coingecko_api_key);
  // The keys travel as HTTP header values: a line break inside one would add
  // headers of the key holder's choosing, so such a key is refused here.
  for (const auto* key : {&current.jupiter_api_key, &current.coingecko_api_key}) {
    if (!tarn_core::http::header_value_ok(*key)) {
      return Error::message("An API key can't hold line breaks or other control characters");
    }
  }
  return current;
}

std::string refused_endpoint_line(std::string_view typed) {
  return said("Not used: \u201c{typed}\u201d.", {{"{typed}", tarn_core::text::trim(typed)}}) + " " +
         std::string(tr(kCustomRpcRefusal)) + ".";
}

std::string health_line(std::size_t index, const rpc::Health& health) {
  const std::string role =
      index == 0 ? std::string(tr("primary")) : said("fallback {index}", {{"{index}", std::to_string(index)}});
  const std::string host = rpc::endpoint_host(health.url);
  if (const auto* ok = std::get_if<0>(&health.outcome)) {
    const auto ms = static_cast<unsigned long long>(ok->second);
    return "\u2713 " + host + " (" + role + ") \u00b7 " + said("slot {slot}", {{"{slot}", std::to_string(ok->first)}}) +
           " \u00b7 " + std::to_string(ms) + " ms";
  }
  // The node's or the library's own words.
  return "\u2717 " + host + " (" + role + ") \u00b7 " + std::get<1>(health.outcome);
}

std::string health_report(const std::vector<rpc::Health>& health, const std::string& active_label) {
  std::string out;
  for (std::size_t i = 0; i < health.size(); ++i) out += health_line(i, health[i]) + "\n";
  return out + std::string(tr("Active RPC: ")) + active_label;
}

}  // namespace tarn_vault::pages::settings
