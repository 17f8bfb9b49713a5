#pragma once
// A stake account's 200 bytes as the Stake program lays them out: the state
// (1 initialized, 2 delegated), the meta (rent reserve, stake and withdraw
// authorities, a lockup with the withdrawer as custodian) and, delegated, the
// delegation to `voter` of 1 SOL with its epochs.
#include <cstdint>
#include <limits>

#include "core/model/bytes.hpp"
#include "core/tx/public_key.hpp"

namespace tarn_test::ui {

inline tarn_core::bytes::Bytes stake_data(std::uint32_t state, const tarn_core::tx::PublicKey& staker,
                                          const tarn_core::tx::PublicKey& withdrawer,
                                          const tarn_core::tx::PublicKey& voter, std::uint64_t activation = 0,
                                          std::uint64_t deactivation = std::numeric_limits<std::uint64_t>::max()) {
  tarn_core::bytes::Bytes out;
  const auto le = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto key = [&](const tarn_core::tx::PublicKey& k) { out.insert(out.end(), k.bytes().begin(), k.bytes().end()); };
  le(state, 4);
  le(2'282'880, 8);
  key(staker);
  key(withdrawer);
  le(0, 8);
  le(0, 8);
  key(withdrawer);
  if (state == 2) {
    key(voter);
    le(1'000'000'000, 8);
    le(activation, 8);
    le(deactivation, 8);
  }
  out.resize(200);
  return out;
}

}  // namespace tarn_test::ui
