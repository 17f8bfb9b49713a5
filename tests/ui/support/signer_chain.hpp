#pragma once
// The wallet the signer-window tests sign with, and the node they read: the
// phrase wallet "Main" behind the tests' password, saved as the only wallet
// of the current home, and the window made a signer on one node.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/home.hpp"

namespace signer_gui {

// The address of the phrase wallet "Main" (tarn_test::ui::kPhrase).
inline const std::string kMainAddress = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";

// Makes the window a signer, as the tool server starts it (an unlock then
// only installs the session), that reads the chain at `rpc_url`; and saves
// "Main" as the home's only wallet, its record changed by `change` first.
// Call it with a TestHome open: the variables go back when the home ends.
inline void sign_with_main(const std::string& rpc_url,
                           const std::function<void(tarn_core::store::WalletRecord&)>& change = {}) {
  tarn_test::set_env(tarn_core::signer_vars::kSigner, "1");
  tarn_test::set_env("TARN_RPC_URL", rpc_url);
  tarn_core::store::WalletStore store;
  auto added = tarn_core::store::add_mnemonic_wallet(store, "Main", tarn_test::ui::kPhrase, tarn_test::ui::kPassword);
  ASSERT_TRUE(added) << added.error().text();
  ASSERT_EQ(added->address, kMainAddress);
  if (change) change(store.wallets.front());
  ASSERT_TRUE(tarn_core::store::save_store(tarn_core::store::wallets_path(), store));
}

// The lamports of `address` on the local chain.
inline std::uint64_t lamports(const tarn_test::LocalChain& chain, const std::string& address) {
  return *tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_balance(address);
}

}  // namespace signer_gui
