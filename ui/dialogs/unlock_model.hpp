#pragma once
// Which wallets a password opens and in which order they join the session.
// No GTK here: the unlock dialog and the signer window call these, and tests
// call them without a display.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/error.hpp"
#include "core/store/wallets.hpp"
#include "ui/base/env.hpp"

namespace tarn_vault::dialogs {

// A session row before it becomes a ctx::Unlocked: software wallets carry
// their keypair, keyless ones none.
struct SessionRow {
  tarn_core::store::WalletRecord record;
  std::optional<tarn_core::keypair::Keypair> keypair;
};

// Any of the signer-mode flags, in which unlocking changes no page: the
// request reader's.
using pages::signer::signer_mode;

// TARN_ACTIVE_ID trimmed when not empty, else the store's active id.
std::string preferred_wallet(const tarn_core::store::WalletStore& store);

// Software wallets first, in store order, then the keyless ones in store
// order. A password that does not open the software wallets opens nothing,
// whichever wallet is preferred; only an empty password with a keyless
// wallet preferred unlocks the keyless wallets alone.
tarn_core::Result<std::vector<SessionRow>> plan_session(const tarn_core::store::WalletStore& store,
                                                        std::string_view password, std::string_view preferred);

struct RowKey {
  std::string id;
  std::string address;
};
// The first row with this id, else the first with this address, else 0.
std::size_t active_index(const std::vector<RowKey>& rows, std::string_view preferred);

// Nothing when a new software wallet may be sealed with this password: at
// least 8 bytes, and it opens the wallets already stored. Else the reason:
// "Use this vault's existing password" (store::kWrongVaultPassword) for a
// wrong one, or in the core's words (store::vault_failure_text) a damaged
// wallet by name, or memory that ran out.
std::optional<std::string> vault_password_problem(const tarn_core::store::WalletStore& store,
                                                  std::string_view password);

// Which field a form's problem is about. The vault's own faults (a damaged
// wallet, memory) are about none: no typing mends them.
enum class ProblemField { Name, Password, Confirm, Input, None };
ProblemField problem_field_of(std::string_view problem);

}  // namespace tarn_vault::dialogs
