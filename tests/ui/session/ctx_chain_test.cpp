// The context against the local chain: the RPC client cache keeps failover
// state while the endpoint set stays the same, and a software row's signed
// transaction lands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/keys/keypair.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "ui/session/ctx.hpp"
#include "tests/support/keys.hpp"

namespace {

using tarn_vault::ctx::AppState;
using tarn_vault::ctx::Ctx;
using tarn_vault::ctx::Unlocked;

// The context has no window, toasts or stack here, only the state it shares with the test. Edits
// to the state's settings are therefore what the next ctx.rpc() call works from.
class ChainCtx : public ::testing::Test {
 protected:
  void SetUp() override { chain.control("reset"); }

  // Makes a new address with the given lamports and returns it. Its key is dropped, so the address
  // can be read but never spend.
  std::string funded(std::uint64_t lamports) {
    const auto address = tarn_core::keypair::Keypair::generate().address();
    chain.control("fund", {{"address", address}, {"lamports", lamports}});
    return address;
  }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  Ctx ctx{nullptr, nullptr, nullptr, state};
  // Both variables are unset for the length of the test. Values from the developer's shell would
  // otherwise take part in choosing the endpoints.
  tarn_test::ScopedEnv url{"TARN_RPC_URL", std::nullopt};
  tarn_test::ScopedEnv fallbacks{"TARN_RPC_FALLBACKS", std::nullopt};
};

TEST_F(ChainCtx, ClientsShareFailoverUntilTheEndpointSetChanges) {
  // Only balances fail on the primary: a custom cluster trusts a fallback
  // only when the primary can still name its genesis hash.
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"method", "getBalance"}});
  const std::string address = funded(5);
  const std::string primary = chain.url(), other = chain.node_url("b"), third = chain.node_url("c");
  // Held as optionals so that a case can set an override and the next round can take it away again
  // with reset().
  std::optional<tarn_test::ScopedEnv> url_env, fallback_env;
  // Puts back the base set: the main node as primary and node "b" as the one fallback. Each case
  // then differs from it in a single input.
  auto setup = [&] {
    state->settings = {};
    state->settings.cluster = "Custom";
    state->settings.custom_rpc = primary;
    state->settings.rpc_fallbacks = {other};
  };
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"TARN_RPC_URL", [&] { url_env.emplace("TARN_RPC_URL", chain.node_url("d")); }},
      {"TARN_RPC_FALLBACKS", [&] { fallback_env.emplace("TARN_RPC_FALLBACKS", third); }},
      {"the settings' custom endpoint", [&] { state->settings.custom_rpc = chain.node_url("e"); }},
      {"the settings' fallbacks", [&] { state->settings.rpc_fallbacks = {other, third}; }},
      {"the cluster", [&] { state->settings.cluster = "Devnet"; }},
  };
  for (const auto& c : cases) {
    url_env.reset();
    fallback_env.reset();
    setup();
    auto first = ctx.rpc();
    // This call moves the client along: the primary answers with status 500, the fallback gives
    // the balance, and active() goes from 0 to 1.
    auto balance = first.get_balance(address);
    ASSERT_TRUE(balance.ok()) << c.name << ": " << balance.error().text();
    ASSERT_EQ(first.active(), 1u) << c.name;
    // Unchanged: the next call starts where the last one ended.
    EXPECT_EQ(ctx.rpc().active(), 1u) << c.name;
    c.change();
    // Any change to the set starts again at the primary, index 0. That holds even when the old
    // endpoints stay in place and a third is merely added, as in the case of the settings'
    // fallbacks.
    EXPECT_EQ(ctx.rpc().active(), 0u) << c.name;
  }
}

TEST_F(ChainCtx, ASoftwareRowsTransactionLands) {
  Unlocked row;
  row.keypair = tarn_core::keypair::Keypair::generate();
  row.address = row.keypair->address();
  row.key_type = "mnemonic";
  chain.control("fund", {{"address", row.address}, {"lamports", 2'000'000'000}});
  const std::string to = tarn_core::keypair::Keypair::generate().address();
  state->settings.cluster = "Custom";
  state->settings.custom_rpc = chain.url();
  state->settings.rpc_fallbacks = {};
  // Taken only after the settings are filled in, since the client's endpoints come from them.
  auto rpc = ctx.rpc();
  auto blockhash = rpc.get_latest_blockhash();
  ASSERT_TRUE(blockhash.ok()) << blockhash.error().text();
  auto wire = row.sign_legacy(row.address, *blockhash, {tarn_core::tx::system_transfer(tarn_test::key(row.address), tarn_test::key(to), 1'234'567)});
  ASSERT_TRUE(wire.ok()) << wire.error().text();
  auto sent = rpc.send_transaction(*wire);
  ASSERT_TRUE(sent.ok()) << sent.error().text();
  // The recipient is a new address with nothing on it before, so its balance is exactly the amount
  // sent. The fee falls on the sender and does not show here.
  EXPECT_EQ(*rpc.get_balance(to), 1'234'567u);
}

}  // namespace
