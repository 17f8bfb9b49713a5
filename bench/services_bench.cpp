// The dashboard snapshot with 50 ms injected into every answer of the local
// chain and the local market data: its independent requests overlap, so its
// wall time tracks a chain of two round trips (reads, then market prices),
// not the sum of its seven requests. Needs node and tests/node_modules.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/net/coingecko.hpp"
#include "core/net/rpc.hpp"
#include "core/net/rpc_snapshot.hpp"
#include "tests/support/node_server.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

constexpr int kLatencyMs = 50;

using tarn_test::NodeServer;

struct Rig {
  NodeServer chain{std::string(TARN_SOURCE_DIR) + "/tests/chain/server.mjs"};
  NodeServer services{std::string(TARN_SOURCE_DIR) + "/tests/services/server.mjs", {"--chain", chain.url()}};
  std::filesystem::path home;
  std::string address;

  Rig() {
    home = std::filesystem::temp_directory_path() / ("tarn-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    address = chain.control("keypair")["address"];
    chain.control("fund", {{"address", address}, {"lamports", 3'000'000'000}});
    json coins = json::array({{{"id", "solana"}, {"symbol", "sol"}, {"current_price", 150}}});
    for (int i = 0; i < 2; ++i) {
      const std::string mint = chain.control("createMint", json::object())["mint"];
      chain.control("mintTo", {{"mint", mint}, {"owner", address}, {"amount", 1'000'000 * (i + 1)}});
      const std::string id = "coin-" + std::to_string(i);
      services.control("setContract", {{"mint", mint}, {"body", {{"id", id}, {"symbol", id}}}});
      coins.push_back({{"id", id}, {"symbol", id}, {"current_price", 1 + i}});
    }
    services.control("setMarkets", {{"coins", coins}});
    // Warm the mint cache: every measured snapshot is a later one.
    if (!rpc().snapshot_with_gecko(address, std::nullopt, services.url())) throw std::runtime_error("snapshot");
    chain.control("setLatency", {{"ms", kLatencyMs}});
    services.control("setLatency", {{"ms", kLatencyMs}});
  }
  ~Rig() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  rpc::Rpc rpc() const { return rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
};

Rig& rig() {
  static Rig r;
  return r;
}

void BM_SlowestSingleCall(benchmark::State& state) {
  const auto client = rig().rpc();
  for (auto _ : state) {
    auto b = client.get_balance(rig().address);
    if (!b) state.SkipWithError(b.error().text().c_str());
  }
}
BENCHMARK(BM_SlowestSingleCall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SnapshotWith50msPerCall(benchmark::State& state) {
  const auto client = rig().rpc();
  for (auto _ : state) {
    auto snap = client.snapshot_with_gecko(rig().address, std::nullopt, rig().services.url());
    if (!snap) state.SkipWithError(snap.error().text().c_str());
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_SnapshotWith50msPerCall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same requests one after another, as a snapshot without overlap makes them.
void BM_SameRequestsInSequence(benchmark::State& state) {
  const auto client = rig().rpc();
  coingecko::Client gecko;
  gecko.base_url = rig().services.url() + "/api/v3";
  for (auto _ : state) {
    auto b = client.get_balance(rig().address);
    auto t = client.get_tokens(rig().address);
    auto s = client.get_signatures(rig().address, 25);
    auto e = client.get_epoch_info();
    auto h = gecko.enrich(b ? *b : 0, t ? *t : std::vector<rpc::TokenBalance>{});
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_SameRequestsInSequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
