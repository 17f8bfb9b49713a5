/*
 * Picks the wording of the create and import sheets from two flags and a wallet count, and checks
 * the typed fields before a secret is made or read. Neither function keeps state, so a caller
 * passes the same first_vault to both: the texts decide whether a confirmation entry is asked for,
 * and the check compares it on that same condition.
 */
#include "ui/pages/signer/sheet/manage_model.hpp"

#include "core/model/text.hpp"
#include "ui/dialogs/unlock_model.hpp"

namespace tarn_vault::pages::signer {

ManageTexts manage_texts(bool import, bool first_vault, std::size_t wallets) {
  ManageTexts t;
  t.kicker = import ? "IMPORT WALLET" : "CREATE WALLET";
  if (import) {
    t.hint = "Paste a 12/24-word seed or a JSON / base58 secret key. Encrypted on this machine.";
  } else if (first_vault) {
    t.hint = "A 12-word seed is generated here and encrypted on this machine.";
  } else {
    t.hint = "New 12-word seed, encrypted with this vault's password.";
  }
  // Counted, not looked up in the store: 2 wallets give "Wallet 3".
  t.name_preset = first_vault ? "Main" : "Wallet " + std::to_string(wallets + 1);
  t.password_placeholder = first_vault ? "Password (min 8 characters)" : "Vault password";
  t.password_caption = first_vault ? "New vault password" : "Vault password";
  t.confirm_entry = first_vault;
  return t;
}

std::optional<std::string> manage_form_problem(const tarn_core::store::WalletStore& store, bool first_vault,
                                               std::string_view name, std::string_view password,
                                               std::string_view confirm) {
  if (tarn_core::text::trim(name).empty()) return "Name this wallet";
  if (first_vault && password != confirm) return "Passwords do not match";
  return dialogs::vault_password_problem(store, password);
}

}  // namespace tarn_vault::pages::signer
