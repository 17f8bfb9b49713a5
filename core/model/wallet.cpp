/*
 * Converts between key types and their stored text by position in one array, which both directions
 * share.
 */
#include "core/model/wallet.hpp"

#include <array>

namespace tarn_core::wallet {

namespace {

// The order must match WalletKeyType::Value, whose number is the index: Ledger is 2 and so is
// "ledger".
constexpr std::array<std::string_view, 6> kStored = {"mnemonic", "private_key", "ledger",
                                                      "trezor",   "lattice",     "watch"};

}  // namespace

std::optional<WalletKeyType> WalletKeyType::parse(std::string_view text) {
  for (std::size_t i = 0; i < kStored.size(); ++i) {
    if (kStored[i] == text) return WalletKeyType(static_cast<Value>(i));
  }
  return std::nullopt;
}

std::string_view WalletKeyType::stored() const { return kStored[static_cast<std::size_t>(value)]; }

}  // namespace tarn_core::wallet
