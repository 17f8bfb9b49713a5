// The choice of the signer sheet and the view-keys logic, without widgets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/keys/vault.hpp"
#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/wallet_ops.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/sheet/keys_model.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;

namespace {

using signer_test::Vars;
using signer_test::request_of;

// The twelfth word carries the BIP-39 checksum, so words here cannot be changed freely.
const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const char* kPassword = "correct horse";

// Reveal wins over create, and create over import; with none of them set the sheet is Confirm. The
// flags are read strictly: "TRUE" counts as set, while "True", " 1" and "1 " do not, so a row
// holding only such values falls through to Confirm.
TEST(SignerKeys, SheetChoice) {
  struct Case {
    Vars vars;
    sg::Sheet sheet;
  } cases[] = {
      {{}, sg::Sheet::Confirm},
      {{{sv::kReveal, "1"}, {sv::kCreate, "1"}}, sg::Sheet::Reveal},
      {{{sv::kCreate, "true"}, {sv::kImport, "yes"}}, sg::Sheet::Create},
      {{{sv::kImport, "TRUE"}}, sg::Sheet::Import},
      {{{sv::kReveal, "True"}, {sv::kImport, " 1"}}, sg::Sheet::Confirm},
      {{{sv::kReveal, "1 "}, {sv::kSigner, "1"}}, sg::Sheet::Confirm},
  };
  for (const auto& c : cases) EXPECT_EQ(request_of(c.vars).sheet, c.sheet);
}

class RevealTest : public ::testing::Test {
 protected:
  // Seeded must be added first: the tests expect it when no id is given and find it at the front
  // of the store. The records are copies, so later changes to the store do not reach them.
  void SetUp() override {
    phrase_wallet = *tc::store::add_mnemonic_wallet(store, "Seeded", kPhrase, kPassword);
    auto kp = tc::keypair::Keypair::generate();
    imported_secret = tc::codec::base58_encode(kp.secret());
    secret_wallet = *tc::store::add_secret_wallet(store, "Imported", imported_secret, kPassword);
    // Shares Seeded's address, so in this store an address does not single out one wallet.
    watch_wallet = *tc::store::add_watch_wallet(store, "Watch", phrase_wallet.address);
  }
  tc::store::WalletStore store;
  tc::store::WalletRecord phrase_wallet, secret_wallet, watch_wallet;
  std::string imported_secret;
};

// A missing or blank id gives Seeded, but an id that matches nothing is an error, so keys of a
// wallet other than the one asked for are not shown.
TEST_F(RevealTest, WalletChoiceNeverFallsBackForAnUnknownId) {
  struct Case {
    Vars vars;
    std::string outcome;  // the record's name or the error text's start
  } cases[] = {
      {{}, "Seeded"},
      {{{sv::kActiveId, "  "}}, "Seeded"},
      {{{sv::kActiveId, "#2"}}, "Imported"},
      {{{sv::kActiveId, "nope"}}, "No wallet with the id nope in this vault"},
      // The view-keys sheet matches ids only.
      {{{sv::kActiveId, "@2"}}, "No wallet with the id"},
  };
  // Rows are taken by value because the placeholders are overwritten: "#2" becomes Imported's id
  // and "@2" its address.
  for (auto c : cases) {
    for (auto& [name, value] : c.vars) {
      if (value == "#2") value = secret_wallet.id;
      if (value == "@2") value = secret_wallet.address;
    }
    auto r = sg::reveal_record(store, request_of(c.vars));
    std::string got = r ? r->name : r.error().text();
    // Only the expected start is compared: "No wallet with the id" checks the first 21 characters
    // and leaves the rest of the message open.
    EXPECT_EQ(got.substr(0, c.outcome.size()), c.outcome);
  }
  EXPECT_EQ(sg::reveal_record(tc::store::WalletStore{}, request_of({})).error().text(), "no wallets on disk");
}

TEST_F(RevealTest, Keys) {
  auto seeded = sg::reveal_keys(store, phrase_wallet, kPassword);
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->phrase.view(), kPhrase);
  EXPECT_EQ(seeded->identity, "Seeded · " + phrase_wallet.address);
  // Derives the address again from the phrase alone, apart from the store.
  auto kp = tc::keypair::Keypair::from_mnemonic_default(kPhrase);
  ASSERT_TRUE(kp);
  EXPECT_EQ(kp->address(), phrase_wallet.address);

  auto imported = sg::reveal_keys(store, secret_wallet, kPassword);
  ASSERT_TRUE(imported);
  EXPECT_TRUE(imported->phrase.empty());
  EXPECT_EQ(imported->secret.view(), imported_secret);

  // The password is right here, so the refusal comes from the kind of wallet.
  EXPECT_EQ(sg::reveal_keys(store, watch_wallet, kPassword).error().text(), "watch-only accounts have no secret");
  EXPECT_EQ(sg::reveal_keys(store, phrase_wallet, "wrong pass").error().text(), "wrong password");
  // The sheet says a wrong password as the lock page does, and the vault's
  // other faults in the words the dialogs use.
  EXPECT_EQ(sg::reveal_failure_text(sg::reveal_keys(store, phrase_wallet, "wrong pass").error()), "wrong password");
  tc::store::WalletRecord short_salt = phrase_wallet;
  // Decodes to 7 bytes. The store's own record stays intact, so the error also shows that the key
  // blob is read from the record passed in.
  short_salt.secret->salt = "AAAAAAAAAA==";
  EXPECT_EQ(sg::reveal_failure_text(sg::reveal_keys(store, short_salt, kPassword).error()),
            "The wallet \"Seeded\" is damaged: its key cannot be read (corrupt vault blob). Restore wallets.json "
            "from a backup.");
  EXPECT_EQ(sg::reveal_failure_text(tc::vault::out_of_memory()),
            "There is not enough free memory to open the vault: each key needs 64 MiB while it opens. Close other "
            "programs and try again.");
  EXPECT_EQ(sg::headed("Seed", seeded->phrase).view(), std::string("Seed\n") + kPhrase);
}

// Two wallets' phrase blobs swapped in the file: each opens with the vault
// password, but the phrase gives the other wallet's address, so it is
// withheld with that wallet's name; the secret key is still this wallet's.
TEST_F(RevealTest, APhraseBlobFromAnotherWalletIsWithheldNamingThatWallet) {
  auto other = tc::store::add_mnemonic_wallet(
      store, "Other", "legal winner thank year wave sausage worth useful legal winner thank yellow", kPassword);
  ASSERT_TRUE(other);
  // Both references are taken after the add, since growing the list could invalidate earlier ones.
  tc::store::WalletRecord& swapped = store.wallets.front();
  tc::store::WalletRecord& other_record = store.wallets.back();
  ASSERT_EQ(swapped.id, phrase_wallet.id);
  ASSERT_EQ(other_record.id, other->id);
  std::swap(swapped.mnemonic, other_record.mnemonic);
  auto keys = sg::reveal_keys(store, swapped, kPassword);
  ASSERT_TRUE(keys) << keys.error().text();
  EXPECT_TRUE(keys->phrase.view().empty());
  EXPECT_NE(keys->phrase_problem.find("\"Other\""), std::string::npos) << keys->phrase_problem;
  // The expected key comes from the copy made in SetUp, which the swap did not touch.
  EXPECT_EQ(keys->secret.view(), tc::store::export_secret_base58(phrase_wallet, kPassword)->view());
}

}  // namespace
