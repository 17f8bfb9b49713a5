// The dashboard snapshot with 50 ms injected into every answer of the local
// chain and the local market data: its independent requests overlap, so its
// wall time tracks a chain of two round trips (reads, then market prices),
// not the sum of its seven requests. Needs node and tests/node_modules.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/coingecko.hpp"
#include "core/http.hpp"
#include "core/rpc.hpp"
#include "core/rpc_snapshot.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

constexpr int kLatencyMs = 50;

// One of the test servers (tests/chain, tests/services), stopped with the object.
class NodeServer {
 public:
  explicit NodeServer(std::vector<std::string> args) {
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC)) throw std::runtime_error("pipe");
    args.insert(args.begin(), "node");
    args.push_back("--exit-with-stdin");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      ::execvp("node", argv.data());
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    std::string line;
    char c;
    while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out_pipe[0]);
    const auto at = line.find("http://");
    if (at == std::string::npos) throw std::runtime_error("server did not start: " + line);
    url_ = line.substr(at);
  }
  ~NodeServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(stdin_fd_);
  }
  const std::string& url() const { return url_; }
  json control(const std::string& method, json params = json::object()) const {
    http::Request r;
    r.url = url_ + "/control";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump();
    r.timeout_ms = 60'000;
    auto res = http::post(r);
    if (!res) throw std::runtime_error(res.error().text());
    auto body = json::parse(res->body);
    if (body.contains("error")) throw std::runtime_error(body["error"].dump());
    return body["result"];
  }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string url_;
};

struct Rig {
  NodeServer chain{{std::string(TARN_SOURCE_DIR) + "/tests/chain/server.mjs"}};
  NodeServer services{{std::string(TARN_SOURCE_DIR) + "/tests/services/server.mjs", "--chain", chain.url()}};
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
