#pragma once
// The create-wallet and import-wallet sheets without widgets: their texts,
// which depend on whether the vault is still empty, and the checks made
// before a phrase is generated or a secret is sealed.
#include <optional>
#include <string>
#include <string_view>

#include "core/store/wallets.hpp"

namespace tarn_vault::pages::signer {

struct ManageTexts {
  std::string kicker;
  std::string hint;
  std::string name_preset;           // "Main" for a first vault, else "Wallet {n+1}"
  std::string password_placeholder;
  std::string password_caption;      // stays above the entry once it is typed in
  bool confirm_entry = false;        // a first vault chooses its password here
};

// `first_vault`: the store holds no wallet yet.
ManageTexts manage_texts(bool import, bool first_vault, std::size_t wallets);

// The checks before anything secret is made or read, in order: a blank name,
// two passwords that differ (first vault only, compared exactly), then the
// vault's password rule (8 bytes, and the existing vault's own password).
std::optional<std::string> manage_form_problem(const tarn_core::store::WalletStore& store, bool first_vault,
                                               std::string_view name, std::string_view password,
                                               std::string_view confirm);

}  // namespace tarn_vault::pages::signer
