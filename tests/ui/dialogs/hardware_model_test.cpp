// The connect-hardware dialog's rules: the devices found and in which order,
// the path the device is asked for, and the count text.
#include "ui/dialogs/hardware_model.hpp"

#include <gtest/gtest.h>

#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"

namespace tarn_vault::dialogs {
namespace {

// A private device tree for one test. The temporary directory must stay declared before the
// platform: members are initialised in order of declaration, and the platform's two roots are
// built from its path.
struct Devices {
  tarn_test::TempDir tmp;
  tarn_core::hwdev::Platform platform{tmp.path() / "sys", tmp.path() / "dev", {}};
  void add(const std::string& name, const std::string& uevent, const std::string& node) {
    tarn_test::hw::add_hidraw(platform.sysfs_root, name, uevent);
    tarn_test::hw::link_node(platform.dev_root / name, node);
  }
};

// The Trezor is added first and under the lower number, so both the order of adding and the order
// of names would put it ahead. Only a sort by kind gives the expected result.
TEST(HardwareScan, LedgersComeBeforeTrezorsWhateverTheListingOrder) {
  tarn_test::hw::LedgerModel ledger;
  tarn_test::hw::TrezorModel trezor_firmware;
  tarn_test::hw::TrezorHid trezor(trezor_firmware);
  Devices devices;
  devices.add("hidraw1", "HID_ID=0003:0000534C:00000001\nHID_NAME=SatoshiLabs TREZOR\n", trezor.path());
  devices.add("hidraw3", "HID_ID=0003:00002C97:00005011\nHID_NAME=Ledger Nano S Plus\n", ledger.path());
  const HwScan scan = scan_hardware(devices.platform);
  EXPECT_TRUE(scan.errors.empty());
  ASSERT_EQ(scan.devices.size(), 2u);
  EXPECT_EQ(scan.devices[0].kind, HwKind::Ledger);
  EXPECT_EQ(scan.devices[0].path, (devices.platform.dev_root / "hidraw3").string());
  EXPECT_EQ(scan.devices[1].kind, HwKind::Trezor);

  // The address comes from the path the dialog asks for.
  auto address = read_device_address(HwKind::Ledger, scan.devices[0].path, path_to_ask(HwKind::Ledger, " "),
                                     devices.platform);
  ASSERT_TRUE(address.ok()) << address.error().text();
  // The blank path was replaced by the Ledger default of three levels, m/44'/501'/0', so the
  // expected address is derived from three numbers and not from the four of the Trezor default.
  EXPECT_EQ(*address, tarn_test::hw::seed_address({44, 501, 0}));

  Devices none;
  EXPECT_TRUE(scan_hardware(none.platform).devices.empty());
}

// A path of blanks counts as empty and falls back to the default of that kind of device; a typed
// path is kept, less the blanks around it.
TEST(HardwareScan, PathAskedAndCountText) {
  struct Case {
    HwKind kind;
    const char* typed;
    const char* asked;
  } cases[] = {
      {HwKind::Ledger, "", "m/44'/501'/0'"},
      {HwKind::Trezor, "  ", "m/44'/501'/0'/0'"},
      {HwKind::Ledger, " m/44'/501'/3' ", "m/44'/501'/3'"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_to_ask(c.kind, c.typed), c.asked) << c.typed;
  EXPECT_EQ(device_count_text("Ledger Nano X", 1), "Ledger Nano X \u00b7 1 device");
  EXPECT_EQ(device_count_text("Trezor Safe 3", 2), "Trezor Safe 3 \u00b7 2 devices");
}

}  // namespace
}  // namespace tarn_vault::dialogs
