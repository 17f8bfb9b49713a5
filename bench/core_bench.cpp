// The core's hot small operations and its deliberately slow ones.
#include <benchmark/benchmark.h>

#include <array>

#include "core/model/codec.hpp"
#include "core/keys/keypair.hpp"
#include "core/keys/vault.hpp"
#include "core/store/wallet_ops.hpp"

namespace {

using tarn_core::keypair::Keypair;

// A valid BIP39 phrase: "abandon" is word 0 of the English list, and the last word also carries
// the checksum, so it can't be swapped for another "abandon".
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Fixed bytes, so each run measures the same input. The cast wraps modulo 256: byte 0 is 11, and
// byte 7 is 7 * 37 + 11 = 270, kept as 14.
std::array<std::uint8_t, 32> sample_key() {
  std::array<std::uint8_t, 32> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return k;
}

void BM_Base58Encode32(benchmark::State& state) {
  auto key = sample_key();
  for (auto _ : state) benchmark::DoNotOptimize(tarn_core::codec::base58_encode(key));
}
BENCHMARK(BM_Base58Encode32);

void BM_Base58Decode32(benchmark::State& state) {
  // Encoded once ahead of the loop, so only decoding is timed.
  std::string text = tarn_core::codec::base58_encode(sample_key());
  for (auto _ : state) benchmark::DoNotOptimize(tarn_core::codec::base58_decode(text));
}
BENCHMARK(BM_Base58Decode32);

void BM_Ed25519Sign(benchmark::State& state) {
  auto kp = Keypair::from_seed32(sample_key());
  // About the size of a small transfer message.
  std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x42);
  for (auto _ : state) benchmark::DoNotOptimize(kp->sign(message));
}
BENCHMARK(BM_Ed25519Sign)->Arg(200)->Arg(1232);

void BM_VaultDecrypt(benchmark::State& state) {
  auto kp = Keypair::from_seed32(sample_key());
  // Sealing happens once out here; each iteration then pays for one full decrypt with the
  // password.
  auto blob = tarn_core::vault::encrypt(kp->secret(), "benchmark password");
  for (auto _ : state) benchmark::DoNotOptimize(tarn_core::vault::decrypt(*blob, "benchmark password"));
}
// A fixed count keeps the library from choosing its own for so slow a job.
BENCHMARK(BM_VaultDecrypt)->Unit(benchmark::kMillisecond)->Iterations(10);

// A vault of N software wallets, each sealed with its own salt.
tarn_core::store::WalletStore software_vault(std::int64_t wallets) {
  tarn_core::store::WalletStore store;
  for (std::int64_t i = 0; i < wallets; ++i) {
    std::string seed = "[";
    // Builds a JSON array of 32 equal numbers, "[1,1,...,1]" for i = 0. Using i + 1 gives each
    // wallet a different key, and the numbers fit a byte up to 255 wallets; the largest run here
    // asks for 30.
    for (int b = 0; b < 32; ++b) seed += (b ? "," : "") + std::to_string(i + 1);
    seed += "]";
    (void)tarn_core::store::add_secret_wallet(store, "w", seed, "benchmark password");
  }
  return store;
}

// Unlocking: one Argon2id derivation per software wallet, several at once.
void BM_UnlockStore(benchmark::State& state) {
  // The sealing of all the wallets is done before the loop and stays out of the timing.
  const auto store = software_vault(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tarn_core::store::unlock_store(store, "benchmark password"));
  state.counters["threads"] = static_cast<double>(tarn_core::store::unlock_thread_count(store.wallets.size()));
}
// Wall time is what counts here: the CPU time of the calling thread would miss work done on other
// threads.
BENCHMARK(BM_UnlockStore)->Arg(1)->Arg(8)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same derivations one after another, for comparison under the same load.
void BM_UnlockOneByOne(benchmark::State& state) {
  const auto store = software_vault(state.range(0));
  for (auto _ : state) {
    for (const auto& r : store.wallets) benchmark::DoNotOptimize(tarn_core::vault::decrypt(*r.secret, "benchmark password"));
  }
}
BENCHMARK(BM_UnlockOneByOne)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AddressFromPhrase(benchmark::State& state) {
  // The whole path from phrase to address is inside the loop, so nothing is carried over from one
  // iteration to the next by this code.
  for (auto _ : state) benchmark::DoNotOptimize(Keypair::from_mnemonic_default(kPhrase)->address());
}
BENCHMARK(BM_AddressFromPhrase)->Unit(benchmark::kMillisecond);

}  // namespace
