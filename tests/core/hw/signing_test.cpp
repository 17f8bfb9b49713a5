/*
 * Checks how one signing call chooses between a software key, a Ledger and a Trezor. A row gives
 * the account type, a derivation path, a stored device and an optional key, and the tests vary
 * these four. Device rows run against simulated hardware, listed in a temporary sysfs tree and
 * reached through links in a temporary device directory. The models count their signatures, which
 * shows which device signed and that a failed lookup did not make another one sign.
 */
#include "core/hw/signing.hpp"

#include "core/hw/ledger.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using tarn_test::hw::Bytes;
using tarn_test::hw::seed_address;
using tarn_test::hw::LedgerModel;
using tarn_test::hw::TrezorHid;
using tarn_test::hw::TrezorModel;

std::string err(const auto& r) { return r.ok() ? std::string("<ok>") : r.error().text(); }

const Bytes kMessage = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// A private set of connected devices. The platform paths are built from tmp, so tmp has to be
// declared first. Adding a device takes two steps: the sysfs entry lets the scan find it, and the
// link under dev_root leads from the listed path to the model's node.
struct Devices {
  tarn_test::TempDir tmp;
  hwdev::Platform platform{tmp / "sys", tmp / "dev", {}};
  void ledger(const std::string& name, const std::string& serial, const std::string& node) {
    tarn_test::hw::add_hidraw(platform.sysfs_root, name, "HID_ID=0003:00002C97:00005011\nHID_UNIQ=" + serial + "\n");
    tarn_test::hw::link_node(platform.dev_root / name, node);
  }
  void trezor(const std::string& name, const std::string& serial, const std::string& node) {
    tarn_test::hw::add_hidraw(platform.sysfs_root, name, "HID_ID=0003:0000534C:00000001\nHID_UNIQ=" + serial + "\n");
    tarn_test::hw::link_node(platform.dev_root / name, node);
  }
};

// A key in the row decides before the type is looked at, so even "watch" and an unknown type sign,
// and the device path is not needed. The row just points to the key, which must outlive it.
TEST(Signing, SoftwareKeySignsWhateverTheTypeSays) {
  Bytes seed(32, 7);
  auto kp = keypair::Keypair::from_seed32(seed);
  ASSERT_TRUE(kp.ok());
  for (const char* type : {"mnemonic", "watch", "ledger", "nonsense"}) {
    signing::SignerRow row{type, "", "/nonexistent", &*kp};
    auto sig = signing::sign_message(row, kMessage);
    ASSERT_TRUE(sig.ok()) << type;
    EXPECT_EQ(*sig, kp->sign(kMessage));
  }
}

// Without a key, the type decides. It is matched exactly: "Ledger" with a capital is an unknown
// type, not a device row.
TEST(Signing, RowsThatCannotSign) {
  struct Case {
    const char* type;
    const char* text;
  } cases[] = {
      {"watch", "Watch-only account — it cannot sign"},
      {"mnemonic", "This account cannot sign"},
      {"private_key", "This account cannot sign"},
      {"lattice", "This account cannot sign"},
      {"Ledger", "This account cannot sign"},
      {"", "This account cannot sign"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(signing::sign_message({c.type, "", "", nullptr}, kMessage)), c.text);
}

TEST(Signing, LedgerRows) {
  Devices devs;
  EXPECT_EQ(err(signing::sign_message({"ledger", "", "", nullptr}, kMessage, devs.platform)),
            "Plug in a Ledger with the Solana app open");

  LedgerModel first, second;
  devs.ledger("hidraw1", "L-ONE", first.path());
  devs.ledger("hidraw6", "L-TWO", second.path());

  // No stored device: the first one listed, at the default path.
  auto listed = *ledger::scan_devices(devs.platform);
  auto sig = signing::sign_message({"ledger", "", "", nullptr}, kMessage, devs.platform);
  ASSERT_TRUE(sig.ok()) << err(sig);
  EXPECT_TRUE(tarn_test::hw::verify(*sig, kMessage, seed_address({44, 501, 0})));
  // The test does not assume which of the two is listed first, so it works out from the listing
  // which model must have signed. The later count depends on this too: the second model signs
  // twice by serial and node, and a third time if it was listed first.
  auto& used = listed[0].serial == "L-ONE" ? first : second;
  EXPECT_EQ(used.signed_messages().size(), 1u);

  // A stored serial or node reaches that device, at the stored path.
  sig = signing::sign_message({"ledger", "m/44'/501'/4'", "L-TWO", nullptr}, kMessage, devs.platform);
  ASSERT_TRUE(sig.ok()) << err(sig);
  EXPECT_TRUE(tarn_test::hw::verify(*sig, kMessage, seed_address({44, 501, 4})));
  sig = signing::sign_message({"ledger", "", second.path(), nullptr}, kMessage, devs.platform);
  ASSERT_TRUE(sig.ok()) << err(sig);
  const auto signed_before = first.signed_messages().size() + second.signed_messages().size();
  EXPECT_EQ(second.signed_messages().size(), listed[0].serial == "L-ONE" ? 2u : 3u);

  // A stored device that is not connected is never replaced by another.
  EXPECT_EQ(err(signing::sign_message({"ledger", "", "L-GONE", nullptr}, kMessage, devs.platform)),
            "No connected Ledger matches L-GONE");
  EXPECT_EQ(err(signing::sign_message({"ledger", "", "/dev/hidraw-gone", nullptr}, kMessage, devs.platform)),
            "No connected Ledger matches /dev/hidraw-gone");
  EXPECT_EQ(first.signed_messages().size() + second.signed_messages().size(), signed_before);
}

// An empty path means four segments here, m/44'/501'/0'/0', while the Ledger default ends after
// three.
TEST(Signing, TrezorRows) {
  Devices devs;
  EXPECT_EQ(err(signing::sign_message({"trezor", "", "", nullptr}, kMessage, devs.platform)),
            "Plug in a Trezor Safe 3 / T and quit Trezor Suite if it has the device");
  TrezorModel model;
  TrezorHid hid(model);
  devs.trezor("hidraw3", "T-ONE", hid.path());
  auto sig = signing::sign_message({"trezor", "", "", nullptr}, kMessage, devs.platform);
  ASSERT_TRUE(sig.ok()) << err(sig);
  EXPECT_TRUE(tarn_test::hw::verify(*sig, kMessage, seed_address({44, 501, 0, 0})));
  sig = signing::sign_message({"trezor", "m/44'/501'/2'/0'", "T-ONE", nullptr}, kMessage, devs.platform);
  ASSERT_TRUE(sig.ok()) << err(sig);
  EXPECT_TRUE(tarn_test::hw::verify(*sig, kMessage, seed_address({44, 501, 2, 0})));
  EXPECT_EQ(err(signing::sign_message({"trezor", "", "T-GONE", nullptr}, kMessage, devs.platform)),
            "No connected Trezor matches T-GONE");
  EXPECT_EQ(model.signed_messages().size(), 2u);
  // Device refusals come back as their text.
  tarn_test::hw::TrezorOptions reject;
  reject.reject = true;
  TrezorModel refusing(reject);
  // This node has no sysfs entry in devs, yet its path works as the stored device: an existing
  // node can be named directly.
  TrezorHid refusing_hid(refusing);
  EXPECT_EQ(err(signing::sign_message({"trezor", "", refusing_hid.path(), nullptr}, kMessage, devs.platform)),
            "Rejected on the Trezor");
}

TEST(Signing, AStoredIdIsNeverAFileOfTheWorkingDirectory) {
  // A serial such as "0001" may also name a file where the program runs;
  // opening that file as the device would write reports over it.
  Devices devs;
  LedgerModel ledger_model;
  TrezorModel trezor_model;
  TrezorHid trezor_hid(trezor_model);
  devs.ledger("hidraw1", "0001", ledger_model.path());
  devs.trezor("hidraw2", "0002", trezor_hid.path());
  tarn_test::TempDir cwd;
  for (const char* name : {"0001", "0002"}) tarn_test::write_text(cwd / name, "keep me");
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  auto by_ledger = signing::sign_message({"ledger", "", "0001", nullptr}, kMessage, devs.platform);
  auto by_trezor = signing::sign_message({"trezor", "", "0002", nullptr}, kMessage, devs.platform);
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // which could leave the test early and strand later tests in a directory that has been removed.
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(by_ledger.ok()) << err(by_ledger);
  ASSERT_TRUE(by_trezor.ok()) << err(by_trezor);
  EXPECT_EQ(ledger_model.signed_messages().size(), 1u);
  EXPECT_EQ(trezor_model.signed_messages().size(), 1u);
  for (const char* name : {"0001", "0002"}) EXPECT_EQ(tarn_test::read_text(cwd / name), "keep me");
}

}  // namespace
