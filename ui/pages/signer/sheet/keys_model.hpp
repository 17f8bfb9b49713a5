#pragma once
// The view-keys sheet's logic, without widgets.
#include <string>
#include <string_view>

#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

// The wallet whose keys the sheet shows: the record whose id is
// TARN_ACTIVE_ID, or the first record when that is empty. An id that names no
// wallet is refused: the sheet never shows another wallet's keys instead.
tarn_core::Result<tarn_core::store::WalletRecord> reveal_record(const tarn_core::store::WalletStore& store,
                                                                const SignerRequest& request);

struct RevealedKeys {
  std::string identity;                  // "{name} · {address}"
  tarn_core::bytes::SecretBytes phrase;  // the stored phrase; empty when there is none or it cannot be read
  std::string phrase_problem;            // why a stored phrase is not shown
  std::string phrase_note;               // said beside a phrase that needs a passphrase too
  tarn_core::bytes::SecretBytes secret;  // base58 of the 64-byte keypair
};
// The record's keys as the core exports them for showing: the secret key
// (its error is the result) and the phrase unless it cannot be read.
// The password is checked on this record alone: no other wallet is opened.
tarn_core::Result<RevealedKeys> reveal_keys(const tarn_core::store::WalletStore& store,
                                            const tarn_core::store::WalletRecord& record, std::string_view password);

// What the sheet says when reveal_keys fails: a wrong password as the lock
// page says it, anything else in the core's words for the vault's faults.
std::string reveal_failure_text(const tarn_core::Error& error);

// "Seed\n{phrase}" and "Private key\n{key}", in the self-wiping type.
tarn_core::bytes::SecretBytes headed(std::string_view heading, const tarn_core::bytes::SecretBytes& secret);

}  // namespace tarn_vault::pages::signer
