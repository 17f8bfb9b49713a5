// The create and import dialogs' rules: the form checks in their order, and
// which wallet each kind of pasted input becomes, on a copy of the store.
#include "ui/dialogs/create_model.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/store/wallet_ops.hpp"
#include "tests/support/hw_model.hpp"

namespace tarn_vault::dialogs {
namespace {

namespace store = tarn_core::store;
// The last word completes the checksum. A refused row further down ends in a twelfth "abandon"
// instead, and is turned away although each of its words is in the list.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kPassword = "password-1";

// The first row breaks all three rules at once, yet only the name is reported, which pins the
// order of the checks. The passwords of 7 and 8 characters sit on either side of the minimum.
TEST(FormProblem, ChecksNameThenLengthThenConfirmation) {
  struct Case {
    const char* name;
    const char* password;
    const char* confirm;
    std::optional<std::string> problem;
  } cases[] = {
      {" \t ", "short", "other", "Name this wallet"},
      {"Main", "1234567", "1234567", "Password must be at least 8 characters"},
      {"Main", "12345678", "12345679", "Passwords do not match"},
      {"Main", "\u00e9\u00e9\u00e9\u00e9", "\u00e9\u00e9\u00e9\u00e9", std::nullopt},  // 8 bytes, 4 characters
      {"Main", "12345678", "12345678", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(form_problem(c.name, c.password, c.confirm), c.problem) << c.name << c.password;
}

// With "Main", "Trezor" and "Wallet 3" present the answer is "Wallet 4", although "Wallet 2" is
// unused: the number is not simply the lowest gap. Names are compared exactly, so neither a
// different case nor a trailing space counts as taken.
TEST(FreeWalletName, FirstWhileNoWalletHasItElseTheNextFreeNumber) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string want;
  } cases[] = {
      {"no wallet", {}, "Main"},
      {"others only", {"Savings"}, "Main"},
      {"Main taken", {"Main"}, "Wallet 2"},
      {"Main and the next number taken", {"Main", "Trezor", "Wallet 3"}, "Wallet 4"},
      {"a name that only looks alike", {"main", "Main "}, "Main"},
  };
  for (const auto& c : cases) {
    store::WalletStore wallets;
    for (const auto& name : c.names) {
      // Records go straight into the list with nothing but a name, so no key or address has to be
      // made up for a rule that looks at names.
      store::WalletRecord record;
      record.name = name;
      wallets.wallets.push_back(record);
    }
    EXPECT_EQ(free_wallet_name(wallets, "Main", "Wallet"), c.want) << c.what;
  }
}

// The comma goes before each number except the first, so bytes 7 and 255 give "[7,255]" and an
// empty span gives "[]".
std::string json_array(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
  return out + "]";
}

// The row with only the first 32 bytes of the secret expects the same address as the full secret,
// because an Ed25519 public key is derived from that seed half.
TEST(ImportedWallet, EachInputFormBecomesTheWalletOfItsKey) {
  const auto key = tarn_core::keypair::Keypair::generate();
  // An independent SLIP-0010 derivation of the phrase's default account.
  const std::string phrase_address = tarn_test::hw::seed_address({44, 501, 0, 0});
  struct Case {
    std::string input;
    std::string address;
    const char* key_type;
  } cases[] = {
      {std::string("  \n") + kPhrase + "\n ", phrase_address, "mnemonic"},
      {json_array(key.secret()), key.address(), "private_key"},
      {"\n" + tarn_core::codec::base58_encode(key.secret()) + "  ", key.address(), "private_key"},
      {json_array(key.secret().first(32)), key.address(), "private_key"},
  };
  for (const auto& c : cases) {
    // The store already watches the phrase's address, so the phrase row also shows that watching
    // an address does not block importing its key. It also puts the new record at index 1.
    store::WalletStore before;
    ASSERT_TRUE(store::add_watch_wallet(before, "Watched", phrase_address).ok());
    auto added = add_imported_wallet(before, "Imported", c.input, kPassword);
    ASSERT_TRUE(added.ok()) << c.input << ": " << added.error().text();
    EXPECT_EQ(added->record.address, c.address);
    EXPECT_EQ(added->record.key_type, c.key_type);
    EXPECT_EQ(added->keypair.address(), c.address);
    ASSERT_EQ(added->store.wallets.size(), 2u);
    EXPECT_EQ(added->store.wallets[1], added->record);
    EXPECT_EQ(added->store.active_id, added->record.id);
    // The store passed in must stay as it was: the new wallet exists only in the returned copy, so
    // a caller can drop that copy without undoing anything.
    EXPECT_EQ(before.wallets.size(), 1u);
  }
}

TEST(ImportedWallet, RefusedInputsGiveTheCoreText) {
  // Forty-eight sevens make a well-formed array of valid bytes, so nothing but the length, between
  // the two accepted sizes, can be the reason for the refusal.
  std::string forty_eight = "[";
  for (int i = 0; i < 48; ++i) forty_eight += (i ? ",7" : "7");
  forty_eight += "]";
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {" \n\t", "Paste a seed or secret key"},
      {"0000", "invalid base58 secret key"},
      {"abc", "secret key must be 32 or 64 bytes (JSON array or base58)"},
      {"[1,2", "JSON secret key must be a byte array"},
      {forty_eight, "secret key must be 32 or 64 bytes (JSON array or base58)"},
      {"[1, 2, 3]", "secret key must be 32 or 64 bytes (JSON array or base58)"},
      // Words are judged as a phrase, never as a key.
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandun",
       "word 12 is not in the word list"},
      {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
       "word 1 is not in the word list"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
       "these words are not a valid recovery phrase"},
      {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
       "a recovery phrase has 12, 15, 18, 21 or 24 words, not 11"},
      {"two words", "word 2 is not in the word list"},
  };
  // "0000" fails as text because base58 has no digit 0, while "abc" does decode but to too few
  // bytes, hence the two different errors.
  for (const auto& c : cases) {
    auto added = add_imported_wallet({}, "Imported", c.input, kPassword);
    ASSERT_FALSE(added.ok()) << c.input;
    EXPECT_EQ(added.error().text(), c.error) << c.input;
  }
}

TEST(PhraseWallet, TheThirtyFirstWalletIsRefused) {
  store::WalletStore full;
  // A fresh key in each round gives thirty different addresses, so the loop does not depend on how
  // a repeated address is treated.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(store::add_watch_wallet(full, "W" + std::to_string(i), tarn_core::keypair::Keypair::generate().address()).ok());
  }
  auto added = add_phrase_wallet(full, "Main", kPhrase, kPassword);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().text(), "30 wallets is the limit");
  // An empty store takes the wallet limit out of play, so this refusal can come only from the
  // words.
  auto bad = add_phrase_wallet({}, "Main", "abandon abandon", kPassword);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "invalid mnemonic");
}

}  // namespace
}  // namespace tarn_vault::dialogs
