// Unlocked rows: which signer signs, the texts of rows that cannot, and
// legacy transactions signed by a Ledger and a Trezor device model.
#include "ui/session/unlocked.hpp"

#include <gtest/gtest.h>

#include "core/keys/keypair.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"
#include "tests/support/keys.hpp"

namespace {

using tarn_test::hw::seed_address;
using tarn_vault::ctx::Unlocked;

// Checks how an unlocked row picks its signer and what it answers when it has none. A row with a
// keypair signs with it; otherwise the key type decides between a device and a refusal. Devices
// supplies a platform rooted in a temporary folder, so the search for hardware sees only the
// models a test adds. Signed transactions are cut back into signature and message and verified
// against the address expected for the path.
constexpr const char* kBlockhash = "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY";
constexpr const char* kPayee = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::vector<std::uint8_t> kMessage = {9, 8, 7, 6, 5};

// Takes any result type. The "<ok>" text matches none of the expected errors, so an unexpected
// success shows up as a readable mismatch.
std::string err(const auto& r) { return r.ok() ? std::string("<ok>") : r.error().text(); }

// The row has no keypair and no derivation path; a test that needs one sets it afterwards.
Unlocked row(std::string key_type, std::string address = kPayee) {
  Unlocked r;
  r.id = "id-1";
  r.name = "Row";
  r.address = std::move(address);
  r.key_type = std::move(key_type);
  return r;
}

// A fake machine with no devices, or with device models added.
struct Devices {
  tarn_test::TempDir tmp;
  // Built from tmp, which must therefore be declared before it. Until add is called there is
  // nothing to find under either root.
  tarn_core::hwdev::Platform platform{tmp / "sys", tmp / "dev", {}};
  void add(const std::string& name, const std::string& hid_id, const std::string& node) {
    tarn_test::hw::add_hidraw(platform.sysfs_root, name, "HID_ID=" + hid_id + "\nHID_UNIQ=S-" + name + "\n");
    tarn_test::hw::link_node(platform.dev_root / name, node);
  }
};

// The message bytes behind the one signature of a wire transaction.
std::vector<std::uint8_t> message_of(const std::vector<std::uint8_t>& wire) {
  // One byte for the signature count, then 64 bytes of signature. This holds for a single
  // signature only; with two, the message would start at byte 129.
  return {wire.begin() + 1 + 64, wire.end()};
}
std::vector<std::uint8_t> signature_of(const std::vector<std::uint8_t>& wire) {
  return {wire.begin() + 1, wire.begin() + 1 + 64};
}

TEST(Unlocked, RowsThatCannotSign) {
  Devices none;
  // The type is matched exactly: "Watch" gets the general refusal, not the watch-only text. Phrase
  // and private key rows also refuse here, since no keypair was opened for them.
  struct Case {
    const char* key_type;
    const char* text;
  } cases[] = {
      {"watch", "Watch-only account — it cannot sign"},
      {"mnemonic", "This account cannot sign"},
      {"private_key", "This account cannot sign"},
      {"lattice", "This account cannot sign"},
      {"Watch", "This account cannot sign"},
      {"ledger", "Plug in a Ledger with the Solana app open"},
      {"trezor", "Plug in a Trezor Safe 3 / T and quit Trezor Suite if it has the device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(row(c.key_type).sign_message(kMessage, none.platform)), c.text) << c.key_type;
    // A transaction stops at the same text.
    EXPECT_EQ(err(row(c.key_type).sign_legacy(kPayee, kBlockhash, {tarn_core::tx::system_transfer(tarn_test::key(kPayee), tarn_test::key(kPayee), 1)},
                                              none.platform)),
              c.text)
        << c.key_type;
  }
}

TEST(Unlocked, ASoftwareKeySignsWhateverTheTypeSays) {
  Unlocked r = row("watch");
  r.keypair = tarn_core::keypair::Keypair::generate();
  auto sig = r.sign_message(kMessage);
  ASSERT_TRUE(sig.ok()) << err(sig);
  // Ed25519 signatures are deterministic, so signing the same bytes twice can be compared for
  // equality.
  EXPECT_EQ(*sig, r.keypair->sign(kMessage));
  // The row's address is still kPayee, so this shows that the public key comes from the keypair
  // and not from the address.
  EXPECT_EQ(*r.public_bytes(), r.keypair->pubkey());
}

TEST(Unlocked, PublicKeyAndSignatureCount) {
  EXPECT_EQ(err(row("watch", "not-base58-0OIl").public_bytes()), "invalid address");
  EXPECT_EQ(err(row("watch", "not-base58-0OIl").sign_legacy(kPayee, kBlockhash, {})), "invalid address");

  Unlocked r = row("mnemonic");
  r.keypair = tarn_core::keypair::Keypair::generate();
  r.address = r.keypair->address();
  const std::string other = tarn_core::keypair::Keypair::generate().address();
  // A transfer from another account needs that account's signature too.
  EXPECT_EQ(err(r.sign_legacy(r.address, kBlockhash, {tarn_core::tx::system_transfer(tarn_test::key(other), tarn_test::key(kPayee), 5)})),
            "need 2 signatures, got 1");
}

TEST(Unlocked, HardwareRowsSignLegacyTransactionsAtTheirDefaultPaths) {
  Devices devs;
  tarn_test::hw::LedgerModel ledger;
  tarn_test::hw::TrezorModel trezor;
  tarn_test::hw::TrezorHid trezor_hid(trezor);
  // Both devices stay attached for every case, so the row's key type has to choose the right one.
  devs.add("hidraw1", "0003:00002C97:00005011", ledger.path());
  devs.add("hidraw2", "0003:0000534C:00000001", trezor_hid.path());
  struct Case {
    const char* key_type;
    const char* path;
    // The path expected to sign. With an empty path a Ledger row uses three levels and a Trezor
    // row four, both at account 0.
    std::vector<std::uint32_t> signs_at;
  } cases[] = {
      {"ledger", "", {44, 501, 0}},
      {"ledger", "m/44'/501'/3'", {44, 501, 3}},
      {"trezor", "", {44, 501, 0, 0}},
      {"trezor", "m/44'/501'/1'/0'", {44, 501, 1, 0}},
  };
  for (const auto& c : cases) {
    // The address comes from the expected path, so a signature made at any other path fails the
    // verification below.
    const std::string address = seed_address(c.signs_at);
    Unlocked r = row(c.key_type, address);
    r.derivation_path = c.path;
    auto wire = r.sign_legacy(address, kBlockhash, {tarn_core::tx::system_transfer(tarn_test::key(address), tarn_test::key(kPayee), 1000)}, devs.platform);
    ASSERT_TRUE(wire.ok()) << c.key_type << " " << c.path << ": " << err(wire);
    // The two helpers that split the transaction rely on this count being one.
    ASSERT_EQ((*wire)[0], 1u);
    EXPECT_TRUE(tarn_test::hw::verify(signature_of(*wire), message_of(*wire), address)) << c.key_type << c.path;
  }
  // Two of the four cases belong to each device, so a request sent to the wrong one would upset
  // both counts.
  EXPECT_EQ(ledger.signed_messages().size(), 2u);
  EXPECT_EQ(trezor.signed_messages().size(), 2u);
}

}  // namespace
