#pragma once
// What the create and import dialogs check and add, without widgets: the
// form rules and the new wallet built on a copy of the store, so a failure
// leaves the application state untouched.
#include <optional>
#include <string>
#include <string_view>

#include "core/keys/keypair.hpp"
#include "core/model/error.hpp"
#include "core/store/wallets.hpp"

namespace tarn_vault::dialogs {

inline constexpr std::size_t kMinPasswordBytes = 8;
inline constexpr int kPhraseWords = 12;

// The form checks both dialogs make before anything else, in this order:
// an empty name, a short password, a confirmation that differs.
std::optional<std::string> form_problem(std::string_view name, std::string_view password, std::string_view confirm);

// True when the store holds a software wallet: a new one must then use the
// vault's existing password, so the dialogs ask for that, once.
bool has_vault(const tarn_core::store::WalletStore& store);

// The name a new wallet's form starts with: `first` while no wallet has it,
// else `numbered` and the number the new wallet would have ("Wallet 3"),
// counted on to the first name no wallet has.
std::string free_wallet_name(const tarn_core::store::WalletStore& store, std::string_view first,
                             std::string_view numbered);

// Nothing but white space; the trimmed copy it makes is wiped.
bool is_blank(std::string_view text);

// A wallet added to a copy of the store, with the key its session row holds.
struct NewWallet {
  tarn_core::store::WalletStore store;
  tarn_core::store::WalletRecord record;
  tarn_core::keypair::Keypair keypair;
};

// A recovery phrase at the default path.
tarn_core::Result<NewWallet> add_phrase_wallet(tarn_core::store::WalletStore copy, std::string_view name,
                                               std::string_view phrase, std::string_view password);
// A recovery phrase when the input is words (its fault named: a word not in
// the list, a wrong count, a bad checksum), else a secret key (JSON byte
// array or base58, 32 or 64 bytes). "Paste a seed or secret key" for a blank
// input.
tarn_core::Result<NewWallet> add_imported_wallet(tarn_core::store::WalletStore copy, std::string_view name,
                                                 std::string_view input, std::string_view password);

}  // namespace tarn_vault::dialogs
