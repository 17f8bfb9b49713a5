/*
 * Checks the Ledger code from plain bytes up to whole device calls. The first tests compare
 * derivation paths, APDUs, HID reports and status words with fixed values, because the device
 * expects exact bytes. The scan tests then lay out a small sysfs tree in a temporary directory and
 * compare what is found in it. The last group sends address and signing calls through LedgerModel,
 * which records exchanges and signed messages; tests that count these depend on starting with a
 * fresh model.
 */
#include "core/hw/ledger.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/hw_model.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using tarn_test::hw::Bytes;
using tarn_test::hw::seed_address;
using tarn_test::hw::hex;
using tarn_test::hw::LedgerModel;

// Makes a result comparable as text. A success turns into a fixed marker, so a test that expects
// an error shows a mismatch instead of asking a good result for its error.
std::string err(const auto& r) { return r.ok() ? std::string("<ok>") : r.error().text(); }

// Bytes start 3, 10, 17 and repeat after 256 positions, a period that fits neither the 255-byte
// chunks nor the report sizes, so a lost or repeated piece shows up in comparisons.
Bytes message_of(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return m;
}

// One count byte is followed by four big-endian bytes per segment with the top bit set: 501 is
// 0x1F5 and becomes 800001f5. The last path carries no hardening mark and gets the bit all the
// same.
TEST(LedgerPath, EncodesEveryIndexHardened) {
  struct Case {
    const char* path;
    const char* hex;
  } cases[] = {
      {"m/44'/501'/0'", "038000002c800001f580000000"},
      {"m/44'/501'/0'/0'", "048000002c800001f58000000080000000"},
      {"m/44", "018000002c"},
  };
  for (const auto& c : cases) {
    auto r = ledger::encode_derivation_path(c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(hex(*r), c.hex) << c.path;
  }
}

TEST(LedgerPath, RefusesEmptyAndLongPaths) {
  EXPECT_EQ(err(ledger::encode_derivation_path("m/")), "Ledger derivation path must have 1–10 segments");
  EXPECT_EQ(err(ledger::encode_derivation_path("m/1/2/3/4/5/6/7/8/9/10/11")),
            "Ledger derivation path must have 1–10 segments");
  EXPECT_TRUE(ledger::encode_derivation_path("m/1/2/3/4/5/6/7/8/9/10").ok());
  // The parser's own error passes through.
  auto bad = ledger::encode_derivation_path("m/44'/x");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("x"), std::string::npos);
  EXPECT_EQ(err(ledger::build_sign_apdus("m/", {})), "Ledger derivation path must have 1–10 segments");
}

// The data length 0x0d is 13, one count byte plus three segments of four. Five header bytes make
// that 18, the 0x0012 in the report. After seven report header bytes and these 18, 39 of the 64
// bytes remain, hence 78 zero digits.
TEST(LedgerApdu, PubkeyCommandAndItsReport) {
  auto a = ledger::build_get_pubkey_apdu("m/44'/501'/0'", true);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(hex(*a), "e00501000d038000002c800001f580000000");
  auto frames = ledger::pack_hid_frames(*a);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(hex(frames[0]), "01010500000012e00501000d038000002c800001f580000000" + std::string(78, '0'));
  auto quiet = ledger::build_get_pubkey_apdu("m/44'/501'/0'", false);
  EXPECT_EQ((*quiet)[2], 0x00);
}

// A chunk holds up to 255 data bytes, and the first also carries the signer count and the 13-byte
// path. So 241 message bytes just fit, 242 leave one over, and 600 become 614, split as 255, 255
// and 104. In the fourth byte, 0x02 says that more follows and 0x01 that the chunk extends the one
// before; a middle chunk has both.
TEST(LedgerApdu, SigningChunksCarryMoreAndExtendFlags) {
  struct Case {
    std::size_t message;
    std::vector<std::size_t> lc;
    std::vector<std::uint8_t> p2;
  } cases[] = {
      {0, {14}, {0x00}},
      {241, {255}, {0x00}},
      {242, {255, 1}, {0x02, 0x01}},
      {600, {255, 255, 104}, {0x02, 0x03, 0x01}},
  };
  for (const auto& c : cases) {
    Bytes msg = message_of(c.message);
    auto apdus = ledger::build_sign_apdus("m/44'/501'/0'", msg);
    ASSERT_TRUE(apdus.ok());
    ASSERT_EQ(apdus->size(), c.lc.size()) << c.message;
    Bytes joined;
    for (std::size_t i = 0; i < apdus->size(); ++i) {
      const Bytes& a = (*apdus)[i];
      EXPECT_EQ(a[0], 0xE0);
      EXPECT_EQ(a[1], 0x06);
      EXPECT_EQ(a[2], 0x01);
      EXPECT_EQ(a[3], c.p2[i]) << c.message << " chunk " << i;
      EXPECT_EQ(a[4], c.lc[i]);
      EXPECT_EQ(a.size(), 5 + c.lc[i]);
      joined.insert(joined.end(), a.begin() + 5, a.end());
    }
    // Signer count and path once, then the message, nothing repeated.
    Bytes want{0x01};
    auto path = ledger::encode_derivation_path("m/44'/501'/0'");
    want.insert(want.end(), path->begin(), path->end());
    want.insert(want.end(), msg.begin(), msg.end());
    EXPECT_EQ(joined, want);
  }
}

// The first report has room for 57 bytes. Later ones take 59, since they do not repeat the two
// length bytes, so the second is full at 116. An empty APDU still gives one report.
TEST(LedgerHid, PacksAtTheReportBoundaries) {
  for (auto [len, reports] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {57, 1}, {58, 2}, {116, 2}, {117, 3}}) {
    Bytes apdu = message_of(len);
    auto frames = ledger::pack_hid_frames(apdu);
    ASSERT_EQ(frames.size(), reports) << len;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i][0], 0x01);
      EXPECT_EQ(frames[i][1], 0x01);
      EXPECT_EQ(frames[i][2], 0x05);
      EXPECT_EQ((frames[i][3] << 8) | frames[i][4], static_cast<int>(i));
    }
    auto back = ledger::unpack_hid_frames(frames);
    // Unpacking refuses fewer than two bytes, as they cannot hold a status word, so the empty APDU
    // is left out of the round trip.
    if (len >= 2) {
      ASSERT_TRUE(back.ok());
      EXPECT_EQ(*back, apdu);
    }
  }
  auto two = ledger::pack_hid_frames(message_of(58));
  EXPECT_EQ(two[1][5], message_of(58)[57]);
  EXPECT_TRUE(std::all_of(two[1].begin() + 6, two[1].end(), [](auto b) { return b == 0; }));
}

// A reply that stops before its announced length is returned as far as it goes: 300 bytes
// announced, 57 delivered, no error. Callers must therefore check the length they need. The first
// two bytes stay zero here, so unpacking does not insist on the 0x01 0x01 that packing writes.
TEST(LedgerHid, UnpackRules) {
  ledger::Report r{};
  r[2] = 0x05;
  r[5] = 0x01;  // announces 300 bytes
  r[6] = 0x2C;
  auto short_reply = ledger::unpack_hid_frames(std::vector<ledger::Report>{r});
  ASSERT_TRUE(short_reply.ok());
  EXPECT_EQ(short_reply->size(), 57u);

  for (std::uint8_t announced : {0, 1}) {
    ledger::Report t{};
    t[2] = 0x05;
    t[6] = announced;
    EXPECT_EQ(err(ledger::unpack_hid_frames(std::vector<ledger::Report>{t})), "Ledger APDU truncated");
  }
  EXPECT_EQ(err(ledger::unpack_hid_frames({})), "Ledger returned no HID frames");
  ledger::Report bad = r;
  bad[2] = 0x06;
  EXPECT_EQ(err(ledger::unpack_hid_frames(std::vector<ledger::Report>{bad})), "Ledger HID tag mismatch");
  EXPECT_EQ(err(ledger::unpack_hid_frames(std::vector<ledger::Report>{r, bad})),
            "Ledger HID continuation tag mismatch");
}

// The status word is the last two bytes, high byte first, and is cut off on 0x9000. A code without
// its own text is printed as four hex digits, leading zeros included.
TEST(LedgerStatus, WordsAndTexts) {
  EXPECT_EQ(*ledger::split_status(Bytes{0x90, 0x00}), Bytes{});
  EXPECT_EQ(*ledger::split_status(Bytes{0xAA, 0x90, 0x00}), Bytes{0xAA});
  EXPECT_EQ(err(ledger::split_status(Bytes{0x90})), "Ledger APDU truncated");
  struct Case {
    std::uint16_t sw;
    const char* text;
  } cases[] = {
      {0x5515, "Ledger is locked"},
      {0x6985, "Rejected on the Ledger"},
      {0x6A82, "Open the Solana app on the Ledger"},
      {0x6E00, "Ledger CLA not supported — open the Solana app"},
      {0x6FAA, "Ledger disconnected"},
      {0x6D00, "Ledger error 0x6D00"},
      {0x0001, "Ledger error 0x0001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ledger::status_message(c.sw), c.text);
    EXPECT_EQ(err(ledger::split_status(Bytes{static_cast<std::uint8_t>(c.sw >> 8), static_cast<std::uint8_t>(c.sw)})), c.text);
  }
}

// An unusable entry is passed over without failing the scan: hidraw0 has another vendor, hidraw8
// an ID of two parts, hidraw9 a vendor that is not hex, other1 a different name prefix, and
// hidraw3 no uevent. Upper and lower case vendor digits both match.
TEST(LedgerScan, ReadsHidrawEntriesOfSysfs) {
  tarn_test::TempDir tmp;
  auto sys = tmp / "sys";
  using tarn_test::hw::add_hidraw;
  add_hidraw(sys, "hidraw2", "DRIVER=hid-generic\nHID_ID=0003:00002C97:00005011\r\nHID_NAME=  Ledger Nano S Plus \nHID_UNIQ=0001\n");
  add_hidraw(sys, "hidraw0", "HID_ID=0003:0000046D:0000C52B\nHID_NAME=Logitech USB Receiver\n");
  add_hidraw(sys, "hidraw5", "HID_ID=0003:00002c97:00000004\nHID_NAME=\nHID_UNIQ=\n");
  // The later, empty HID_NAME replaces the first one, so the label falls back to the product
  // number.
  add_hidraw(sys, "hidraw7", "HID_ID=0003:00002C97:00005011\nHID_NAME=Ledger X\nHID_NAME=\n");
  add_hidraw(sys, "hidraw8", "HID_ID=0003:00002C97\nHID_NAME=Ledger Nano X\n");
  add_hidraw(sys, "hidraw9", "HID_ID=0003:zz2C97:00000004\n");
  add_hidraw(sys, "other1", "HID_ID=0003:00002C97:00000004\n");
  std::filesystem::create_directories(sys / "class/hidraw/hidraw3");  // no uevent

  auto r = ledger::scan_devices({sys, tmp / "dev", {}});
  ASSERT_TRUE(r.ok());
  auto devices = *r;
  std::sort(devices.begin(), devices.end(), [](auto& a, auto& b) { return a.path < b.path; });
  const std::string dev = (tmp / "dev").string();
  std::vector<ledger::LedgerDevice> want = {
      {dev + "/hidraw2", dev + "/hidraw2", "Nano S Plus", "0001"},
      {dev + "/hidraw5", dev + "/hidraw5", "Nano X", ""},
      {dev + "/hidraw7", dev + "/hidraw7", "Ledger 5011", ""},
  };
  EXPECT_EQ(devices, want);

  auto none = ledger::scan_devices({tmp / "nothing", "/dev", {}});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// A known model in the name gives the label whatever its case, and "Nano S Plus" must not be cut
// to the "Nano S" inside it. An unknown name is kept as it stands. Without a name, the product
// number gives a model or is printed as four hex digits.
TEST(LedgerScan, ModelLabels) {
  struct Case {
    std::uint16_t product;
    const char* name;
    const char* label;
  } cases[] = {
      {0x5011, "Ledger Nano S Plus", "Nano S Plus"}, {0x1011, "Ledger Nano S", "Nano S"},
      {0x0000, "LEDGER NANO X", "Nano X"},           {0x0005, "", "Nano S Plus"},
      {0x0001, "", "Nano S"},                        {0x6011, "Ledger Stax", "Stax"},
      {0x7011, "Ledger Flex", "Flex"},               {0x4011, "Some Ledger", "Some Ledger"},
      {0x00ab, "", "Ledger 00ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(ledger::model_label(c.product, c.name), c.label) << c.name;
}

LedgerModel::Options mode(LedgerModel::Mode m) {
  LedgerModel::Options o;
  o.mode = m;
  return o;
}

TEST(LedgerDevice, ReadsTheAddressAtThePath) {
  LedgerModel model;
  auto a = ledger::get_address(model.path(), "m/44'/501'/0'", false);
  ASSERT_TRUE(a.ok()) << err(a);
  EXPECT_EQ(*a, seed_address({44, 501, 0}));
  auto b = ledger::get_address(model.path(), "m/44'/501'/1'/0'", true);
  ASSERT_TRUE(b.ok()) << err(b);
  EXPECT_EQ(*b, seed_address({44, 501, 1, 0}));
  ASSERT_EQ(model.exchanges().size(), 2u);
  EXPECT_EQ(model.exchanges()[1].apdu[2], 0x01);
}

// The sizes lie around the one-chunk limit of 241 and go up to 1232, the size limit of a Solana
// transaction, which takes five chunks. Sharing one model also shows that a finished signature
// does not disturb the next.
TEST(LedgerDevice, SignsMessagesOfEverySize) {
  LedgerModel model;
  const std::string path = "m/44'/501'/0'";
  auto address = ledger::get_address(model.path(), path, false);
  ASSERT_TRUE(address.ok()) << err(address);
  for (std::size_t n : {0, 1, 241, 242, 600, 1232}) {
    Bytes msg = message_of(n);
    auto sig = ledger::sign_message(model.path(), path, msg);
    ASSERT_TRUE(sig.ok()) << n << ": " << err(sig);
    EXPECT_TRUE(tarn_test::hw::verify(*sig, msg, *address)) << n;
    EXPECT_EQ(model.signed_messages().back(), msg) << n;
  }
}

TEST(LedgerDevice, TheUnmarkedContinuationIsRefusedByTheApp) {
  // Continuation chunks sent without the "extend" flag start a new message on
  // the device, which then cannot parse it.
  LedgerModel model;
  auto apdus = ledger::build_sign_apdus("m/44'/501'/0'", message_of(242));
  ASSERT_EQ(apdus->size(), 2u);
  (*apdus)[1][3] = 0x00;
  ASSERT_TRUE(ledger::exchange(model.path(), (*apdus)[0], 5).ok());
  EXPECT_EQ(err(ledger::exchange(model.path(), (*apdus)[1], 5)), "Ledger error 0x6A80");
}

TEST(LedgerDevice, ToleratesScrapsAndOddHeadersInReplies) {
  LedgerModel::Options noisy;
  noisy.noisy = true;
  LedgerModel model(noisy);
  auto a = ledger::get_address(model.path(), "m/44'/501'/0'", false);
  ASSERT_TRUE(a.ok()) << err(a);
  EXPECT_EQ(*a, seed_address({44, 501, 0}));
  Bytes msg = message_of(300);
  auto sig = ledger::sign_message(model.path(), "m/44'/501'/0'", msg);
  ASSERT_TRUE(sig.ok()) << err(sig);
  EXPECT_TRUE(tarn_test::hw::verify(*sig, msg, *a));
}

// An address request is one exchange and a 600-byte message is three chunks. A refusal at the end
// of signing therefore gives 1 + 3 exchanges, and one at the first chunk gives 1 + 1. The model is
// rebuilt per case so that the count starts at zero.
TEST(LedgerDevice, DeviceRefusals) {
  struct Case {
    LedgerModel::Mode mode;
    const char* text;
  } cases[] = {
      {LedgerModel::Mode::Reject, "Rejected on the Ledger"},
      {LedgerModel::Mode::Locked, "Ledger is locked"},
      {LedgerModel::Mode::AppClosed, "Ledger CLA not supported — open the Solana app"},
  };
  for (const auto& c : cases) {
    LedgerModel model(mode(c.mode));
    EXPECT_EQ(err(ledger::get_address(model.path(), "m/44'/501'/0'", true)), c.text);
    EXPECT_EQ(err(ledger::sign_message(model.path(), "m/44'/501'/0'", message_of(600))), c.text);
    if (c.mode == LedgerModel::Mode::Reject) {
      // The user rejects after the last chunk; all three went out.
      EXPECT_EQ(model.exchanges().size(), 4u);
    } else {
      // A failing first chunk ends the signature there.
      EXPECT_EQ(model.exchanges().size(), 2u);
    }
  }
}

// A public key has 32 bytes and a signature 64, so 31 is too short for both and each call reports
// it in its own words. At 33 the key is complete and the address still comes out right.
TEST(LedgerDevice, ShortReplies) {
  LedgerModel::Options cut;
  cut.cut_reply = 31;
  {
    LedgerModel model(cut);
    EXPECT_EQ(err(ledger::get_address(model.path(), "m/44'/501'/0'", false)), "Ledger pubkey truncated");
    EXPECT_EQ(err(ledger::sign_message(model.path(), "m/44'/501'/0'", message_of(10))),
              "Ledger signature length 31 (expected 64)");
  }
  cut.cut_reply = 33;
  LedgerModel model(cut);
  auto a = ledger::get_address(model.path(), "m/44'/501'/0'", false);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, seed_address({44, 501, 0}));
}

TEST(LedgerDevice, SilentDeviceTimesOut) {
  LedgerModel model(mode(LedgerModel::Mode::Silent));
  auto apdu = ledger::build_get_pubkey_apdu("m/44'/501'/0'", false);
  EXPECT_EQ(err(ledger::exchange(model.path(), *apdu, 1)), "Ledger timed out — confirm on the device, Solana app open");
}

TEST(LedgerDevice, OpeningErrorsNameTheNode) {
  tarn_test::TempDir tmp;
  auto apdu = *ledger::build_get_pubkey_apdu("m/44'", false);
  const std::string missing = (tmp / "hidraw9").string();
  EXPECT_EQ(err(ledger::exchange(missing, apdu, 1)),
            "Cannot open Ledger at " + missing + ": No such file or directory (os error 2)");
  // A node that opens read-only but not for writing: the second attempt's error.
  const std::string dir = tmp.path().string();
  EXPECT_EQ(err(ledger::exchange(dir, apdu, 1)), "Cannot open Ledger at " + dir + ": Is a directory (os error 21)");
  // Root is not held back by file modes, so the open would not fail with a permission error there.
  if (geteuid() != 0) {
    const std::string locked = (tmp / "hidraw1").string();
    tarn_test::write_text(locked, "");
    chmod(locked.c_str(), 0);
    EXPECT_EQ(err(ledger::exchange(locked, apdu, 1)),
              "Cannot open Ledger at " + locked +
                  ": permission denied. Install the TARN udev rules, then unplug and replug.");
  }
}

}  // namespace
