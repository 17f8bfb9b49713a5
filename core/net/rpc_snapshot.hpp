#pragma once
// The dashboard snapshot of one address, and the SOL price fallback.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/coingecko.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/net/service_hosts.hpp"

namespace tarn_core::rpc {

inline constexpr std::uint64_t kSnapshotSignatures = 25;
inline constexpr std::uint64_t kSolPriceTimeoutSecs = 15;
// Requests of one snapshot in flight at once.
inline constexpr std::size_t kSnapshotThreads = 5;

// The empty value stands for nothing loaded.
struct Snapshot {
  std::string address;
  std::uint64_t lamports = 0;
  std::vector<TokenBalance> tokens;
  std::vector<coingecko::Holding> holdings;  // largest USD value first
  std::vector<SigInfo> sigs;                 // newest first
  double sol_usd = 0;                        // 0 when unknown
  std::optional<double> change_24h;          // value-weighted, percent
  std::uint64_t epoch = 0;
  std::uint64_t slot = 0;
};

// The USD price of one SOL from the market data's simple price request
// ("{market_host}/api/v3/simple/price..."), without any key.
Result<double> fetch_sol_usd(const std::string& market_host = service_hosts::market_host());
// The price in the body of that request's answer.
Result<double> read_sol_usd(std::string_view body);

// The value-weighted 24-hour change of the holdings with a known change and a
// positive value; nothing when there are none.
std::optional<double> weighted_change_24h(const std::vector<coingecko::Holding>& holdings);

}  // namespace tarn_core::rpc
