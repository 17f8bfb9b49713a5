#pragma once
// A session row with a fresh software key, as the session holds an unlocked
// private-key wallet: for tests that sign on the local chain.
#include "core/keys/keypair.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_test::ui {

inline tarn_vault::ctx::Unlocked key_wallet() {
  tarn_vault::ctx::Unlocked row;
  row.keypair = tarn_core::keypair::Keypair::generate();
  row.address = row.keypair->address();
  row.key_type = "private_key";
  return row;
}

}  // namespace tarn_test::ui
