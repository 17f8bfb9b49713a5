// The two transaction jobs on the hot paths, on the bytes that
// bench/web3_tx_bench.mjs times web3.js with (bench/data/tx_bench.json), and
// the floors they are held against in the same run: one bare libsodium
// signature and one Base58 text of a key.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/model/codec.hpp"
#include "core/keys/keypair.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/inspect/review.hpp"
#include "core/inspect/wire.hpp"

using namespace tarn_core;

namespace {

const nlohmann::json& fixture() {
  static const nlohmann::json f = [] {
    std::ifstream in(std::string(TARN_SOURCE_DIR) + "/bench/data/tx_bench.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return nlohmann::json::parse(ss.str());
  }();
  return f;
}

// The version-0 transaction of the fixture and the lookup tables its fetch serves.
struct V0Case {
  bytes::Bytes wire;
  std::vector<std::pair<tx::PublicKey, rpc::Account>> tables;  // two: a scan is the cheapest reader

  // The fetch refers to this very object.
  V0Case(const V0Case&) = delete;
  V0Case& operator=(const V0Case&) = delete;

  V0Case() {
    const auto& v0 = fixture().at("v0");
    wire = *codec::base64_decode(v0.at("wire").get<std::string>());
    for (const auto& [key, t] : v0.at("tables").items()) {
      tables.emplace_back(*tx::PublicKey::parse(key), rpc::Account{t.at("owner").get<std::string>(), 0, *codec::base64_decode(t.at("data").get<std::string>())});
    }
  }

  rpc::AccountFetch fetch() const {
    return [this](const tx::PublicKey& address) -> Result<std::optional<rpc::Account>> {
      for (const auto& [key, account] : tables) {
        if (key == address) return std::optional<rpc::Account>(account);
      }
      return std::optional<rpc::Account>();
    };
  }
};

void BM_CompileAndSignThreeTransfers(benchmark::State& state) {
  const auto& t = fixture().at("transfer");
  auto payer = *keypair::Keypair::from_secret64(*codec::base58_decode(t.at("payer_secret").get<std::string>()));
  const tx::PublicKey from_key(payer.pubkey());
  const tx::PublicKey blockhash = *tx::parse_blockhash(t.at("blockhash").get<std::string>());
  std::vector<tx::PublicKey> to;
  for (const auto& r : t.at("to")) to.push_back(*tx::PublicKey::parse(r.get<std::string>()));
  const std::uint64_t lamports = t.at("lamports").get<std::uint64_t>();
  for (auto _ : state) {
    std::vector<tx::Instruction> ixs;
    for (const auto& r : to) ixs.push_back(tx::system_transfer(from_key, r, lamports));
    auto wire = tx::build_signed_legacy_with(from_key, blockhash, ixs, 1, [&](std::size_t, std::span<const std::uint8_t> m) {
      return Result<tx::Signature>(payer.sign(m));
    });
    if (!wire) state.SkipWithError(wire.error().text().c_str());
    benchmark::DoNotOptimize(wire);
  }
}
BENCHMARK(BM_CompileAndSignThreeTransfers);

// The fixture's payer and the message of its three transfers, which the
// floor signs.
struct TransferMessage {
  keypair::Keypair payer;
  bytes::Bytes message;
};

TransferMessage transfer_message() {
  const auto& t = fixture().at("transfer");
  auto payer = *keypair::Keypair::from_secret64(*codec::base58_decode(t.at("payer_secret").get<std::string>()));
  std::vector<tx::Instruction> ixs;
  for (const auto& r : t.at("to").get<std::vector<std::string>>()) {
    ixs.push_back(tx::system_transfer(tx::PublicKey(payer.pubkey()), *tx::PublicKey::parse(r),
                                      t.at("lamports").get<std::uint64_t>()));
  }
  auto msg = *tx::compile_legacy_message(tx::PublicKey(payer.pubkey()), *tx::parse_blockhash(t.at("blockhash").get<std::string>()), ixs);
  return {std::move(payer), std::move(msg)};
}

// The floor of compile + sign: libsodium alone signing the same message.
void BM_LibsodiumSignatureOfTheTransferMessage(benchmark::State& state) {
  const auto [payer, msg] = transfer_message();
  if (sodium_init() < 0) state.SkipWithError("libsodium did not start");
  tx::Signature sig{};
  for (auto _ : state) {
    crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), payer.secret().data());
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_LibsodiumSignatureOfTheTransferMessage);

// One key's text: the unit every account line and parsed key costs.
void BM_Base58EncodeKey(benchmark::State& state) {
  const V0Case v0;
  auto parts = txcheck::split_wire(v0.wire);
  const std::span<const std::uint8_t> key = parts->message.subspan(5, 32);
  for (auto _ : state) benchmark::DoNotOptimize(codec::base58_encode(key));
}
BENCHMARK(BM_Base58EncodeKey);

void BM_ParseAndResolveV0With64Accounts(benchmark::State& state) {
  const V0Case v0;
  const rpc::AccountFetch fetch = v0.fetch();
  for (auto _ : state) {
    auto parts = txcheck::split_wire(v0.wire);
    auto msg = txcheck::parse_message(parts->message);
    auto resolved = txcheck::resolve(std::move(*msg), fetch);
    if (!resolved || resolved->accounts.size() != 64) state.SkipWithError("fixture did not resolve to 64 accounts");
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(BM_ParseAndResolveV0With64Accounts);

// The signer page's context for the version-0 transaction.
txcheck::ReviewContext review_context(const V0Case& v0) {
  auto parts = txcheck::split_wire(v0.wire);
  auto msg = txcheck::parse_message(parts->message);
  txcheck::ReviewContext ctx;
  ctx.wallet = msg->account_keys.front();
  ctx.contact_addresses = {"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", "7dHbWXmci3dT8UFYWYZweBLXgycu7Y3iL6trKn1Y7ARj"};
  ctx.max_sol_per_tx = 100;
  ctx.warn_fee_lamports = 10'000'000;
  ctx.max_fee_lamports = 50'000'000;
  ctx.show_pending = true;
  ctx.block_infinite_approve = true;
  return ctx;
}

// The review of that transaction: resolution and every rule; with
// `shown`, also every text the signer sheet shows of it (each finding's
// text, the summary and the account lines), which the review itself leaves
// to whoever shows it.
void review_job(benchmark::State& state, bool shown) {
  const V0Case v0;
  const rpc::AccountFetch fetch = v0.fetch();
  const txcheck::ReviewContext ctx = review_context(v0);
  for (auto _ : state) {
    auto review = txcheck::review_wire(v0.wire, ctx, fetch);
    if (review.message.accounts.size() != 64 || review.lookup_accounts == 0) {
      state.SkipWithError("fixture did not resolve to 64 accounts");
    }
    if (shown) {
      std::size_t bytes = 0;
      for (const auto& f : review.findings) bytes += f.text().size();
      const auto lines = review.lines();
      if (lines.accounts.size() != 64 || lines.summary.empty()) state.SkipWithError("fixture did not show 64 accounts");
      benchmark::DoNotOptimize(bytes);
      benchmark::DoNotOptimize(lines);
    }
    benchmark::DoNotOptimize(review);
  }
}

void BM_ReviewV0With64Accounts(benchmark::State& state) { review_job(state, false); }
BENCHMARK(BM_ReviewV0With64Accounts);

void BM_ReviewV0With64AccountsAndItsTexts(benchmark::State& state) { review_job(state, true); }
BENCHMARK(BM_ReviewV0With64AccountsAndItsTexts);

// Parse and review counted in signatures: each iteration times a block of
// libsodium signatures of the transfer message, a block of splits + parses +
// resolutions of the version-0 transaction and a block of its reviews, one
// after another on this thread's CPU clock. Load moves the three alike, so
// the ratios hold where the microseconds do not; a block pays the clock's
// own cost once for many jobs.
std::uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

void BM_ParseAndReviewInSignatures(benchmark::State& state) {
  constexpr int kBlock = 32;
  const auto [payer, msg] = transfer_message();
  if (sodium_init() < 0) state.SkipWithError("libsodium did not start");
  const V0Case v0;
  const rpc::AccountFetch fetch = v0.fetch();
  const txcheck::ReviewContext ctx = review_context(v0);
  std::uint64_t signing = 0, parsing = 0, reviewing = 0;
  tx::Signature sig{};
  for (auto _ : state) {
    const auto t0 = thread_cpu_ns();
    for (int i = 0; i < kBlock; ++i) {
      crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), payer.secret().data());
      benchmark::DoNotOptimize(sig);
    }
    const auto t1 = thread_cpu_ns();
    for (int i = 0; i < kBlock; ++i) {
      auto parts = txcheck::split_wire(v0.wire);
      auto parsed = txcheck::parse_message(parts->message);
      auto resolved = txcheck::resolve(std::move(*parsed), fetch);
      if (!resolved || resolved->accounts.size() != 64) state.SkipWithError("fixture did not resolve to 64 accounts");
      benchmark::DoNotOptimize(resolved);
    }
    const auto t2 = thread_cpu_ns();
    for (int i = 0; i < kBlock; ++i) {
      auto review = txcheck::review_wire(v0.wire, ctx, fetch);
      if (review.message.accounts.size() != 64) state.SkipWithError("fixture did not resolve to 64 accounts");
      benchmark::DoNotOptimize(review);
    }
    const auto t3 = thread_cpu_ns();
    signing += t1 - t0;
    parsing += t2 - t1;
    reviewing += t3 - t2;
  }
  if (signing == 0) return;
  const double per = static_cast<double>(state.iterations()) * kBlock;
  state.counters["signature_ns"] = static_cast<double>(signing) / per;
  state.counters["parse_in_signatures"] = static_cast<double>(parsing) / static_cast<double>(signing);
  state.counters["review_in_signatures"] = static_cast<double>(reviewing) / static_cast<double>(signing);
}
BENCHMARK(BM_ParseAndReviewInSignatures);

}  // namespace
