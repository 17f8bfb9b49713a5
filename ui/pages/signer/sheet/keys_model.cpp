/*
 * Picks the wallet record a request names, has the core export its keys under the password, and
 * shapes the outcome for showing. The record from reveal_record is what reveal_keys takes, and
 * reveal_failure_text words the error when that fails.
 */
#include "ui/pages/signer/sheet/keys_model.hpp"

#include "core/store/wallet_ops.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<tc::store::WalletRecord> reveal_record(const tc::store::WalletStore& store, const SignerRequest& request) {
  if (store.wallets.empty()) return tc::Error::message("no wallets on disk");
  const std::string& wanted = request.active_id;
  // The empty store was turned away above, so front() has a record to return.
  if (wanted.empty()) return store.wallets.front();
  if (const auto* record = tc::store::find_wallet(store, wanted)) return *record;
  return tc::Error::message("No wallet with the id " + wanted + " in this vault. Nothing is shown.");
}

tc::Result<RevealedKeys> reveal_keys(const tc::store::WalletStore& store, const tc::store::WalletRecord& record,
                                     std::string_view password) {
  auto exported = tc::store::export_keys(store, record, password);
  if (!exported) return std::move(exported).error();
  RevealedKeys keys;
  keys.phrase = std::move(exported->phrase);
  // A phrase problem does not fail the call: it travels beside the secret key, so the key can
  // still be shown.
  keys.phrase_problem = std::move(exported->phrase_problem);
  keys.phrase_note = std::move(exported->phrase_note);
  keys.secret = std::move(exported->secret);
  keys.identity = record.name + " · " + record.address;
  return keys;
}

std::string reveal_failure_text(const tc::Error& error) {
  if (error.kind() == tc::error::Kind::WrongPassword) return error.text();
  return tc::store::vault_failure_text(error);
}

// An empty secret still yields the heading and a newline, so emptiness has to be tested before
// calling this.
tc::bytes::SecretBytes headed(std::string_view heading, const tc::bytes::SecretBytes& secret) {
  tc::bytes::SecretBytes out(heading);
  out.append(std::string_view("\n"));
  out.append(secret.span());
  return out;
}

}  // namespace tarn_vault::pages::signer
