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

constexpr const char* kInvalidPayload = "Invalid payload";
constexpr const char* kInvalidImport = "Invalid import payload";

// Holds secrets read from a request; wiped when the command ends.
struct Secret {
  std::string value;
  ~Secret() { tarn_core::bytes::wipe(value); }
};

}  // namespace

bool add_wallet() {
  auto body = read_request(kInvalidImport);
  if (!body) return true;
  Request req(*body);
  std::string name = req.text("name");
  Secret password{req.raw("password")};
  Secret phrase{req.text("phrase")};
  Secret secret{req.text("secret")};
  if (name.empty()) {
    fail("Name this wallet");
    return true;
  }
  if (password.value.size() < tarn_core::vault::kMinPasswordBytes) {
    fail("Password must be at least 8 characters");
    return true;
  }
  std::string path = req.text("path");
  Secret passphrase{req.raw("passphrase")};

  auto added = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    if (!s.wallets.empty() && !store::unlock_store(s, password.value)) {
      return Error::message("Use this vault's existing password");
    }
    if (phrase.value.empty() && secret.value.empty()) return Error::message("Paste a seed or secret key");
    return !phrase.value.empty()
               ? store::add_mnemonic_wallet_at_path(s, name, phrase.value, password.value, path, passphrase.value)
               : store::add_secret_wallet(s, name, secret.value, password.value);
  });
  if (!added) return true;
  ok({{"address", added->address}, {"id", added->id}, {"name", added->name}, {"ok", true}});
  return false;
}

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

bool export_keys() {
  auto body = read_request("Invalid export payload");
  if (!body) return true;
  Request req(*body);
  Secret password{req.raw("password")};
  if (password.value.size() < tarn_core::vault::kMinPasswordBytes) {
    fail("Password must be at least 8 characters");
    return true;
  }
  std::string id = req.text("id");
  auto loaded = store::load_store(store::wallets_path());
  if (!loaded) {
    fail(loaded.error().text());
    return true;
  }
  const store::WalletStore& s = *loaded;
  if (s.wallets.empty()) {
    fail("No account in this vault");
    return true;
  }
  // Only a request without "id" means "the first wallet". An id that is
  // given (blank, or not a text, as from a script's unset variable) and names
  // nothing is an error, never some other wallet's keys.
  const store::WalletRecord* rec = &s.wallets.front();
  if (body->is_object() && body->contains("id")) {
    rec = nullptr;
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
  auto phrase = store::export_mnemonic(*rec, password.value);
  auto secret = store::export_secret_base58(*rec, password.value);
  if (!secret) {
    fail("Wrong password");
    return true;
  }
  nlohmann::json reply = {{"address", rec->address}, {"id", rec->id},
                          {"key_type", rec->key_type}, {"name", rec->name},
                          {"ok", true},               {"secret", std::string(secret->view())}};
  reply["phrase"] = phrase ? nlohmann::json(std::string(phrase->view())) : nlohmann::json(nullptr);
  ok(reply);
  return false;
}

bool new_mnemonic() {
  tarn_core::bytes::SecretBytes phrase = tarn_core::mnemonic::generate(12);
  ok({{"ok", true}, {"phrase", std::string(phrase.view())}});
  return false;
}

bool derive_account() {
  auto body = read_request(kInvalidImport);
  if (!body) return true;
  Request req(*body);
  std::string name = req.text("name");
  Secret password{req.raw("password")};
  if (name.empty()) {
    fail("Name this wallet");
    return true;
  }
  auto added = change_record([&](store::WalletStore& s) -> Result<store::WalletRecord> {
    return store::add_derived_account(s, name, password.value);
  });
  if (!added) return true;
  ok({{"address", added->address},
      {"id", added->id},
      {"name", added->name},
      {"ok", true},
      {"path", added->derivation_path}});
  return false;
}

bool remove_wallet() {
  auto body = read_request(kInvalidPayload);
  if (!body) return true;
  Request req(*body);
  std::string id = req.text("id");
  if (id.empty()) {
    fail("Need a wallet id");
    return true;
  }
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
  bool saved = change_store([&](store::WalletStore& s) -> Status {
    if (!store::rename_wallet(s, id, name)) return Error::message("Wallet not found");
    return {};
  });
  if (!saved) return true;
  ok({{"id", id}, {"name", name}, {"ok", true}});
  return false;
}

}  // namespace tarn_vault::cli
