#include "core/net/service_hosts.hpp"

#include "core/model/text.hpp"

#ifndef TARN_SWAP_REFERRAL_ACCOUNT
#define TARN_SWAP_REFERRAL_ACCOUNT ""
#endif

namespace tarn_core::service_hosts {
namespace {

std::string host_or(const char* test_variable, std::string_view host) {
#ifdef TARN_TEST_BUILD
  if (auto value = text::env_value(test_variable)) return *value;
#else
  (void)test_variable;
#endif
  return std::string(host);
}

}  // namespace

std::string swap_host() { return host_or("TARN_TEST_SWAP_HOST", kSwapHost); }
std::string market_host() { return host_or("TARN_TEST_MARKET_HOST", kMarketHost); }
std::string relay_host() { return host_or("TARN_TEST_RELAY_HOST", kRelayHost); }

// Never destroyed: a network worker still running while the program exits
// reads them after static destruction would have freed them.
const std::string& user_agent() {
  static const auto* agent = new std::string("TARNWallet/1.0 (+" + std::string(kMakerSite) + ")");
  return *agent;
}

const std::string& market_user_agent() {
  static const auto* agent = new std::string("TARNWallet/1.0 (GTK4; +" + std::string(kMakerSite) + ")");
  return *agent;
}

std::string_view referral_account() { return TARN_SWAP_REFERRAL_ACCOUNT; }

}  // namespace tarn_core::service_hosts
