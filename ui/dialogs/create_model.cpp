/*
 * The rules and store changes behind adding a wallet, kept apart from the widgets. The small
 * functions check what was typed and suggest a name; the two that add a wallet take the store by
 * value, change that copy and return it with the new record and its keypair. On an error the copy
 * is dropped and the caller's store is as it was.
 */
#include "ui/dialogs/create_model.hpp"

#include <algorithm>

#include "core/keys/mnemonic.hpp"
#include "core/keys/vault.hpp"
#include "core/model/text.hpp"
#include "core/store/wallet_ops.hpp"

namespace tarn_vault::dialogs {

namespace store = tarn_core::store;
using tarn_core::Error;
using tarn_core::keypair::Keypair;

// Reports one problem at a time, in the order name, length, confirmation. A name of spaces alone
// counts as empty, while the passwords are compared exactly as typed.
std::optional<std::string> form_problem(std::string_view name, std::string_view password, std::string_view confirm) {
  if (tarn_core::text::trim(name).empty()) return "Name this wallet";
  if (password.size() < kMinPasswordBytes) return "Password must be at least 8 characters";
  if (password != confirm) return "Passwords do not match";
  return std::nullopt;
}

// A single software wallet is enough; a store holding just other kinds counts as having no vault.
bool has_vault(const tarn_core::store::WalletStore& store) {
  return std::any_of(store.wallets.begin(), store.wallets.end(), [](const auto& w) { return w.is_software(); });
}

std::string free_wallet_name(const tarn_core::store::WalletStore& store, std::string_view first,
                             std::string_view numbered) {
  const auto taken = [&store](std::string_view name) {
    return std::any_of(store.wallets.begin(), store.wallets.end(), [name](const auto& w) { return w.name == name; });
  };
  if (!taken(first)) return std::string(first);
  // Counting starts after the number of wallets and goes up until a name is free. With "Main" and
  // "Wallet 3" stored, "Main" is taken, n starts at 3, "Wallet 3" is taken too, and "Wallet 4" is
  // returned.
  for (std::size_t n = store.wallets.size() + 1;; ++n) {
    std::string name = std::string(numbered) + " " + std::to_string(n);
    if (!taken(name)) return name;
  }
}

bool is_blank(std::string_view text) {
  std::string trimmed = tarn_core::text::trim(text);
  const bool blank = trimmed.empty();
  // The text may be a phrase or key, so the trimmed copy is wiped, after its emptiness has been
  // noted.
  tarn_core::bytes::wipe(trimmed);
  return blank;
}

namespace {

// Sealing derives a key as unlocking does: memory that ran out reads the same.
Error sealing_error(const Error& error) {
  if (tarn_core::vault::is_out_of_memory(error)) return Error::message(std::string(store::kVaultOutOfMemory));
  return error;
}

}  // namespace

tarn_core::Result<NewWallet> add_phrase_wallet(store::WalletStore copy, std::string_view name,
                                               std::string_view phrase, std::string_view password) {
  auto record = store::add_mnemonic_wallet(copy, name, phrase, password);
  if (!record) return sealing_error(record.error());
  // The keypair comes straight from the phrase, so the record just sealed need not be decrypted
  // again.
  auto keypair = Keypair::from_mnemonic_default(phrase);
  if (!keypair) return keypair.error();
  return NewWallet{std::move(copy), std::move(record).value(), std::move(keypair).value()};
}

tarn_core::Result<NewWallet> add_imported_wallet(store::WalletStore copy, std::string_view name,
                                                 std::string_view input, std::string_view password) {
  // The trimmed copy holds the secret too: it moves into wiping storage at once.
  std::string trimmed_text = tarn_core::text::trim(input);
  const tarn_core::bytes::SecretBytes trimmed{std::string_view(trimmed_text)};
  tarn_core::bytes::wipe(trimmed_text);
  if (trimmed.empty()) return Error::message("Paste a seed or secret key");
  // Words are judged as a phrase and only a single token as a key, so a
  // misspelt word is named as such rather than as a bad key.
  if (tarn_core::mnemonic::looks_like_words(trimmed.view())) {
    // The words are checked before anything is added, so a bad phrase returns its own error
    // without the cost of sealing.
    if (auto checked = tarn_core::mnemonic::check(trimmed.view()); !checked) return checked.error();
    return add_phrase_wallet(std::move(copy), name, trimmed.view(), password);
  }

  auto record = store::add_secret_wallet(copy, name, trimmed.view(), password);
  if (!record) return sealing_error(record.error());
  if (!record->secret) return Error::message("missing vault blob");
  // Opening the blob just sealed yields the key's bytes, so the pasted text needs no second
  // parsing here, and it shows that the password opens what was stored. The price is one more key
  // derivation.
  auto secret = tarn_core::vault::decrypt(*record->secret, password);
  if (!secret) return sealing_error(secret.error());
  auto keypair = Keypair::from_secret64(secret->span());
  if (!keypair) return keypair.error();
  return NewWallet{std::move(copy), std::move(record).value(), std::move(keypair).value()};
}

}  // namespace tarn_vault::dialogs
