/*
 * Pins the wallet store's on-disk format and its failure rules. Stores built in memory or given as
 * JSON text go through the save, load, parse, render and update functions, and the results are
 * compared with fixture files, literal text or error kinds. kinds_store() is shared between the
 * save and load tests, so both directions are held to the same fixture. Tests that write files do
 * so in a TempDir of their own and only read the fixtures. Read failures are expected as Kind::Io
 * and refused JSON as Kind::Json.
 */
#include "core/store/wallets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/store/paths.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::store;
using tarn_core::error::Kind;
using tarn_test::read_text;
using tarn_test::TempDir;
using tarn_test::write_text;

fs::path fixture(const std::string& name) { return tarn_test::source_dir() / "tests/fixtures/store" / name; }

// All three parts are plain strings, so arguments in the wrong order still compile and show up
// only as a fixture mismatch.
tarn_core::vault::EncryptedBlob blob(std::string salt, std::string nonce, std::string ct) {
  return {std::move(salt), std::move(nonce), std::move(ct)};
}

// The same store as the fixture wallets_kinds.json, built field by field.
WalletStore kinds_store() {
  // Each record sets only the fields its kind needs; the rest keep the WalletRecord defaults, so a
  // changed default also changes what the fixture must say.
  WalletStore s;
  WalletRecord phrase;
  phrase.id = "a1b2c3d4e5f60718193a4b5c6d";
  phrase.name = "Main";
  phrase.address = "9zrM3ntnuPCvmjWd8VbSQXj8unCUzWDjX73pWue14d9f";
  phrase.key_type = "mnemonic";
  phrase.derivation_path = "m/44'/501'/0'/0'";
  phrase.secret = blob("c2JsnDOngXMyZKg1d5YikY==", "bm1rZ9Nue16mVN5wfaPikt7aD0Gmn82g", "Y2lwaGVy");
  // Differs from the secret in all three parts, so code that mixed up the two blobs could not
  // match the fixture.
  phrase.mnemonic = blob("U0FMVFNBTFRTQUxUU0FMVA==", "Tk9OQ0VOT05DRU5PTkNFTk9OQ0VOT05D", "cGhyYXNl");
  s.wallets.push_back(phrase);

  WalletRecord imported;
  imported.id = "ff00";
  // A character outside ASCII, so the byte comparison also fixes how such names are written.
  imported.name = "Imported \u2713";
  imported.address = "G9yjqNyxzGUVhpiXscJUYo7ho6PreR65nHAu888HbdjA";
  imported.key_type = "private_key";
  imported.secret = blob("c2JsnDOngXMyZKg1d5YikY==", "bm1rZ9Nue16mVN5wfaPikt7aD0Gmn82g", "a2V5");
  imported.max_sol_per_tx = 1.5;
  // Both flags default to true, so only false shows that the stored value is really written and
  // read.
  imported.token2022_extra_confirm = false;
  imported.max_usd_per_tx = 250;
  imported.daily_usd_cap = 1000.25;
  imported.block_infinite_approve = false;
  s.wallets.push_back(imported);

  WalletRecord watch;
  watch.id = "ee01";
  // The quotes have to be escaped on writing and unescaped on reading.
  watch.name = "Watch \"quoted\"";
  watch.address = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  watch.key_type = "watch";
  s.wallets.push_back(watch);

  WalletRecord ledger;
  ledger.id = "dd02";
  ledger.name = "Ledger";
  ledger.address = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";
  ledger.key_type = "ledger";
  ledger.derivation_path = "m/44'/501'/2'";
  ledger.hw_plugin = "ledger";
  ledger.hw_device_id = "/dev/hidraw3";
  // 0.1 has no exact binary form, 1e6 is large and whole, and -1 is negative; each must be written
  // so that it reads back equal.
  ledger.max_sol_per_tx = 0.1;
  ledger.max_usd_per_tx = 1e6;
  ledger.daily_usd_cap = -1;
  s.wallets.push_back(ledger);

  WalletRecord trezor;
  trezor.id = "cc03";
  trezor.name = "Trezor";
  trezor.address = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  trezor.key_type = "trezor";
  trezor.derivation_path = "m/44'/501'/0'/0'";
  trezor.hw_plugin = "trezor";
  s.wallets.push_back(trezor);

  // Points at the third record, so code that fell back to the first wallet would be noticed.
  s.active_id = "ee01";
  return s;
}

TEST(SaveStore, EmptyStoreIsFiveLinesWithoutFinalNewline) {
  TempDir dir;
  fs::path p = dir / "nested/data/wallets.json";  // the folder does not exist yet
  ASSERT_TRUE(save_store(p, WalletStore{}).ok());
  // Compared twice on purpose: the literal shows the two-space indent and the missing last
  // newline, which an editor could quietly add to the fixture.
  EXPECT_EQ(read_text(p), read_text(fixture("wallets_empty.json")));
  EXPECT_EQ(read_text(p), "{\n  \"version\": 1,\n  \"wallets\": [],\n  \"active_id\": \"\"\n}");
}

TEST(SaveStore, EveryKindOfRecordMatchesTheHandWrittenFile) {
  TempDir dir;
  fs::path p = dir / "wallets.json";
  ASSERT_TRUE(save_store(p, kinds_store()).ok());
  // Whole texts are compared, so key order, spacing, escapes and number format are all part of the
  // contract.
  EXPECT_EQ(read_text(p), read_text(fixture("wallets_kinds.json")));
}

TEST(LoadStore, TheFixtureReadsBackUnchanged) {
  auto s = load_store(fixture("wallets_kinds.json"));
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(*s, kinds_store());
  // key_kind() returns an optional, so this also fails when the stored text "ledger" is not
  // recognised.
  EXPECT_EQ(s->wallets[3].key_kind(), tarn_core::wallet::WalletKeyType::Ledger);
  // Index 1 is the private_key record, which holds a secret; index 2 only watches an address.
  EXPECT_TRUE(s->wallets[1].is_software());
  EXPECT_FALSE(s->wallets[2].is_software());
}

TEST(SaveStore, WritesPrivatelyAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path p = dir / "wallets.json";
  // An existing file readable by others, so the 0600 below cannot come from the old file's mode.
  write_text(p, "old");
  ::chmod(p.c_str(), 0644);
  ASSERT_TRUE(save_store(p, kinds_store()).ok());
  EXPECT_EQ(tarn_test::file_mode(p), 0600u);
  // Lists the whole folder, so a leftover temporary file is caught whatever its name.
  EXPECT_EQ(tarn_test::folder_names(dir.path()), std::vector<std::string>{"wallets.json"});
}

TEST(LoadStore, MissingOrBlankFileIsTheEmptyStore) {
  TempDir dir;
  // The last text is a no-break space and an em space: blank means Unicode white space, not just
  // the ASCII kind.
  for (const char* text : {"", "   \n\t \r\n", "\u00a0\u2003"}) {
    write_text(dir / "wallets.json", text);
    auto s = load_store(dir / "wallets.json");
    ASSERT_TRUE(s.ok()) << s.error().text();
    EXPECT_EQ(*s, WalletStore{});
  }
  // The parent folder is absent as well, which still counts as a missing file.
  auto missing = load_store(dir / "absent/wallets.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, WalletStore{});
}

// Anything but "no such file" must fail, or a later save would replace a
// real vault with an empty one.
TEST(LoadStore, OtherReadFailuresAreIoNotAnEmptyStore) {
  TempDir dir;
  fs::create_directories(dir / "wallets.json");  // a folder where the file should be
  auto as_dir = load_store(dir / "wallets.json");
  ASSERT_FALSE(as_dir.ok());
  EXPECT_EQ(as_dir.error().kind(), Kind::Io);

  // A regular file stands where a folder is needed. The system reports this differently from a
  // missing file, so it must not load as an empty store.
  write_text(dir / "file", "x");
  auto not_dir = load_store(dir / "file/wallets.json");
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error().kind(), Kind::Io);

  // The byte 0xff cannot occur in UTF-8. The structure around it is valid JSON, yet the failure is
  // Io, not Json.
  write_text(dir / "bad.json", "{\"version\": 1, \"active_id\": \"\xff\"}");
  auto bad_utf8 = load_store(dir / "bad.json");
  ASSERT_FALSE(bad_utf8.ok());
  EXPECT_EQ(bad_utf8.error().kind(), Kind::Io);
}

// Holds the four required keys and leaves record, array and object open, so each user adds its own
// keys and closes with "}]}".
constexpr const char* kRecordHead =
    R"({"version": 1, "wallets": [{"id": "i", "name": "n", "address": "a", "key_type": "watch")";

TEST(ParseStore, RefusedTexts) {
  // version is required and must be a whole number from 0 that fits 32 bits: 4294967296 is one too
  // many. Repeated keys, text after the object, wrong types and a record without one of its four
  // required keys are refused too. A null is refused for hw_plugin and active_id, although the
  // next test accepts it for secret.
  const std::string cases[] = {
      "{}",
      "[]",
      "null",
      R"({"version": -1})",
      R"({"version": 1.5})",
      R"({"version": "1"})",
      R"({"version": 4294967296})",
      R"({"version": 1, "version": 1})",
      R"({"version": 1} x)",
      R"({"version": 1)",
      R"({"version": 1, "wallets": {}})",
      R"({"version": 1, "wallets": [1]})",
      R"({"version": 1, "active_id": null})",
      R"({"version": 1, "wallets": [{"name": "n", "address": "a", "key_type": "watch"}]})",
      R"({"version": 1, "wallets": [{"id": "i", "address": "a", "key_type": "watch"}]})",
      R"({"version": 1, "wallets": [{"id": "i", "name": "n", "key_type": "watch"}]})",
      R"({"version": 1, "wallets": [{"id": "i", "name": "n", "address": "a"}]})",
      std::string(kRecordHead) + R"(, "id": "j"}]})",
      std::string(kRecordHead) + R"(, "name": null}]})",
      std::string(kRecordHead) + R"(, "hw_plugin": null}]})",
      std::string(kRecordHead) + R"(, "derivation_path": 5}]})",
      std::string(kRecordHead) + R"(, "token2022_extra_confirm": 1}]})",
      std::string(kRecordHead) + R"(, "max_sol_per_tx": "1"}]})",
      std::string(kRecordHead) + R"(, "secret": {"salt": "a", "nonce": "b"}}]})",
      std::string(kRecordHead) + R"(, "mnemonic": 7}]})",
  };
  for (const auto& text : cases) {
    auto s = parse_store(text);
    // Must stop here on success, because the next line asks for an error that would not exist.
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(s.error().kind(), Kind::Json) << text;
  }
}

TEST(ParseStore, MissingKeysTakeTheirDefaults) {
  // Unknown keys are skipped at both levels, and a null secret means no secret.
  auto s = parse_store(std::string(kRecordHead) + R"(, "secret": null, "extra": [1]}], "other": 2})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  const WalletRecord& r = s->wallets.at(0);
  EXPECT_EQ(r.derivation_path, "m/44'/501'/0'/0'");
  EXPECT_FALSE(r.secret.has_value());
  EXPECT_FALSE(r.mnemonic.has_value());
  // A file that does not mention the two flags gets them switched on, while a missing cap becomes
  // 0.
  EXPECT_TRUE(r.token2022_extra_confirm);
  EXPECT_TRUE(r.block_infinite_approve);
  EXPECT_EQ(r.max_sol_per_tx, 0);
  EXPECT_EQ(s->active_id, "");

  // Only version is required at the top level; the empty object is refused above.
  auto bare = parse_store(R"({"version": 1})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*bare, WalletStore{});
}

TEST(ParseStore, RoundTripDropsUnknownKeysAndEmptyHardwareFields) {
  auto s = parse_store(R"({"version": 7, "x": 1, "wallets": [{"id": "i", "name": "n", "address": "a",
      "key_type": "Ledger", "hw_plugin": "", "secret": null, "max_usd_per_tx": 2, "y": null}]})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  // The match is case-sensitive: "Ledger" is no known kind, yet the text is kept and written back
  // as it was.
  EXPECT_FALSE(s->wallets[0].key_kind().has_value());
  auto text = render_store(*s);
  ASSERT_TRUE(text.ok());
  // An absent secret is left out, while an absent mnemonic is written as null. Empty hardware
  // fields are left out, defaults are spelled out, and the whole cap 2 becomes 2.0.
  EXPECT_EQ(*text, R"({
  "version": 7,
  "wallets": [
    {
      "id": "i",
      "name": "n",
      "address": "a",
      "key_type": "Ledger",
      "derivation_path": "m/44'/501'/0'/0'",
      "mnemonic": null,
      "max_sol_per_tx": 0.0,
      "token2022_extra_confirm": true,
      "max_usd_per_tx": 2.0,
      "daily_usd_cap": 0.0,
      "block_infinite_approve": true
    }
  ],
  "active_id": ""
})");
}

TEST(ParseStore, BlobsMayBeThreeStringArrays) {
  auto s = parse_store(std::string(kRecordHead) + R"(, "secret": ["c2FsdA==", "bm9uY2U=", "Y3Q="]}]})");
  ASSERT_TRUE(s.ok()) << s.error().text();
  ASSERT_TRUE(s->wallets[0].secret.has_value());
  // The array form goes by position, with the ciphertext third.
  EXPECT_EQ(s->wallets[0].secret->ciphertext, "Y3Q=");
}

TEST(UpdateStore, AChangeOnDiskMeanwhileIsKept) {
  TempDir dir;
  fs::path p = dir / "wallets.json";
  ASSERT_TRUE(save_store(p, WalletStore{}).ok());
  int calls = 0;
  // The first call gets the empty store, and the file changes under it. update_store must then
  // drop that result, load again and call once more, so the second call appends dd02 after ee01.
  // Without the second round ee01 would be lost.
  auto st = update_store(p, [&](WalletStore& s) -> tarn_core::Status {
    // Only the first call interferes; doing so each time would make every attempt stale.
    if (++calls == 1) {
      // Another process saves while this change is being made.
      WalletStore other;
      other.wallets.push_back(kinds_store().wallets[2]);
      EXPECT_TRUE(save_store(p, other).ok());
    }
    WalletRecord r = kinds_store().wallets[3];
    // The change has to be repeatable: it starts from the store it is handed, so two calls still
    // leave one dd02.
    s.wallets.push_back(r);
    return {};
  });
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(calls, 2);
  auto after = load_store(p);
  ASSERT_TRUE(after.ok());
  ASSERT_EQ(after->wallets.size(), 2u);
  EXPECT_EQ(after->wallets[0].id, "ee01");
  EXPECT_EQ(after->wallets[1].id, "dd02");
}

TEST(UpdateStore, AFailedChangeWritesNothing) {
  TempDir dir;
  fs::path p = dir / "wallets.json";
  // Compact text, unlike what save_store writes, so even a rewrite with equal contents would show
  // in the last check.
  const std::string before = R"({"version": 1, "wallets": [], "active_id": "x"})";
  write_text(p, before);
  auto st = update_store(p, [](WalletStore& s) -> tarn_core::Status {
    // Alters the store before failing, to show that a half-made change stays in memory.
    s.active_id = "changed";
    return tarn_core::Error::message("no");
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "no");
  EXPECT_EQ(read_text(p), before);
}

// A wallets file that is there but blank is what an earlier failed save left
// of lost wallets; one that is a link is not ours to follow or replace.
// Neither is ever taken for an empty vault by a change.
TEST(UpdateStore, ABlankOrLinkedFileIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* name;
    const char* blank;  // null: a link to a real wallets file
    const char* says;
  } cases[] = {{"empty", "", "is empty"},
               {"blanks", " \n\t", "is empty"},
               {"link", nullptr, "symbolic link"}};
  for (const auto& c : cases) {
    TempDir dir;
    fs::path p = dir / "wallets.json";
    fs::path real = dir / "real.json";
    // The link's target is a good wallets file, so the refusal can only be due to the link.
    ASSERT_TRUE(save_store(real, kinds_store()).ok());
    const std::string real_text = read_text(real);
    if (c.blank != nullptr) {
      write_text(p, c.blank);
    } else {
      fs::create_symlink(real, p);
    }
    int calls = 0;
    auto st = update_store(p, [&](WalletStore& s) -> tarn_core::Status {
      ++calls;
      s.wallets.push_back(kinds_store().wallets[2]);
      return {};
    });
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_NE(st.error().text().find(c.says), std::string::npos) << st.error().text();
    // The refusal comes before the change is run, so a callback with side effects has not acted
    // yet.
    EXPECT_EQ(calls, 0) << c.name;
    EXPECT_EQ(read_text(real), real_text);
    if (c.blank != nullptr) {
      EXPECT_EQ(read_text(p), c.blank);
    } else {
      // Renaming a new file over the path would have turned the link into a regular file.
      EXPECT_TRUE(fs::is_symlink(p));
      // Loading refuses a link too, whereas a blank file loads as the empty store and is refused
      // only for updates.
      auto loaded = load_store(p);
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().kind(), Kind::Io);
    }
  }
}

}  // namespace
