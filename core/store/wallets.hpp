#pragma once
// The wallets file: the store of every wallet the user keeps, read and
// written whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/keys/vault.hpp"
#include "core/model/wallet.hpp"

namespace tarn_core::store {

// Fields in declaration order, which is also the file's key order.
struct WalletRecord {
  std::string id;
  std::string name;
  std::string address;
  std::string key_type;  // a stored WalletKeyType text, or whatever the file held
  std::string derivation_path;
  std::optional<vault::EncryptedBlob> secret;    // the 64-byte secret key
  std::optional<vault::EncryptedBlob> mnemonic;  // the recovery phrase
  std::string hw_plugin;
  std::string hw_device_id;
  double max_sol_per_tx = 0;  // zero or less: no limit
  bool token2022_extra_confirm = true;
  double max_usd_per_tx = 0;
  double daily_usd_cap = 0;
  bool block_infinite_approve = true;

  std::optional<wallet::WalletKeyType> key_kind() const { return wallet::WalletKeyType::parse(key_type); }
  // Holds an encrypted secret key: exactly these records open with the password.
  bool is_software() const { return secret.has_value() && !secret->ciphertext.empty(); }

  bool operator==(const WalletRecord&) const = default;
};

struct WalletStore {
  std::uint32_t version = 1;
  std::vector<WalletRecord> wallets;
  std::string active_id;

  bool operator==(const WalletStore&) const = default;
};

// The path a record read without one gets, and a phrase wallet's default.
std::string_view default_path();

// Only a missing file (or one of only white space) is the empty store; any
// other failure to read is Io, so a failed read can never be saved back as
// an empty vault. An unparsable file is Json. A symbolic link is refused (Io).
Result<WalletStore> load_store(const std::filesystem::path& path);
// The whole store, pretty-printed, through the private writer (owner-only,
// temporary sibling, rename).
Status save_store(const std::filesystem::path& path, const WalletStore& store);

// The file form of a store and back; load_store and save_store use them.
Result<WalletStore> parse_store(std::string_view text);
Result<std::string> render_store(const WalletStore& store);

// The one load-change-save of the wallets file, under the store lock
// (StoreLock, beside the file): loads, applies `change` and saves, and
// returns only once the change is in the file. The change runs first without
// the lock and again under it when the file moved on meanwhile, so it must
// only change the store it is given (and may run twice). A failed change
// writes nothing. A wallets file that is blank or a symbolic link is refused.
Status update_store(const std::filesystem::path& path, const std::function<Status(WalletStore&)>& change);

}  // namespace tarn_core::store
