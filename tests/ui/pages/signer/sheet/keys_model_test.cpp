// The choice of the signer sheet and the view-keys logic, without widgets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/model/codec.hpp"
#include "core/store/wallet_ops.hpp"
#include "ui/pages/signer/sheet/keys_model.hpp"

namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;

namespace {

using Vars = std::map<std::string, std::string>;

sg::EnvSource source_of(const Vars& vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const char* kPassword = "correct horse";

TEST(SignerKeys, SheetChoice) {
  struct Case {
    Vars vars;
    sg::Sheet sheet;
  } cases[] = {
      {{}, sg::Sheet::Confirm},
      {{{"TARN_REVEAL", "1"}, {"TARN_CREATE", "1"}}, sg::Sheet::Reveal},
      {{{"TARN_CREATE", "true"}, {"TARN_IMPORT", "yes"}}, sg::Sheet::Create},
      {{{"TARN_IMPORT", "TRUE"}}, sg::Sheet::Import},
      {{{"TARN_REVEAL", "True"}, {"TARN_IMPORT", " 1"}}, sg::Sheet::Confirm},
      {{{"TARN_REVEAL", "1 "}, {"TARN_SIGNER", "1"}}, sg::Sheet::Confirm},
  };
  for (const auto& c : cases) EXPECT_EQ(sg::choose_sheet(source_of(c.vars)), c.sheet);
}

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    phrase_wallet = *tc::store::add_mnemonic_wallet(store, "Seeded", kPhrase, kPassword);
    auto kp = tc::keypair::Keypair::generate();
    imported_secret = tc::codec::base58_encode(kp.secret());
    secret_wallet = *tc::store::add_secret_wallet(store, "Imported", imported_secret, kPassword);
    watch_wallet = *tc::store::add_watch_wallet(store, "Watch", phrase_wallet.address);
  }
  tc::store::WalletStore store;
  tc::store::WalletRecord phrase_wallet, secret_wallet, watch_wallet;
  std::string imported_secret;
};

TEST_F(RevealTest, WalletChoiceNeverFallsBackForAnUnknownId) {
  struct Case {
    Vars vars;
    std::string outcome;  // the record's name or the error text's start
  } cases[] = {
      {{}, "Seeded"},
      {{{"TARN_ACTIVE_ID", "  "}}, "Seeded"},
      {{{"TARN_ACTIVE_ID", "#2"}}, "Imported"},
      {{{"TARN_ACTIVE_ID", "nope"}}, "No wallet with the id nope in this vault"},
      // The view-keys sheet matches ids only.
      {{{"TARN_ACTIVE_ID", "@2"}}, "No wallet with the id"},
  };
  for (auto c : cases) {
    for (auto& [name, value] : c.vars) {
      if (value == "#2") value = secret_wallet.id;
      if (value == "@2") value = secret_wallet.address;
    }
    auto r = sg::reveal_record(store, source_of(c.vars));
    std::string got = r ? r->name : r.error().text();
    EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome);
  }
  EXPECT_EQ(sg::reveal_record(tc::store::WalletStore{}, source_of({})).error().text(), "no wallets on disk");
}

TEST_F(RevealTest, Keys) {
  EXPECT_EQ(sg::check_vault_password(store, "wrong pass").error().text(), "wrong password");
  EXPECT_TRUE(sg::check_vault_password(store, kPassword));
  EXPECT_EQ(sg::check_vault_password(tc::store::WalletStore{}, kPassword).error().text(), "no wallets on disk");

  auto seeded = sg::reveal_keys(phrase_wallet, kPassword);
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->phrase.view(), kPhrase);
  EXPECT_EQ(seeded->identity, "Seeded · " + phrase_wallet.address);
  auto kp = tc::keypair::Keypair::from_mnemonic_default(kPhrase);
  ASSERT_TRUE(kp);
  EXPECT_EQ(kp->address(), phrase_wallet.address);

  auto imported = sg::reveal_keys(secret_wallet, kPassword);
  ASSERT_TRUE(imported);
  EXPECT_TRUE(imported->phrase.empty());
  EXPECT_EQ(imported->secret.view(), imported_secret);

  EXPECT_EQ(sg::reveal_keys(watch_wallet, kPassword).error().text(), "watch-only accounts have no secret");
  EXPECT_EQ(sg::reveal_keys(phrase_wallet, "wrong pass").error().text(), "wrong password");
  EXPECT_EQ(sg::headed("Seed", seeded->phrase).view(), std::string("Seed\n") + kPhrase);
}

}  // namespace
