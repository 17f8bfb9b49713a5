#include "core/model/wallet.hpp"

#include <gtest/gtest.h>

namespace {

using tarn_core::wallet::WalletKeyType;

TEST(WalletKeyType, ParsesOnlyTheExactStoredTexts) {
  struct Case {
    const char* text;
    WalletKeyType::Value kind;
  } known[] = {
      {"mnemonic", WalletKeyType::Mnemonic}, {"private_key", WalletKeyType::PrivateKey},
      {"ledger", WalletKeyType::Ledger},     {"trezor", WalletKeyType::Trezor},
      {"lattice", WalletKeyType::Lattice},   {"watch", WalletKeyType::Watch},
  };
  for (const auto& c : known) {
    auto k = WalletKeyType::parse(c.text);
    ASSERT_TRUE(k.has_value()) << c.text;
    EXPECT_EQ(*k, c.kind);
    EXPECT_EQ(k->stored(), c.text);
  }
  for (const char* other : {"Ledger", "privatekey", " ledger", "watch ", "", "WATCH"}) {
    EXPECT_FALSE(WalletKeyType::parse(other).has_value()) << other;
  }
}

}  // namespace
