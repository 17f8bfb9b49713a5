// The signer sheet's review of each kind of request against the local chain
// with 50 ms added to every answer: how many JSON-RPC calls it makes and how
// many round trips it waits for one after another (the chain's log numbers
// each request by the answers it came after). Sign is usable once the review
// is back, so the round trips are what a person waits for. A swap's order
// comes from the swap service's stand-in, which builds it on the same chain:
// its blockhash read counts in the wave the order was asked in.
// Needs node and tests/node_modules.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/node_server.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/review/review_model.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
using nlohmann::json;

namespace {

constexpr int kLatencyMs = 50;
constexpr std::uint64_t kSol = 1'000'000'000;

std::string fresh_address() { return tarn_core::keypair::Keypair::generate().address(); }

struct Rig {
  tarn_test::NodeServer chain{std::string(TARN_SOURCE_DIR) + "/tests/chain/server.mjs"};
  tarn_test::NodeServer services{std::string(TARN_SOURCE_DIR) + "/tests/services/server.mjs", {"--chain", chain.url()}};
  std::filesystem::path home;
  std::string wallet;  // server-held, so stake accounts can name it as their owner
  std::string token;   // an SPL Token mint without a known symbol; the wallet holds some
  std::string other;   // a second mint, the swap's output
  std::string empty_account;  // the wallet's empty account of `other`, for the reclaim
  std::string vote;
  std::string stake;
  std::string mass_list;
  std::string dapp_file;

  Rig() {
    home = std::filesystem::temp_directory_path() / ("tarn-review-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    wallet = chain.control("keypair")["address"];
    chain.control("fund", {{"address", wallet}, {"lamports", 20 * kSol}});
    token = chain.control("createMint", {{"decimals", 6}})["mint"];
    chain.control("mintTo", {{"mint", token}, {"owner", wallet}, {"amount", 5'000'000}});
    other = chain.control("createMint", {{"decimals", 6}})["mint"];
    empty_account = chain.control("createTokenAccount", {{"mint", other}, {"owner", wallet}})["account"];
    vote = chain.control("addValidator", json::object())["votePubkey"];
    stake = chain.control("createStake", {{"owner", wallet}, {"lamports", 2 * kSol}})["address"];

    mass_list = (home / "mass.txt").string();
    std::ofstream(mass_list) << fresh_address() << "\n" << fresh_address() << "\n" << fresh_address() << "\n";

    // A dApp's transfer beside a call into a program this wallet has no IDL for.
    const auto me = tarn_core::tx::PublicKey::parse(wallet).value();
    const auto to = tarn_core::tx::PublicKey::parse(fresh_address()).value();
    tarn_core::tx::Instruction call;
    call.program_id = tarn_core::tx::PublicKey::parse(fresh_address()).value();
    call.accounts.push_back({me, true, true});
    call.data.push_back(1);
    const auto hash = tarn_core::tx::parse_blockhash(fresh_address()).value();
    const auto wire =
        tarn_core::tx::unsigned_legacy(me, hash, {tarn_core::tx::system_transfer(me, to, kSol / 100), call}).value();
    dapp_file = (home / "dapp.json").string();
    std::ofstream(dapp_file) << json{{"method", "solana_signAndSendTransaction"},
                                     {"transaction", tarn_core::codec::base64_encode(wire)}}
                                    .dump();
    // The stand-in's first order pays its own start-up (the pool's funding,
    // its first chain call): paid here, so a review's order is counted as
    // it comes.
    (void)swap().client.order("SOL", token, kSol / 100, wallet, std::nullopt);
    chain.control("setLatency", {{"ms", kLatencyMs}});
  }
  ~Rig() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  tarn_core::rpc::Rpc rpc() const { return tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  tarn_core::store::WalletRecord record() const {
    tarn_core::store::WalletRecord r;
    r.id = "w1";
    r.name = "Main";
    r.address = wallet;
    r.key_type = "watch";
    return r;
  }
  sg::SwapService swap() const {
    sg::SwapService service{tarn_core::jupiter::Client::make(std::nullopt), std::nullopt};
    service.client.base_url = services.url() + "/swap/v2";
    service.client.referral_account.clear();
    return service;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

using Vars = std::vector<std::pair<const char*, std::string>>;

// The request of one kind, as the signer window reads it from its environment.
sg::SignerRequest request_of(const Vars& vars) {
  for (std::string_view name : sv::kRequestVariables) ::unsetenv(std::string(name).c_str());
  for (const auto& [name, value] : vars) ::setenv(name, value.c_str(), 1);
  return sg::read_request();
}

// Counts the first review of the request: a dApp's program IDLs are looked
// up once per process, so later reviews of the same request read less.
void review(benchmark::State& state, const std::function<Vars(const Rig&)>& vars) {
  Rig& r = rig();
  const auto request = request_of(vars(r));
  const auto record = r.record();
  bool first = true;
  for (auto _ : state) {
    r.chain.control("clearLog");
    const auto paint = sg::collect_review(request.kind, record, r.rpc(), request, std::nullopt, r.swap());
    benchmark::DoNotOptimize(paint);
    if (!first) continue;
    first = false;
    if (paint.block) state.SetLabel("blocked: " + *paint.block);
    const json log = r.chain.control("log");
    std::size_t trips = 0;
    for (const auto& entry : log) trips = std::max<std::size_t>(trips, entry.value("wave", 0));
    state.counters["calls"] = static_cast<double>(log.size());
    state.counters["round_trips"] = static_cast<double>(trips);
  }
}

void send_sol(benchmark::State& s) {
  review(s, [](const Rig&) {
    return Vars{{sv::kSendDest, fresh_address()}, {sv::kSendAmount, "0.1"}, {sv::kSendMint, "native"}};
  });
}
void send_token(benchmark::State& s) {
  review(s, [](const Rig& r) {
    return Vars{{sv::kSendDest, fresh_address()}, {sv::kSendAmount, "1"}, {sv::kSendMint, r.token},
                {sv::kSendDecimals, "6"}};
  });
}
void swap(benchmark::State& s) {
  review(s, [](const Rig& r) {
    return Vars{{sv::kSwapIn, r.token}, {sv::kSwapOut, r.other}, {sv::kSwapAmount, "1"}, {sv::kSwapInDecimals, "6"}};
  });
}
void swap_sol(benchmark::State& s) {
  review(s, [](const Rig& r) { return Vars{{sv::kSwapIn, "SOL"}, {sv::kSwapOut, r.token}, {sv::kSwapAmount, "0.1"}}; });
}
// Only the input's mint on chain can tell the amount's raw units: the order waits for it.
void swap_token_unnamed_decimals(benchmark::State& s) {
  review(s, [](const Rig& r) { return Vars{{sv::kSwapIn, r.token}, {sv::kSwapOut, r.other}, {sv::kSwapAmount, "1"}}; });
}
void stake_delegate(benchmark::State& s) {
  review(s, [](const Rig& r) {
    return Vars{{sv::kStakeAction, "delegate"}, {sv::kStakeAmount, "1"}, {sv::kStakeVote, r.vote}};
  });
}
void stake_deactivate(benchmark::State& s) {
  review(s, [](const Rig& r) { return Vars{{sv::kStakeAction, "deactivate"}, {sv::kUnstakeAccount, r.stake}}; });
}
void stake_withdraw(benchmark::State& s) {
  review(s, [](const Rig& r) { return Vars{{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, r.stake}}; });
}
void nonce(benchmark::State& s) {
  review(s, [](const Rig&) { return Vars{{sv::kNonceAction, "create"}}; });
}
void burn(benchmark::State& s) {
  review(s, [](const Rig& r) { return Vars{{sv::kBurnMint, r.token}, {sv::kBurnAmount, "1000"}}; });
}
void reclaim(benchmark::State& s) {
  review(s, [](const Rig& r) {
    const json rows = json::array({{{"account", r.empty_account}, {"mint", r.other}, {"amount", 0}}});
    return Vars{{sv::kReclaimAccounts, rows.dump()}};
  });
}
void mass_send(benchmark::State& s) {
  review(s, [](const Rig& r) {
    return Vars{{sv::kMass, "1"}, {sv::kMassDests, r.mass_list}, {sv::kSendMint, r.token}, {sv::kSendAmount, "1"},
                {sv::kSendDecimals, "6"}};
  });
}
void mint_studio(benchmark::State& s) {
  review(s, [](const Rig&) {
    return Vars{{sv::kMintAction, "create"}, {sv::kMintSymbol, "TST"}, {sv::kMintName, "Test"},
                {sv::kMintSupply, "1000"}, {sv::kMintDecimals, "6"}};
  });
}
void mint_more(benchmark::State& s) {
  review(s, [](const Rig& r) {
    return Vars{{sv::kMintAction, "mintmore"}, {sv::kMintMint, r.token}, {sv::kMintSupply, "10"}};
  });
}
void mint_burn(benchmark::State& s) {
  review(s, [](const Rig& r) {
    return Vars{{sv::kMintAction, "burn"}, {sv::kMintMint, r.token}, {sv::kMintSupply, "1"}};
  });
}
void dapp(benchmark::State& s) {
  review(s, [](const Rig& r) { return Vars{{sv::kWcRequest, r.dapp_file}}; });
}

}  // namespace

BENCHMARK(send_sol)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(send_token)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(swap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(swap_sol)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(swap_token_unnamed_decimals)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(stake_delegate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(stake_deactivate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(stake_withdraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(nonce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(burn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(reclaim)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(mass_send)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(mint_studio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(mint_more)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(mint_burn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(dapp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
