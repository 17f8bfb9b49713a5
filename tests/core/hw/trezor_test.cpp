/*
 * Checks the Trezor code in layers: protobuf payloads and 64-byte packets first, then device
 * discovery, then full conversations. The byte tests use fixed hex, so a change in the wire format
 * shows at once. The conversations run over two transports, a simulated hidraw node and a
 * simulated usbfs ioctl, with a TrezorModel behind both that records the messages received. An
 * operation opens a device, sends Initialize and then its request, and answers button or
 * passphrase prompts on the way; several tests check this order through the recorded message
 * types.
 */
#include "core/hw/trezor.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using tarn_test::hw::Bytes;
using tarn_test::hw::seed_address;
using tarn_test::hw::hex;
using tarn_test::hw::TrezorHid;
using tarn_test::hw::TrezorModel;
using tarn_test::hw::TrezorOptions;
using tarn_test::hw::TrezorUsb;
using tarn_test::hw::unhex;

std::string err(const auto& r) { return r.ok() ? std::string("<ok>") : r.error().text(); }

Bytes message_of(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return m;
}

constexpr const char* kPath = "m/44'/501'/0'/0'";

// The path is a repeated varint field, with the tag 08 before every index. 0x8000002C becomes
// ac80808008: seven bits per byte, lowest first, the high bit marking that more follow. Four
// indices take 24 bytes. The display flag 1001 is left out when false, and 12ac02 opens a bytes
// field of length 300, since 0x2C + 2 * 128 is 300.
TEST(TrezorProto, SolanaRequestPayloads) {
  auto n = trezor::encode_address_n(kPath);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, (std::vector<std::uint32_t>{0x8000002C, 0x800001F5, 0x80000000, 0x80000000}));
  const std::string indices = "08ac8080800808f583808008088080808008088080808008";
  EXPECT_EQ(hex(*trezor::encode_solana_get_address(kPath, true)), indices + "1001");
  EXPECT_EQ(hex(*trezor::encode_solana_get_address(kPath, false)), indices);
  Bytes msg = message_of(300);
  auto tx = trezor::encode_solana_sign_tx(kPath, msg);
  ASSERT_TRUE(tx.ok());
  EXPECT_EQ(hex(std::span(*tx).first(indices.size() / 2 + 3)), indices + "12ac02");
  EXPECT_TRUE(std::equal(msg.begin(), msg.end(), tx->end() - 300));
  EXPECT_EQ(hex(trezor::encode_passphrase_ack(true)), "1801");
  EXPECT_EQ(hex(trezor::encode_passphrase_ack(false)), "0a00");
  EXPECT_EQ(err(trezor::encode_address_n("m/1/2/3/4/5/6/7/8/9/10/11")), "Trezor derivation path must have 1–10 segments");
  EXPECT_EQ(err(trezor::encode_solana_sign_tx("m/", msg)), "Trezor derivation path must have 1–10 segments");
}

// The first packet spends nine bytes on the marker, a two-byte type and a four-byte length,
// leaving 55 for data. Later packets spend one byte on '?' and carry 63, so two packets are full
// at 118. An empty payload still needs one packet.
TEST(TrezorProto, PacketFraming) {
  auto empty = trezor::pack_v1(0, {});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(hex(empty[0]), "3f2323000000000000" + std::string(110, '0'));
  for (auto [len, packets] : std::vector<std::pair<std::size_t, std::size_t>>{{55, 1}, {56, 2}, {118, 2}, {119, 3}}) {
    Bytes payload = message_of(len);
    auto p = trezor::pack_v1(904, payload);
    ASSERT_EQ(p.size(), packets) << len;
    for (std::size_t i = 1; i < p.size(); ++i) EXPECT_EQ(p[i][0], '?');
    auto back = trezor::unpack_v1(p);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->type, 904);
    EXPECT_EQ(back->payload, payload);
  }
  auto two = trezor::pack_v1(1, message_of(56));
  EXPECT_EQ(two[1][1], message_of(56)[55]);
  EXPECT_TRUE(std::all_of(two[1].begin() + 2, two[1].end(), [](auto b) { return b == 0; }));
}

// As long as the markers are right, a short reply is not an error: 0x03E8 announces 1000 bytes,
// and the 55 present are returned. Decoding the payload has to notice the gap.
TEST(TrezorProto, UnpackRules) {
  trezor::Packet p{};
  p[0] = '?';
  p[1] = '#';
  p[2] = '#';
  p[7] = 0x03;  // announces 1000 bytes
  p[8] = 0xE8;
  auto r = trezor::unpack_v1(std::vector<trezor::Packet>{p});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->payload.size(), 55u);
  EXPECT_EQ(err(trezor::unpack_v1({})), "Trezor returned no HID frames");
  trezor::Packet bad = p;
  bad[1] = 'x';
  EXPECT_EQ(err(trezor::unpack_v1(std::vector<trezor::Packet>{bad})),
            "Trezor protocol mismatch — quit Trezor Suite, or this firmware needs Suite (v2)");
  trezor::Packet next{};
  next[0] = '!';
  EXPECT_EQ(err(trezor::unpack_v1(std::vector<trezor::Packet>{p, next})), "Trezor HID continuation tag mismatch");
}

// The four errors are a length of 5 with two bytes left, a wire type of 3, a varint that runs past
// 64 bits, and a tag with no value. Nine ff bytes give 63 bits, so a tenth byte of 01 is the
// largest that fits; the second result is the position after the varint.
TEST(TrezorProto, FieldDecoding) {
  EXPECT_EQ(err(trezor::proto_fields(unhex("0a056162"))), "Trezor protobuf truncated");
  EXPECT_EQ(err(trezor::proto_fields(unhex("0b"))), "Trezor protobuf wire type");
  EXPECT_EQ(err(trezor::proto_fields(unhex("ffffffffffffffffffff"))), "Trezor protobuf varint overflow");
  EXPECT_EQ(err(trezor::proto_fields(unhex("08"))), "Trezor protobuf truncated");
  auto max = trezor::read_varint(unhex("ffffffffffffffffff01"), 0);
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->first, ~std::uint64_t{0});
  EXPECT_EQ(max->second, 10u);
  // varint, bytes, 64-bit and 32-bit fixed fields; a fixed field past the end ends it.
  Bytes payload = unhex("089601" "12026869" "1901020304050607" "08" "2d01020304" "3d0102");
  // Bytes fields come back as spans into the input, so payload is a named variable that lives as
  // long as f. The cut-off last field, 3d with two of its four bytes, is still listed as field 7.
  auto f = trezor::proto_fields(payload);
  ASSERT_TRUE(f.ok()) << err(f);
  ASSERT_EQ(f->size(), 5u);
  EXPECT_EQ((*f)[0].first, 1u);
  EXPECT_EQ(std::get<std::uint64_t>((*f)[0].second), 150u);
  EXPECT_EQ(hex(std::get<std::span<const std::uint8_t>>((*f)[1].second)), "6869");
  EXPECT_TRUE(std::holds_alternative<trezor::Fixed>((*f)[2].second));
  EXPECT_EQ((*f)[3].first, 5u);
  EXPECT_EQ((*f)[4].first, 7u);
}

// In a failure, field 1 is the code and field 2 a message. With code 4 a message replaces the
// fixed text, and bytes that are not UTF-8 become the replacement character. If the code appears
// twice, the last one counts, so 08040805 reads as 5. A payload that cannot be decoded, such as
// 0a05, is treated as code 0 instead of raising a second error.
TEST(TrezorProto, Replies) {
  struct Case {
    const char* payload;
    const char* text;
  } failures[] = {
      {"0804", "Rejected on the Trezor"},
      {"08041203626164", "Trezor: bad"},
      {"08041202ff61", "Trezor: \xEF\xBF\xBD" "a"},
      {"0805", "Unlock the Trezor — enter PIN on the device"},
      {"0807", "Unlock the Trezor — enter PIN on the device"},
      {"080b", "Trezor has no seed — set it up in Trezor Suite first"},
      {"080f", "Trezor is busy — quit Trezor Suite and try again"},
      {"0863", "Trezor error 99"},
      {"", "Trezor error 0"},
      {"0a05", "Trezor error 0"},
      {"08040805", "Unlock the Trezor — enter PIN on the device"},
  };
  for (const auto& c : failures) EXPECT_EQ(trezor::parse_failure(unhex(c.payload)), c.text) << c.payload;

  Bytes sig63{0x0a, 63};
  sig63.resize(65);
  EXPECT_EQ(err(trezor::parse_solana_signature(sig63)), "Trezor signature length 63 (expected 64)");
  EXPECT_EQ(err(trezor::parse_solana_signature(unhex("0805"))), "Trezor did not return a signature");
  Bytes sig64{0x0a, 64};
  sig64.resize(66, 0x77);
  EXPECT_TRUE(trezor::parse_solana_signature(sig64).ok());
  EXPECT_EQ(*trezor::parse_solana_address(unhex("0a03616263")), "abc");
  EXPECT_EQ(err(trezor::parse_solana_address(unhex("1203616263"))), "Trezor did not return a Solana address");
  EXPECT_EQ(err(trezor::parse_solana_address(unhex("0a02c328"))), "Trezor address was not UTF-8");
  EXPECT_EQ(err(trezor::parse_solana_address(unhex("0a09"))), "Trezor protobuf truncated");
}

// The bootloader product number overrides the name, since a name such as "TREZOR Safe 3" would
// hide that state. Otherwise the name is searched without regard to case, so "my trezor t2" still
// gives Trezor T. An unknown name is kept, and an empty one gives the two IDs in hex.
TEST(TrezorScan, ModelLabels) {
  struct Case {
    std::uint16_t vendor, product;
    const char* text;
    const char* label;
  } cases[] = {
      {0x1209, 0x53C0, "TREZOR Safe 3", "Trezor (bootloader)"},
      {0x1209, 0x53C1, "Trezor Safe 7", "Trezor Safe 7"},
      {0x1209, 0x53C1, "Trezor Safe 5", "Trezor Safe 5"},
      {0x1209, 0x53C1, "TREZOR Safe 3", "Trezor Safe 3"},
      {0x1209, 0x53C1, "trezor safe3", "Trezor Safe 3"},
      {0x1209, 0x53C1, "trezor t", "Trezor T"},
      {0x1209, 0x53C1, "TREZOR Model T", "Trezor T"},
      {0x534C, 0x0001, "SatoshiLabs TREZOR", "Trezor One"},
      {0x1209, 0x53C1, "my trezor t2", "Trezor T"},
      {0x1209, 0x53C1, "Trezor One clone", "Trezor One"},
      {0x1209, 0x53C1, "Something", "Something"},
      {0x1209, 0x53C1, "", "Trezor 1209:53c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(trezor::model_from_ids(c.vendor, c.product, c.text), c.label) << c.text;
}

struct Rig {
  tarn_test::TempDir tmp;
  std::filesystem::path sys = tmp / "sys";
  std::filesystem::path dev = tmp / "dev";
  hwdev::Platform platform() const { return {sys, dev, {}}; }
  // An empty devnum leaves the file out altogether, which is a different case from a file that
  // holds 0.
  void usb(const std::string& name, const std::string& product_id, const std::string& bus, const std::string& devnum,
           const std::string& product, const std::string& serial) {
    std::map<std::string, std::string> files{{"idVendor", "1209\n"}, {"idProduct", product_id + "\n"}, {"busnum", bus + "\n"},
                                             {"product", product + "\n"}, {"serial", serial + "\n"}};
    if (!devnum.empty()) files["devnum"] = devnum + "\n";
    tarn_test::hw::add_usb(sys, name, files);
  }
};

// USB entries need a usable bus and device number, because the node path is made from them: bus 1
// and device 7 give 001/007. So 1-3 without a devnum, 1-4 with 0 and 1-6 with "one" are dropped,
// as are 1-5 and hidraw2 for their product numbers. USB devices are sorted before comparing, but
// the hidraw one must come first.
TEST(TrezorScan, HidrawThenUsb) {
  Rig rig;
  tarn_test::hw::add_hidraw(rig.sys, "hidraw1", "HID_ID=0003:0000534C:00000001\nHID_NAME=SatoshiLabs TREZOR\nHID_UNIQ= S1 \n");
  tarn_test::hw::add_hidraw(rig.sys, "hidraw2", "HID_ID=0003:0000534C:00000002\nHID_NAME=TREZOR\n");
  rig.usb("1-1", "53c1", "1", "7", "TREZOR Safe 3", "ABC");
  rig.usb("1-2", "53C0", "2", "12", "TREZOR", "");
  rig.usb("1-3", "53c1", "1", "", "TREZOR Safe 3", "X");
  rig.usb("1-4", "53c1", "1", "0", "TREZOR Safe 3", "X");
  rig.usb("1-5", "53c2", "1", "9", "TREZOR Safe 3", "X");
  rig.usb("1-6", "53c1", "one", "9", "TREZOR Safe 3", "X");
  tarn_test::hw::add_usb(rig.sys, "usb1", {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}});
  auto r = trezor::scan_devices(rig.platform());
  ASSERT_TRUE(r.ok());
  const std::string d = rig.dev.string();
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0], (trezor::TrezorDevice{d + "/hidraw1", d + "/hidraw1", "Trezor One", "S1", "hid"}));
  auto usb = std::vector<trezor::TrezorDevice>(r->begin() + 1, r->end());
  std::sort(usb.begin(), usb.end(), [](auto& a, auto& b) { return a.path < b.path; });
  EXPECT_EQ(usb[0], (trezor::TrezorDevice{d + "/bus/usb/001/007", d + "/bus/usb/001/007", "Trezor Safe 3", "ABC", "webusb"}));
  EXPECT_EQ(usb[1], (trezor::TrezorDevice{d + "/bus/usb/002/012", d + "/bus/usb/002/012", "Trezor (bootloader)", "", "webusb"}));

  auto none = trezor::scan_devices({rig.tmp / "absent", rig.dev, {}});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// Applies the given change to default options, so a table row can state just what differs.
TrezorOptions opts(auto&& set) {
  TrezorOptions o;
  set(o);
  return o;
}

TEST(TrezorHidDevice, AddressesAndSignatures) {
  TrezorModel model;
  TrezorHid hid(model);
  auto a = trezor::get_address(hid.path(), kPath, false);
  ASSERT_TRUE(a.ok()) << err(a);
  EXPECT_EQ(*a, seed_address({44, 501, 0, 0}));
  auto shown = trezor::get_address(hid.path(), "m/44'/501'/3'/0'", true);
  ASSERT_TRUE(shown.ok()) << err(shown);
  EXPECT_EQ(*shown, seed_address({44, 501, 3, 0}));
  for (std::size_t n : {0, 200, 1232}) {
    Bytes msg = message_of(n);
    auto sig = trezor::sign_message(hid.path(), kPath, msg);
    ASSERT_TRUE(sig.ok()) << err(sig);
    EXPECT_TRUE(tarn_test::hw::verify(*sig, msg, *a));
  }
  // Each operation starts with Initialize; the shown address and every
  // signature waited for the button.
  std::vector<std::uint16_t> types;
  // In this list 0 is Initialize, 902 the address request, 904 the signing request and 27 the
  // answer to a button prompt. The first address is not shown on the device, so no 27 follows it.
  for (const auto& m : model.received()) types.push_back(m.type);
  EXPECT_EQ(types, (std::vector<std::uint16_t>{0, 902, 0, 902, 27, 0, 904, 27, 0, 904, 27, 0, 904, 27}));
}

// When the device can take the passphrase itself, the reply 1801 leaves the entry to it; otherwise
// 0a00 sends an empty passphrase. Type 42 is that reply.
TEST(TrezorHidDevice, PassphraseAnswers) {
  for (bool on_device : {true, false}) {
    TrezorModel model(opts([&](auto& o) {
      o.ask_passphrase = true;
      o.passphrase_on_device = on_device;
    }));
    TrezorHid hid(model);
    auto a = trezor::get_address(hid.path(), kPath, false);
    ASSERT_TRUE(a.ok()) << err(a);
    auto got = model.received();
    auto ack = std::find_if(got.begin(), got.end(), [](auto& m) { return m.type == 42; });
    ASSERT_NE(ack, got.end());
    EXPECT_EQ(hex(ack->payload), on_device ? "1801" : "0a00");
  }
}

TEST(TrezorHidDevice, RefusalsAndStates) {
  struct Case {
    TrezorOptions options;
    const char* text;
  } cases[] = {
      {opts([](auto& o) { o.reject = true; }), "Rejected on the Trezor"},
      {opts([](auto& o) { o.pin_locked = true; }), trezor::kPinText.data()},
      {opts([](auto& o) { o.bootloader = true; }), "Trezor is in bootloader — open the wallet firmware"},
      {opts([](auto& o) { o.initialized = false; }), "Trezor has no seed — set it up in Trezor Suite first"},
      {opts([](auto& o) { o.answer_address_to_sign = true; }), "Trezor unexpected message 903"},
  };
  for (const auto& c : cases) {
    TrezorModel model(c.options);
    TrezorHid hid(model);
    EXPECT_EQ(err(trezor::sign_message(hid.path(), kPath, message_of(40))), c.text);
  }
  // A device that does not report "initialized" counts as set up.
  TrezorModel model(opts([](auto& o) { o.initialized.reset(); }));
  TrezorHid hid(model);
  EXPECT_TRUE(trezor::get_address(hid.path(), kPath, false).ok());
}

TEST(TrezorHidDevice, ReportNumberAndStrayPacket) {
  TrezorModel model;
  TrezorHid hid(model, true, true);
  auto a = trezor::get_address(hid.path(), kPath, true);
  ASSERT_TRUE(a.ok()) << err(a);
  EXPECT_EQ(*a, seed_address({44, 501, 0, 0}));
}

// The model still answers Initialize and falls silent afterwards. The steps are therefore called
// one by one, so that the timeout clearly belongs to the address request.
TEST(TrezorHidDevice, SilentDeviceTimesOut) {
  TrezorModel model(opts([](auto& o) { o.silent = true; }));
  TrezorHid hid(model);
  auto s = trezor::Session::open(hid.path());
  ASSERT_TRUE(s.ok()) << err(s);
  ASSERT_TRUE(s->initialize().ok());
  auto payload = trezor::encode_solana_get_address(kPath, false);
  EXPECT_EQ(err(s->call(902, *payload, 1)), "Trezor timed out — confirm on the device, quit Trezor Suite if it is open");
}

// A serial must pick its own device and leave the other without a single message; the two messages
// received are Initialize and the request. Blanks count as an empty choice. If nothing is
// connected, the text about plugging in is used even when a serial was asked for.
TEST(TrezorOpen, ChoosesTheDeviceAskedFor) {
  Rig rig;
  TrezorModel first_model, second_model;
  TrezorHid first(first_model), second(second_model);
  tarn_test::hw::add_hidraw(rig.sys, "hidraw1", "HID_ID=0003:0000534C:00000001\nHID_UNIQ=ONE\n");
  tarn_test::hw::link_node(rig.dev / "hidraw1", first.path());
  tarn_test::hw::add_hidraw(rig.sys, "hidraw4", "HID_ID=0003:0000534C:00000001\nHID_UNIQ=TWO\n");
  tarn_test::hw::link_node(rig.dev / "hidraw4", second.path());
  auto listed = *trezor::scan_devices(rig.platform());
  ASSERT_EQ(listed.size(), 2u);

  // By serial: the device that carries it, wherever it is in the list.
  const std::string two_path = (rig.dev / "hidraw4").string();
  ASSERT_TRUE(trezor::get_address("TWO", kPath, false, rig.platform()).ok());
  EXPECT_EQ(second_model.received().size(), 2u);
  EXPECT_TRUE(first_model.received().empty());
  // Empty: the first listed.
  ASSERT_TRUE(trezor::get_address("  ", kPath, false, rig.platform()).ok());
  auto& used_first = listed[0].serial == "ONE" ? first_model : second_model;
  EXPECT_FALSE(used_first.received().empty());
  // A device that is not connected is never replaced by another one.
  const auto before = first_model.received().size() + second_model.received().size();
  EXPECT_EQ(err(trezor::sign_message("THREE", kPath, message_of(4), rig.platform())), "No connected Trezor matches THREE");
  EXPECT_EQ(err(trezor::Session::open("/dev/hidraw-gone", rig.platform())), "No connected Trezor matches /dev/hidraw-gone");
  EXPECT_EQ(first_model.received().size() + second_model.received().size(), before);

  auto empty = rig.platform();
  empty.sysfs_root = rig.tmp / "nothing";
  EXPECT_EQ(err(trezor::Session::open("", empty)),
            "Plug in a Trezor Safe 3 / T, unlock it, and quit Trezor Suite if it has the device");
  EXPECT_EQ(err(trezor::Session::open("TWO", empty)),
            "Plug in a Trezor Safe 3 / T, unlock it, and quit Trezor Suite if it has the device");
}

// Extends the sysfs tree with one USB Trezor whose node is an empty file: it has to exist to be
// opened, while the traffic goes through the fake ioctl. platform() hides the base version, which
// is not virtual, so tests must call it on a UsbRig to get that ioctl.
struct UsbRig : Rig {
  TrezorModel model;
  TrezorUsb usb_dev{model};
  UsbRig() {
    usb("1-1", "53c1", "1", "7", "TREZOR Safe 3", "SAFE");
    std::filesystem::create_directories(dev / "bus/usb/001");
    tarn_test::write_text(dev / "bus/usb/001/007", "");
  }
  hwdev::Platform platform() {
    auto p = Rig::platform();
    p.usb_ioctl = usb_dev.ioctl();
    return p;
  }
};

TEST(TrezorUsbDevice, BulkTransfersThroughUsbfs) {
  UsbRig rig;
  auto a = trezor::get_address("SAFE", kPath, true, rig.platform());
  ASSERT_TRUE(a.ok()) << err(a);
  EXPECT_EQ(*a, seed_address({44, 501, 0, 0}));
  Bytes msg = message_of(700);
  auto sig = trezor::sign_message("", kPath, msg, rig.platform());
  ASSERT_TRUE(sig.ok()) << err(sig);
  EXPECT_TRUE(tarn_test::hw::verify(*sig, msg, *a));

  auto calls = rig.usb_dev.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().request, 0x8004550Fu);  // claim interface 0
  EXPECT_EQ(calls.front().endpoint, 0u);
  EXPECT_EQ(calls.back().request, 0x80045510u);  // release interface 0
  int claims = 0, releases = 0, writes = 0, reads = 0;
  for (const auto& c : calls) {
    if (c.request == 0x8004550F) ++claims;
    if (c.request == 0x80045510) ++releases;
    // What remains are bulk transfers of one whole packet. Endpoint 0x01 sends and 0x81 receives,
    // and reads use short timeouts of 50 to 250, so waiting is a series of brief reads.
    if (c.request != 0xC0185502) continue;
    EXPECT_EQ(c.length, 64u);
    if (c.endpoint == 0x01) {
      ++writes;
      EXPECT_EQ(c.timeout, 800u);
    } else {
      ++reads;
      EXPECT_EQ(c.endpoint, 0x81u);
      EXPECT_GE(c.timeout, 50u);
      EXPECT_LE(c.timeout, 250u);
    }
  }
  // Two operations were run, and each claims and releases the interface once. The signing payload
  // is 24 bytes of path, 3 of field header and 700 of message, 727 in all; after 55 in the first
  // packet, 672 remain, which takes 11 more.
  EXPECT_EQ(claims, 2);
  EXPECT_EQ(releases, 2);
  // Initialize, SolanaGetAddress, ButtonAck; Initialize, 12 packets of SolanaSignTx, ButtonAck.
  EXPECT_EQ(writes, 3 + 14);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(rig.model.signed_messages().back(), msg);
}

// A first failed claim leads to a request to detach the kernel driver and one more claim. If that
// fails too, the call gives up and says that the device is in use.
TEST(TrezorUsbDevice, ClaimAfterDetachingTheDriver) {
  {
    UsbRig rig;
    rig.usb_dev.claim_failures = 1;
    ASSERT_TRUE(trezor::get_address("", kPath, false, rig.platform()).ok());
    auto calls = rig.usb_dev.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].request, 0x8004550Fu);
    EXPECT_EQ(calls[1].request, 0x8108551Bu);
    EXPECT_EQ(calls[2].request, 0x8004550Fu);
  }
  UsbRig rig;
  rig.usb_dev.claim_failures = 2;
  EXPECT_EQ(err(trezor::get_address("", kPath, false, rig.platform())),
            "Trezor is in use — quit Trezor Suite / Bridge and try again");
  // Nothing was written to a device that could not be claimed.
  EXPECT_TRUE(rig.model.received().empty());
}

TEST(TrezorUsbDevice, ReadAndOpenFailures) {
  UsbRig rig;
  rig.usb_dev.read_error = EIO;
  EXPECT_EQ(err(trezor::get_address("", kPath, false, rig.platform())),
            "Trezor read failed: Input/output error (os error 5)");
  // The directory exists but cannot be opened for writing, so the error comes from the open and
  // not from the device lookup. The path is repeated as it was given, trailing slash included.
  EXPECT_EQ(err(trezor::Session::open((rig.dev / "bus/usb/001").string() + "/", rig.platform())),
            "Cannot open Trezor at " + (rig.dev / "bus/usb/001").string() +
                "/: Is a directory (os error 21). Install the TARN udev rules and unplug/replug, and quit Trezor Suite.");
}

}  // namespace
