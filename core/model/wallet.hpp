#pragma once
// How a wallet holds its key, with the text the wallets file stores for it.
#include <optional>
#include <string_view>

namespace tarn_core::wallet {

// Used like an enum (WalletKeyType::Ledger, switch, ==) with the stored-text
// conversions attached.
struct WalletKeyType {
  enum Value { Mnemonic, PrivateKey, Ledger, Trezor, Lattice, Watch };

  constexpr WalletKeyType(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // Exact, case-sensitive match of a stored text; nothing for any other text.
  static std::optional<WalletKeyType> parse(std::string_view text);
  // "mnemonic", "private_key", "ledger", "trezor", "lattice" or "watch".
  std::string_view stored() const;

  Value value;
};

}  // namespace tarn_core::wallet
