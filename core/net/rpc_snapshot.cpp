// The dashboard snapshot: its independent reads run side by side, then the
// market data prices what they found.
#include "core/net/rpc_snapshot.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/model/format.hpp"
#include "core/net/http.hpp"
#include "core/model/jsonio.hpp"
#include "core/net/parallel.hpp"
#include "core/net/rpc_read.hpp"

namespace tarn_core::rpc {

using nlohmann::json;

// Every failure, from transport, status or body, comes back as an rpc error, so callers have one
// kind to handle.
Result<double> fetch_sol_usd(const std::string& market_host) {
  http::Request request;
  request.url = market_host + std::string(coingecko::kApiPath) + "/simple/price?ids=solana&vs_currencies=usd";
  request.user_agent = service_hosts::user_agent();
  request.timeout_ms = kSolPriceTimeoutSecs * 1000;
  // The expected answer is a single number in a small object, so a tight cap keeps a wrong answer
  // from filling memory.
  request.max_body = 64 * 1024;
  auto response = http::get(request);
  if (!response) return Error::rpc(response.error().detail());
  if (response->status < 200 || response->status >= 300) return Error::rpc("HTTP " + std::to_string(response->status));
  return read_sol_usd(response->body);
}

Result<double> read_sol_usd(std::string_view body_text) {
  auto body = jsonio::parse(body_text, jsonio::Duplicates::LastWins);
  if (!body) return Error::rpc(body.error().detail());
  const json::json_pointer at("/solana/usd");
  // contains() must come before []: on a mutable json value, [] with a pointer creates missing
  // members instead of reporting them.
  if (!body->is_object() || !body->contains(at) || !(*body)[at].is_number()) return Error::rpc("no sol usd price");
  const double price = (*body)[at].get<double>();
  // A price is never negative: such an answer would turn every value upside down.
  if (!std::isfinite(price) || price < 0) return Error::rpc("no sol usd price");
  return price;
}

// Holdings of 300 USD at +10% and 100 USD at -2% give (3000 - 200) / 400 = 7%. A holding without a
// known change is left out of both sums, so it does not pull the result towards zero.
std::optional<double> weighted_change_24h(const std::vector<coingecko::Holding>& holdings) {
  double value = 0;
  double weighted = 0;
  for (const auto& h : holdings) {
    // Written as !(x > 0) so that a NaN value is skipped too; x <= 0 would let it through.
    if (!h.change_24h || !(h.value_usd > 0)) continue;
    value += h.value_usd;
    weighted += h.value_usd * *h.change_24h;
  }
  if (!(value > 0)) return std::nullopt;
  return weighted / value;
}

// Only the balance is required. The tokens, signatures and epoch keep their empty defaults when
// their reads fail.
Result<Snapshot> Rpc::snapshot_with_gecko(const std::string& address, const std::optional<std::string>& gecko_api_key,
                                          const std::string& market_host) const {
  if (!format::looks_like_pubkey(address)) return Error::invalid_address();

  // The reads do not depend on each other: all at once.
  std::optional<Result<std::uint64_t>> balance;
  // The outer optional tells a read that never stored an answer from one that answered with an
  // error.
  std::optional<Result<std::vector<TokenBalance>>> classic, extended;
  std::optional<Result<std::vector<SigInfo>>> sigs;
  std::optional<Result<EpochInfo>> epoch;
  parallel::run_all(
      {
          [&] { balance = get_balance(address); },
          [&] { classic = token_accounts(address, std::string(kTokenProgram)); },
          [&] { extended = token_accounts(address, std::string(kToken2022Program)); },
          [&] { sigs = get_signatures(address, kSnapshotSignatures); },
          [&] { epoch = get_epoch_info(); },
      },
      kSnapshotThreads);
  if (!balance) return Error::rpc("balance not read");
  if (!*balance) return balance->error();

  Snapshot snap;
  snap.address = address;
  snap.lamports = **balance;
  // Tokens are filled only when both programs' reads succeeded, so a partial list is never shown
  // as the whole.
  if (classic && *classic && extended && *extended) {
    snap.tokens = std::move(**classic);
    for (auto& t : **extended) snap.tokens.push_back(std::move(t));
    read::sort_by_amount(snap.tokens);
  }
  if (sigs && *sigs) snap.sigs = std::move(**sigs);
  if (epoch && *epoch) {
    snap.epoch = (*epoch)->epoch;
    snap.slot = (*epoch)->absolute_slot;
  }

  coingecko::Client gecko = coingecko::Client::make(gecko_api_key.value_or(std::string()));
  gecko.base_url = market_host + std::string(coingecko::kApiPath);
  // Has to wait for the reads above, since it prices the lamports and tokens they found.
  snap.holdings = gecko.enrich(snap.lamports, snap.tokens);

  // Takes SOL's price from the holdings when they carry one, which saves a second request.
  for (const auto& h : snap.holdings) {
    if (h.gecko_id == "solana" && h.price_usd > 0) {
      snap.sol_usd = h.price_usd;
      break;
    }
  }
  if (!(snap.sol_usd > 0)) {
    auto price = fetch_sol_usd(market_host);
    // A failed fallback does not fail the snapshot; the price stays 0, which means unknown.
    snap.sol_usd = price ? *price : 0;
  }
  snap.change_24h = weighted_change_24h(snap.holdings);
  return snap;
}

}  // namespace tarn_core::rpc
