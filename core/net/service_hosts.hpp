#pragma once
// The public hosts the network clients talk to, written once. Every client
// also takes its base URL as a parameter; these are the defaults.
#include <string>
#include <string_view>

namespace tarn_core::service_hosts {

// The maker's web address, named in the User-Agent of every request.
inline constexpr std::string_view kMakerSite = "https://tarnwallet.app";
// The swap service; its interface lives under "/swap/v2".
inline constexpr std::string_view kSwapHost = "https://api.jup.ag";
inline constexpr std::string_view kSwapPortal = "https://dev.jup.ag/portal";
// The market-data service; its interface lives under "/api/v3".
inline constexpr std::string_view kMarketHost = "https://api.coingecko.com";
// A public block engine of the mainnet cluster.
inline constexpr std::string_view kRelayHost = "https://mainnet.block-engine.jito.wtf";

// The hosts in use. A test build takes TARN_TEST_SWAP_HOST, TARN_TEST_MARKET_HOST
// and TARN_TEST_RELAY_HOST from the environment when set, so that a whole
// program (the tool server, the wallet) can be pointed at loopback servers;
// a release build always answers the public host.
std::string swap_host();
std::string market_host();
std::string relay_host();

// The User-Agent of the JSON-RPC, swap and price requests: "TARNWallet/1.0 (+{site})".
const std::string& user_agent();
// The User-Agent of the market-data and icon requests: "TARNWallet/1.0 (GTK4; +{site})".
const std::string& market_user_agent();

// The maker's referral account for swap orders, fixed at build time
// (CMake cache variable TARN_SWAP_REFERRAL_ACCOUNT); empty when none.
std::string_view referral_account();

}  // namespace tarn_core::service_hosts
