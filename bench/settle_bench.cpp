// Node requests of one settle of a lost gasless answer on the local chain: a
// transaction another key paid for, noted by the wallet's own signature
// only, found by reading the wallet's history back to the note. Around it
// 40 transactions of the wallet inside the note's slot window and 0, 40 or
// 10,000 after its lifetime (a stranger's dust). A settle may cost one
// request per page of signatures (1000 a page) and one per transaction
// inside the window, plus the few of the look itself; the counters say what
// it took. Needs node and tests/node_modules; the chain makes the 10,000
// transfers in one control request, about ten seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/settle.hpp"
#include "core/tx/message.hpp"
#include "core/tx/public_key.hpp"
#include "core/tx/system.hpp"
#include "tests/support/node_server.hpp"

using namespace tarn_core;
using nlohmann::json;

namespace {

constexpr int kInside = 40;

tx::PublicKey key(const std::string& text) {
  auto parsed = tx::PublicKey::parse(text);
  if (!parsed) throw std::runtime_error("not a key: " + text);
  return *parsed;
}

struct Rig {
  tarn_test::NodeServer chain{std::string(TARN_SOURCE_DIR) + "/tests/chain/server.mjs"};
  std::filesystem::path home;

  Rig() {
    home = std::filesystem::temp_directory_path() / ("tarn-settle-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  }
  ~Rig() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  rpc::Rpc rpc() const { return rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  std::string genesis() const { return chain.control("info")["genesis"]; }
  std::map<std::string, std::size_t> requests() const {
    std::map<std::string, std::size_t> by_method;
    for (const auto& request : chain.control("log", {{"node", "main"}})) ++by_method[request["method"]];
    return by_method;
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

void airdrops(const std::string& address, int count) {
  if (count > 0) rig().chain.control("airdrops", {{"address", address}, {"count", count}, {"lamports", 1'000}});
}

// The gasless swap's transaction: its first slot the service's, the
// wallet's signature in the second; landed, its answer lost.
outbound::Note lost_gasless_answer(int after, bool place_kept) {
  const rpc::Rpc node = rig().rpc();
  const keypair::Keypair wallet = keypair::Keypair::generate();
  const keypair::Keypair service = keypair::Keypair::generate();
  rig().chain.control("fund", {{"address", wallet.address()}, {"lamports", 1'000'000'000}});
  rig().chain.control("fund", {{"address", service.address()}, {"lamports", 1'000'000'000}});
  auto latest = node.get_latest_blockhash_and_height();
  auto slot = node.get_finalized_slot();
  if (!latest || !slot) throw std::runtime_error("the chain did not answer");
  const std::string to = keypair::Keypair::generate().address();
  auto wire = tx::build_signed_legacy_with(
      key(service.address()), key(latest->first), {tx::system_transfer(key(wallet.address()), key(to), 1'000'000)}, 2,
      [&](std::size_t n, std::span<const std::uint8_t> message) -> Result<tx::Signature> {
        return n == 0 ? service.sign(message) : wallet.sign(message);
      });
  if (!wire) throw std::runtime_error(wire.error().text());
  rig().chain.control("submit", {{"transaction", codec::base64_encode(*wire)}});

  outbound::Note note;
  note.holder = "swap-page";
  note.node = rig().chain.url();
  note.network = rig().genesis();
  note.cluster = cluster::Cluster::custom(note.node);
  note.wallet = wallet.address();
  note.sent.blockhash = latest->first;
  note.sent.last_valid_height = latest->second;
  note.sent.wallet_signature = codec::base58_encode(std::span(*wire).subspan(1 + 64, 64));
  note.sent.wallet = wallet.address();
  note.sent.noted_slot = *slot;

  airdrops(wallet.address(), kInside);
  rig().chain.control("warp", {{"slots", 200}});
  if (place_kept) {
    // The run's own look saw the lifetime over, then could not read the
    // history (the node failed): the note keeps where the stretch ends.
    rig().chain.control("fault", {{"node", "main"}, {"kind", "rpcError"}, {"code", -32005},
                                  {"method", "getSignaturesForAddress"}, {"times", 1}});
    if (outbound::landing_now(node, note.sent)) throw std::runtime_error("the failing look settled it");
    rig().chain.control("clearFaults");
    if (note.sent.place.lifetime_end_slot == 0) throw std::runtime_error("the look kept no place");
    // The local chain still lands transactions in the slot it calls
    // finalized; a cluster's next ones come in later slots.
    rig().chain.control("warp", {{"slots", 1}});
  }
  airdrops(wallet.address(), after);
  return note;
}

void settle_counted(benchmark::State& state, bool place_kept) {
  const int after = static_cast<int>(state.range(0));
  const outbound::Note noted = lost_gasless_answer(after, place_kept);
  const rpc::Rpc node = rig().rpc();
  std::map<std::string, std::size_t> requests;
  for (auto _ : state) {
    state.PauseTiming();
    auto id = outbound::add_note(noted);
    if (!id) {
      state.SkipWithError(id.error().text().c_str());
      break;
    }
    outbound::Note note = noted;
    note.id = *id;
    rig().chain.control("clearLog");
    state.ResumeTiming();
    auto settled = outbound::settle_one(node, note, outbound::Wait{std::chrono::milliseconds(0), {}});
    state.PauseTiming();
    if (!settled || settled->landing.state != outbound::Landing::Landed) {
      state.SkipWithError(settled ? "not found landed" : settled.error().text().c_str());
      break;
    }
    requests = rig().requests();
    state.ResumeTiming();
  }
  std::size_t total = 0;
  for (const auto& [method, count] : requests) total += count;
  const std::size_t in_history = static_cast<std::size_t>(after + kInside + 1);
  state.counters["requests"] = static_cast<double>(total);
  state.counters["signature_pages"] = static_cast<double>(requests["getSignaturesForAddress"]);
  state.counters["transactions_read"] = static_cast<double>(requests["getTransaction"]);
  // One per page of the wallet's history back to the note, one per
  // transaction inside its window (the noted one among them).
  state.counters["goal"] =
      static_cast<double>((in_history + outbound::kHistoryPageSize - 1) / outbound::kHistoryPageSize + kInside + 1);
}

// The look that saw the lifetime over kept where its stretch ends.
void BM_SettleLostGaslessAnswer(benchmark::State& state) { settle_counted(state, true); }
BENCHMARK(BM_SettleLostGaslessAnswer)->Arg(0)->Arg(40)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// No look ran before the dust came (the window was closed): the first one
// reads the end of the stretch after it.
void BM_SettleLostGaslessAnswerFirstLookAfterTheDust(benchmark::State& state) { settle_counted(state, false); }
BENCHMARK(BM_SettleLostGaslessAnswerFirstLookAfterTheDust)->Arg(40)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
