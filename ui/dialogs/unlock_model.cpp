/*
 * Plans an unlocked session from the wallet store and a password, with no window involved. The
 * preferred wallet is chosen first, since it decides whether an empty password may skip the keys;
 * plan_session then gathers the rows, and active_index finds the preferred one among them. The
 * password check for new wallets reports its problems as sentences, which problem_field_of turns
 * back into a form field by comparing text.
 */
#include "ui/dialogs/unlock_model.hpp"

#include <cstdlib>

#include "core/keys/vault.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/text.hpp"
#include "core/store/wallet_ops.hpp"

namespace tarn_vault::dialogs {

namespace sv = tarn_core::signer_vars;
namespace store = tarn_core::store;
using tarn_core::Error;
using tarn_core::wallet::WalletKeyType;

namespace {

bool keyless_kind(const store::WalletRecord& record) {
  auto kind = record.key_kind();
  return kind == WalletKeyType::Ledger || kind == WalletKeyType::Trezor || kind == WalletKeyType::Lattice ||
         kind == WalletKeyType::Watch;
}

// The pointer goes into the store's own list, so it holds only while that store lives and its
// wallets are unchanged.
const store::WalletRecord* find_preferred(const store::WalletStore& s, std::string_view preferred) {
  for (const auto& r : s.wallets) {
    if (r.id == preferred || r.address == preferred) return &r;
  }
  return nullptr;
}

// Appends the records that are not software wallets, without a keypair. Ids already in the rows
// are skipped, so no wallet is listed twice.
void append_keyless(const store::WalletStore& s, std::vector<SessionRow>& rows) {
  for (const auto& r : s.wallets) {
    if (r.is_software()) continue;
    bool present = false;
    for (const auto& row : rows) present = present || row.record.id == r.id;
    if (!present) rows.push_back(SessionRow{r, std::nullopt});
  }
}

}  // namespace

std::string preferred_wallet(const store::WalletStore& s) {
  // Read as the signer's request reads it: both must name one wallet.
  std::string wanted = pages::signer::request_value(sv::kActiveId);
  if (!wanted.empty()) return wanted;
  return s.active_id;
}

tarn_core::Result<std::vector<SessionRow>> plan_session(const store::WalletStore& s, std::string_view password,
                                                        std::string_view preferred) {
  if (s.wallets.empty()) return Error::message("no wallets on disk");
  std::vector<SessionRow> rows;
  const store::WalletRecord* wanted = find_preferred(s, preferred);
  bool keyless_preferred = wanted && keyless_kind(*wanted);
  // Only a keyless preference with an empty password skips the unlock. Any other pairing must open
  // the store, and a failure returns before the keyless wallets are added.
  if (!(keyless_preferred && password.empty())) {
    auto opened = store::unlock_store(s, password);
    if (!opened) return opened.error();
    for (auto& w : *opened) rows.push_back(SessionRow{std::move(w.record), std::move(w.keypair)});
  }
  append_keyless(s, rows);
  if (rows.empty()) return Error::message("no wallets on disk");
  return rows;
}

// Two passes make an id beat an address wherever they stand: if row 0 has the preferred text as
// its address and row 1 has it as its id, the answer is 1.
std::size_t active_index(const std::vector<RowKey>& rows, std::string_view preferred) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == preferred) return i;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].address == preferred) return i;
  }
  return 0;
}

std::optional<std::string> vault_password_problem(const store::WalletStore& s, std::string_view password) {
  if (password.size() < tarn_core::vault::kMinPasswordBytes) return "Password must be at least 8 characters";
  // With nothing stored there is no earlier password to agree with, so length alone decides.
  if (s.wallets.empty()) return std::nullopt;
  auto opened = store::unlock_store(s, password);  // the keys are wiped as it goes out of scope
  if (!opened && opened.error().kind() == tarn_core::error::Kind::WrongPassword) {
    return std::string(store::kWrongVaultPassword);
  }
  if (!opened) return store::vault_failure_text(opened.error());
  return std::nullopt;
}

// Compares whole sentences, so rewording one where it is produced, or translating it before this
// call, sends it to Input.
ProblemField problem_field_of(std::string_view problem) {
  if (problem == "Name this wallet") return ProblemField::Name;
  if (problem == "Passwords do not match") return ProblemField::Confirm;
  if (problem == "Password must be at least 8 characters" || problem == store::kWrongVaultPassword) {
    return ProblemField::Password;
  }
  if (problem == store::kVaultOutOfMemory || store::is_damaged_wallet_text(problem)) return ProblemField::None;
  return ProblemField::Input;
}

}  // namespace tarn_vault::dialogs
