// The wallet commands: add, derive, export, rename, remove, new phrase.
#include <nlohmann/json.hpp>

#include "core/model/bytes.hpp"
#include "core/keys/mnemonic.hpp"
#include "core/store/store.hpp"
#include "core/keys/vault.hpp"
#include "ui/cli/cli.hpp"

namespace tarn_vault::cli {

namespace {

namespace store = tarn_core::store;
using tarn_core::Error;
using tarn_core::Result;
using tarn_core::Status;

// The answer when a watch, remove or rename request can't be read; adding by phrase or key and
// deriving share the import sentence below.
constexpr const char* kInvalidPayload = "Invalid payload";
constexpr const char* kInvalidImport = "Invalid import payload";

using tarn_core::bytes::SecretBytes;

}  // namespace

// Adds a wallet from a recovery phrase or a secret key. As in the other handlers here, the result
// works like an exit status: true means failure, false means the success reply was given.
bool add_wallet() {
  auto body = read_request(kInvalidImport);
  if (!body) return true;
  Request req(*body);
  std::string name = req.text("name");
  const SecretBytes password = req.secret("password");
  const SecretBytes phrase = req.secret_text("phrase");
  const SecretBytes secret = req.secret_text("secret");
  if (name.empty()) {
    fail("Name this wallet");
    return true;
  }
  if (password.size() < tarn_core::vault::kMinPasswordBytes) {
    fail("Password must be at least 8 characters");
    return true;
  }
  std::string path = req.text("path");
  const SecretBytes passphrase = req.secret("passphrase");

  // The whole change runs inside the callback, on the store that change_record hands in, and the
  // result is either the new record or an error. The references captured here stay valid because
  // change_record is called and finished within this function.
  auto added = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    // With wallets already present, the password must open them before another is added, so one
    // password keeps opening the whole vault. In an empty store there is nothing to test against,
    // and the password given now becomes the one that later additions are held to.
    if (!s.wallets.empty()) {
      // A wrong password, a damaged wallet and memory that ran out each
      // answer with their own sentence (change_store says the last two).
      auto opened = store::unlock_store(s, password.view());
      if (!opened && opened.error().kind() == tarn_core::error::Kind::WrongPassword) {
        return Error::message(std::string(store::kWrongVaultPassword));
      }
      if (!opened) return std::move(opened).error();
    }
    if (phrase.empty() && secret.empty()) return Error::message("Paste a seed or secret key");
    // A phrase wins when the request carries both: with "phrase" and "secret" set, the secret is
    // ignored. The path and passphrase apply to a phrase alone and are not looked at for a secret
    // key.
    return !phrase.empty() ? store::add_mnemonic_wallet_at_path(s, name, phrase.view(), password.view(), path,
                                                                passphrase.view())
                           : store::add_secret_wallet(s, name, secret.view(), password.view());
  });
  if (!added) return true;
  ok({{"address", added->address}, {"id", added->id}, {"name", added->name}, {"ok", true}});
  return false;
}

// Takes no password, since a watch wallet is made from a name and an address and nothing is
// sealed. The address goes on exactly as given; this handler tests the name alone.
bool add_watch() {
  auto body = read_request(kInvalidPayload);
  if (!body) return true;
  Request req(*body);
  std::string name = req.text("name");
  std::string address = req.text("address");
  if (name.empty()) {
    fail("Name this wallet");
    return true;
  }
  auto added = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    return store::add_watch_wallet(s, name, address);
  });
  if (!added) return true;
  rec_ok(*added);
  return false;
}

// Shows a wallet's phrase and secret key. It changes nothing, so it loads the store itself instead
// of going through change_record. The cheap checks come first: password length, then the store,
// then which wallet is meant, and the keys are opened last.
bool export_keys() {
  auto body = read_request("Invalid export payload");
  if (!body) return true;
  Request req(*body);
  const SecretBytes password = req.secret("password");
  if (password.size() < tarn_core::vault::kMinPasswordBytes) {
    fail("Password must be at least 8 characters");
    return true;
  }
  std::string id = req.text("id");
  auto loaded = store::load_store(store::wallets_path());
  if (!loaded) {
    fail(loaded.error().text());
    return true;
  }
  // The record pointer chosen below points into this store, so the loaded result has to live until
  // the reply is built.
  const store::WalletStore& s = *loaded;
  if (s.wallets.empty()) {
    fail("No account in this vault");
    return true;
  }
  // Only a request without "id" means "the first wallet". An id that is
  // given (blank, or not a text, as from a script's unset variable) and names
  // nothing is an error, never some other wallet's keys.
  const store::WalletRecord* rec = &s.wallets.front();
  if (req.has("id")) {
    rec = nullptr;
    // An address is accepted in place of an id, and the first record that matches either one is
    // taken. With three wallets and the second one's address in "id", the loop stops at the second
    // and never looks at the third.
    for (const auto& r : s.wallets) {
      if (r.id == id || r.address == id) {
        rec = &r;
        break;
      }
    }
    if (rec == nullptr) {
      fail("Wallet not found");
      return true;
    }
  }
  // This is where the password is really tested; the length check above merely turns away one that
  // is too short.
  auto keys = store::export_keys(s, *rec, password.view());
  if (!keys) {
    // A damaged blob, or a wallet without a secret, says so: only a password
    // that opens nothing of the record is a wrong one.
    fail(keys.error().kind() == tarn_core::error::Kind::WrongPassword ? "Wrong password"
                                                                       : store::vault_failure_text(keys.error()));
    return true;
  }
  using tarn_core::jsonio::SecretString;
  // Copies by pointer and length straight into the reply's string type, so the phrase and key
  // never pass through an ordinary std::string on the way.
  auto shown = [](const SecretBytes& b) { return SecretString(b.view().data(), b.view().size()); };
  RequestJson reply = RequestJson::object();
  // The public fields are wrapped as well, so that all text in this reply has the same string type
  // as the secrets.
  reply["address"] = SecretString(rec->address.data(), rec->address.size());
  reply["id"] = SecretString(rec->id.data(), rec->id.size());
  reply["key_type"] = SecretString(rec->key_type.data(), rec->key_type.size());
  reply["name"] = SecretString(rec->name.data(), rec->name.size());
  reply["ok"] = true;
  // A wallet with no phrase to show gets null, not a missing field, so a script can rely on
  // "phrase" being there after a success.
  reply["phrase"] = keys->phrase.empty() ? RequestJson(nullptr) : RequestJson(shown(keys->phrase));
  // A stored phrase that is not shown says why, unlike a wallet that never
  // had one; one shown that needs a passphrase too says that.
  if (!keys->phrase_problem.empty()) {
    reply["phrase_error"] = SecretString(keys->phrase_problem.data(), keys->phrase_problem.size());
  }
  if (!keys->phrase_note.empty()) {
    reply["phrase_note"] = SecretString(keys->phrase_note.data(), keys->phrase_note.size());
  }
  reply["secret"] = shown(keys->secret);
  // Replies that carry a phrase or key go out through secret_ok; the other commands use ok or
  // rec_ok.
  secret_ok(reply);
  return false;
}

// Generates a 12-word phrase and shows it. It reads no request and touches no store, so the phrase
// is kept nowhere: the caller has to send it back through add_wallet to get a wallet from it.
bool new_mnemonic() {
  const SecretBytes phrase = tarn_core::mnemonic::generate(12);
  RequestJson reply = RequestJson::object();
  reply["ok"] = true;
  reply["phrase"] = tarn_core::jsonio::SecretString(phrase.view().data(), phrase.view().size());
  secret_ok(reply);
  return false;
}

// Adds a further account from key material the vault already holds, which is why the request
// brings a name and a password but no phrase. The password is not measured here; it goes directly
// to the store's function.
bool derive_account() {
  auto body = read_request(kInvalidImport);
  if (!body) return true;
  Request req(*body);
  std::string name = req.text("name");
  const SecretBytes password = req.secret("password");
  if (name.empty()) {
    fail("Name this wallet");
    return true;
  }
  // Declared outside the callback because the callback can return nothing but the record. The
  // store's function fills it in, and it is read after the change has succeeded.
  std::string note;
  auto added = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    return store::add_derived_account(s, name, password.view(), &note);
  });
  if (!added) return true;
  // The path is part of the reply because the caller did not choose it and could not otherwise
  // tell which account was derived.
  nlohmann::json reply = {{"address", added->address},
                          {"id", added->id},
                          {"name", added->name},
                          {"ok", true},
                          {"path", added->derivation_path}};
  // Said as the export says it beside such a wallet's phrase.
  if (!note.empty()) reply["phrase_note"] = note;
  ok(reply);
  return false;
}

// Removes by id without asking for a password. A blank id is refused before the store is opened.
bool remove_wallet() {
  auto body = read_request(kInvalidPayload);
  if (!body) return true;
  Request req(*body);
  std::string id = req.text("id");
  if (id.empty()) {
    fail("Need a wallet id");
    return true;
  }
  // The callback returns the removed record by value, so the reply can still describe a wallet
  // that is no longer in the store.
  auto removed = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    return store::remove_wallet(s, id);
  });
  if (!removed) return true;
  rec_ok(*removed);
  return false;
}

bool rename_wallet() {
  auto body = read_request(kInvalidPayload);
  if (!body) return true;
  Request req(*body);
  std::string id = req.text("id");
  std::string name = req.text("name");
  if (id.empty() || name.empty()) {
    fail("Need a wallet id and name");
    return true;
  }
  // The store's rename answers with a plain yes or no and no record, so this uses change_store. A
  // "no" is turned into an error here, which makes the change fail instead of passing as a success
  // that renamed nothing.
  bool saved = change_store([&](store::WalletStore& s) -> Status {
    if (!store::rename_wallet(s, id, name)) return Error::message("Wallet not found");
    return {};
  });
  if (!saved) return true;
  // With no record returned, the reply repeats the id and name from the request.
  ok({{"id", id}, {"name", name}, {"ok", true}});
  return false;
}

}  // namespace tarn_vault::cli
