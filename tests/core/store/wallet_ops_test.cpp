/*
 * Exercises the operations on an in-memory WalletStore: adding watch, hardware, secret-key and
 * phrase wallets, deriving further accounts, unlocking, exporting, renaming and removing. The add
 * operations put a record into the store and make it active, and a refused one leaves the store as
 * it was. Unlocking opens the software wallets in parallel within limits of cores and memory, yet
 * must answer as if it went through them in order. Much of the rest separates a wrong password
 * from a damaged record, using whatever else the same password opens.
 */
#include "core/store/wallet_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/model/codec.hpp"
#include "core/keys/keypair.hpp"
#include "core/keys/vault.hpp"

namespace {

using namespace tarn_core::store;
using tarn_core::error::Kind;

// The BIP-39 test phrase of all-"abandon" words.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Longer than the eight characters that the add operations ask for.
constexpr const char* kPassword = "correct horse";
// Shared by many records here, which works because the store does not insist on unique addresses.
constexpr const char* kWatchAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

// Makes a record without any sealed blob; a test that needs a key or a phrase adds one itself.
WalletRecord record(std::string id, std::string key_type, std::string path) {
  WalletRecord r;
  r.id = std::move(id);
  r.name = "r";
  r.address = kWatchAddr;
  r.key_type = std::move(key_type);
  r.derivation_path = std::move(path);
  return r;
}

WalletStore full_store() {
  WalletStore s;
  // Filled directly, not through the add operations, so the limit can be tested apart from them.
  for (int i = 0; i < 30; ++i) s.wallets.push_back(record("w" + std::to_string(i), "watch", ""));
  return s;
}

TEST(NewId, LowerHexOfRandomThenMilliseconds) {
  for (int i = 0; i < 50; ++i) {
    std::string id = new_id();
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // 11 hex digits of time today, up to 16 of random.
    EXPECT_GE(id.size(), 12u);
    // 16 random digits and 11 of time make 27. The lower bound of 12 leaves room for a random part
    // whose leading zeros are not written.
    EXPECT_LE(id.size(), 27u);
  }
  // Both ids may fall in the same millisecond, so the random part has to tell them apart.
  EXPECT_NE(new_id(), new_id());
}

TEST(AddOperations, ThirtyWalletsIsTheLimitWhateverTheInput) {
  WalletStore s = full_store();
  const WalletStore before = s;
  const char* limit = "30 wallets is the limit";
  // The other inputs here are bad as well: an address, a phrase, a short password, a one-byte key,
  // an unknown plugin. The limit must therefore be checked before any of them is looked at.
  EXPECT_EQ(add_watch_wallet(s, "x", "bad").error().text(), limit);
  EXPECT_EQ(add_mnemonic_wallet(s, "x", "not a phrase", "short").error().text(), limit);
  EXPECT_EQ(add_secret_wallet(s, "x", "[1]", kPassword).error().text(), limit);
  EXPECT_EQ(add_hardware_wallet(s, "x", kWatchAddr, "nope", "", "").error().text(), limit);
  EXPECT_EQ(add_derived_account(s, "x", "short").error().text(), limit);
  // Compares the whole store, so a refused add may not move the active mark either.
  EXPECT_EQ(s, before);

  // From 29 wallets one more is accepted, so 30 itself is allowed.
  s.wallets.pop_back();
  auto added = add_watch_wallet(s, " x ", kWatchAddr);
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(s.wallets.size(), 30u);
}

TEST(AddWatchWallet, TrimsAndMakesActiveEvenForADuplicateAddress) {
  WalletStore s;
  // An odd version on purpose: the add must set it to 1, as checked below.
  s.version = 7;
  auto a = add_watch_wallet(s, "  First ", std::string(" ") + kWatchAddr + "\n");
  ASSERT_TRUE(a.ok());
  // The same address makes a second record with an id of its own, which takes over the active
  // mark. An empty name is accepted.
  auto b = add_watch_wallet(s, "", kWatchAddr);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(s.wallets.size(), 2u);
  EXPECT_EQ(s.version, 1u);
  EXPECT_EQ(s.active_id, b->id);
  EXPECT_EQ(a->name, "First");
  EXPECT_EQ(a->address, kWatchAddr);
  EXPECT_EQ(a->key_type, "watch");
  EXPECT_EQ(a->derivation_path, "");
  EXPECT_FALSE(a->secret || a->mnemonic);
  EXPECT_EQ(b->name, "");
  for (const char* bad : {"", "0OIl0OIl0OIl0OIl0OIl0OIl0OIl0OIl0", "1111111111111111111111111111111"}) {
    auto r = add_watch_wallet(s, "x", bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), Kind::InvalidAddress);
  }
}

TEST(AddHardwareWallet, PluginsAndDefaultPaths) {
  // A blank path selects the plugin's default, which has one level more for "trezor" than for
  // "ledger". The path and the device id are trimmed but the plugin name is not, so " ledger" is
  // unknown. "lattice" is recognised and refused with a message of its own.
  struct Case {
    const char* plugin;
    const char* path;
    const char* want_path;  // null: fails with `error`
    const char* error;
  } cases[] = {
      {"ledger", "", "m/44'/501'/0'", nullptr},
      {"trezor", "  ", "m/44'/501'/0'/0'", nullptr},
      {"ledger", " m/44'/501'/7' ", "m/44'/501'/7'", nullptr},
      {"lattice", "", nullptr, "Lattice signing is not in this build"},
      {" ledger", "", nullptr, "Unknown hardware plugin"},
      {"Ledger", "", nullptr, "Unknown hardware plugin"},
      {"watch", "", nullptr, "Unknown hardware plugin"},
      {"mnemonic", "", nullptr, "Unknown hardware plugin"},
  };
  for (const auto& c : cases) {
    WalletStore s;
    auto r = add_hardware_wallet(s, "hw", kWatchAddr, c.plugin, " /dev/hidraw1 ", c.path);
    if (c.want_path == nullptr) {
      ASSERT_FALSE(r.ok()) << c.plugin;
      EXPECT_EQ(r.error().text(), c.error);
      // A refused plugin leaves no half-made record behind.
      EXPECT_TRUE(s.wallets.empty());
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.plugin;
    EXPECT_EQ(r->derivation_path, c.want_path);
    EXPECT_EQ(r->key_type, c.plugin);
    EXPECT_EQ(r->hw_plugin, c.plugin);
    EXPECT_EQ(r->hw_device_id, "/dev/hidraw1");
  }
  WalletStore s;
  // A known plugin does not excuse a bad address.
  EXPECT_EQ(add_hardware_wallet(s, "hw", "short", "ledger", "", "").error().kind(), Kind::InvalidAddress);
}

TEST(NextSolanaAccount, LowestGap) {
  struct Case {
    std::vector<WalletRecord> records;
    std::uint32_t next;
  };
  WalletRecord phrase_empty_path = record("p", "mnemonic", "");
  // The blob cannot be opened and need not be: its presence alone makes the empty path count as
  // account 0, so the next one is 1.
  phrase_empty_path.mnemonic = tarn_core::vault::EncryptedBlob{"a", "b", "c"};
  // The lowest free account number wins. Paths 0, 1 and 2 give 3, with the ledger's shorter path
  // counted too; 0 and 2 give the gap at 1; a lone 1 gives 0.
  Case cases[] = {
      {{}, 0},
      {{record("a", "mnemonic", "m/44'/501'/0'/0'"), record("b", "mnemonic", "m/44'/501'/1'/0'"),
        record("c", "ledger", "m/44'/501'/2'")},
       3},
      {{record("a", "mnemonic", "m/44'/501'/0'/0'"), record("b", "mnemonic", "m/44'/501'/2'/0'")}, 1},
      {{phrase_empty_path}, 1},
      // An empty path without a phrase uses nothing.
      {{record("w", "watch", "")}, 0},
      {{record("a", "trezor", "m/44'/501'/1'/0'")}, 0},
  };
  for (const auto& c : cases) {
    WalletStore s;
    s.wallets = c.records;
    EXPECT_EQ(next_solana_account(s), c.next);
  }
}

TEST(AddSecretWallet, Errors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[1, 2, 3]", "secret key must be 32 or 64 bytes (JSON array or base58)"},
      {"[300]", "JSON secret key must be a byte array"},
      {"[1, 2", "JSON secret key must be a byte array"},
      {"[-1]", "JSON secret key must be a byte array"},
      {"[1.0]", "JSON secret key must be a byte array"},
      {"", "secret key must be 32 or 64 bytes (JSON array or base58)"},
      {"   ", "secret key must be 32 or 64 bytes (JSON array or base58)"},
      {"abc0def", "invalid base58 secret key"},
      {"abcIdef", "invalid base58 secret key"},
      {"2g", "secret key must be 32 or 64 bytes (JSON array or base58)"},
  };
  for (const auto& c : cases) {
    WalletStore s;
    auto r = add_secret_wallet(s, "k", c.text, kPassword);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
    EXPECT_TRUE(s.wallets.empty());
  }
}

TEST(AddSecretWallet, SixtyFourBytesAreStoredAsGivenAndExportedRepaired) {
  // A seed of 1..32 followed by a public half that belongs to no one.
  std::vector<std::uint8_t> raw(64);
  // Bytes 1 to 32 are the seed; 33 to 64 stand where its public key should be.
  for (int i = 0; i < 64; ++i) raw[i] = static_cast<std::uint8_t>(i + 1);
  // Built from the seed alone, so its public half is the right one; it is the reference for the
  // address and for the export.
  auto seed_kp = tarn_core::keypair::Keypair::from_seed32(std::span(raw).first(32));
  ASSERT_TRUE(seed_kp.ok());

  // Gives "[1,2,...,64]", the form in which a key is pasted as a JSON array.
  std::string arr = "[";
  for (int i = 0; i < 64; ++i) arr += std::to_string(raw[i]) + (i < 63 ? "," : "]");
  WalletStore s;
  auto r = add_secret_wallet(s, " Imported ", "  " + arr + "  ", kPassword);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The address comes from the seed, not from the public half that was handed in.
  EXPECT_EQ(r->address, seed_kp->address());
  EXPECT_EQ(r->key_type, "private_key");
  EXPECT_EQ(r->derivation_path, "");
  EXPECT_FALSE(r->mnemonic.has_value());

  // Opens the sealed blob directly, since the export below would hide that the wrong public half
  // was kept.
  auto stored = tarn_core::vault::decrypt(*r->secret, kPassword);
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), stored->data()));

  auto exported = export_secret_base58(*r, kPassword);
  ASSERT_TRUE(exported.ok());
  // The export carries the public half computed from the seed, so it differs from the stored bytes
  // in its last 32.
  EXPECT_EQ(std::string(exported->view()), tarn_core::codec::base58_encode(seed_kp->secret()));
  EXPECT_EQ(export_mnemonic(*r, kPassword).error().text(), "this wallet has no seed phrase on disk");
}

TEST(PhraseWallets, AddDeriveUnlockExport) {
  WalletStore s;
  EXPECT_EQ(add_mnemonic_wallet(s, "x", "abandon abandon", kPassword).error().kind(), Kind::InvalidMnemonic);
  EXPECT_EQ(add_derived_account(s, "x", kPassword).error().text(), "No recovery phrase on this vault");
  // Seven characters. The store has no phrase either, so this shows that the password's length is
  // checked first.
  EXPECT_EQ(add_derived_account(s, "x", "1234567").error().text(), "Password must be at least 8 characters");

  // Spaces around the phrase: same keys, and the phrase is kept as given.
  std::string spaced = std::string("  ") + kPhrase + " \n";
  // The path is blanks and the passphrase is empty; blanks select the default path, as an empty
  // text does.
  auto first = add_mnemonic_wallet_at_path(s, "Main", spaced, kPassword, "   ", "");
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto want = tarn_core::keypair::Keypair::from_mnemonic_default(kPhrase);
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(first->address, want->address());
  EXPECT_EQ(first->derivation_path, "m/44'/501'/0'/0'");
  EXPECT_EQ(std::string(export_mnemonic(*first, kPassword)->view()), spaced);

  // The watch wallet takes the active mark and sits between the two phrase wallets, so deriving
  // has to find the phrase without help from the active id.
  ASSERT_TRUE(add_watch_wallet(s, "w", kWatchAddr).ok());
  EXPECT_EQ(add_derived_account(s, "d", "wrong password").error().kind(), Kind::WrongPassword);
  // Main occupies account 0, and the watch wallet with its empty path occupies none, so the new
  // wallet gets account 1.
  auto derived = add_derived_account(s, " Second ", kPassword);
  ASSERT_TRUE(derived.ok()) << derived.error().text();
  EXPECT_EQ(derived->derivation_path, "m/44'/501'/1'/0'");
  EXPECT_EQ(derived->name, "Second");
  EXPECT_EQ(s.active_id, derived->id);
  // Derived on its own from the plain phrase, which also shows that the extra spaces stored with
  // it do not change later accounts.
  auto want1 = tarn_core::keypair::Keypair::from_mnemonic(kPhrase, "", "m/44'/501'/1'/0'");
  EXPECT_EQ(derived->address, want1->address());

  auto unlocked = unlock_store(s, kPassword);
  ASSERT_TRUE(unlocked.ok());
  ASSERT_EQ(unlocked->size(), 2u);  // the watch-only record is passed over
  EXPECT_EQ((*unlocked)[0].record.id, first->id);
  EXPECT_EQ((*unlocked)[1].keypair.address(), derived->address);
  EXPECT_EQ(software_wallet_count(s), 2u);

  // An address edited in the file no longer matches its blob.
  WalletStore edited = s;
  // Index 2 is "Second", after "Main" and the watch wallet.
  edited.wallets[2].address = kWatchAddr;
  // The blob still opens, so only comparing the derived address with the stored one reveals the
  // edit. One such record refuses the whole unlock.
  EXPECT_EQ(unlock_store(edited, kPassword).error().text(),
            "The wallet \"Second\" is damaged: its key does not give its address. Restore wallets.json from a "
            "backup.");
}

TEST(UnlockStore, EmptyAndKeylessStores) {
  // A store with no records is an error, unlike one whose records merely hold no key, which
  // unlocks to an empty list.
  EXPECT_EQ(unlock_store(WalletStore{}, kPassword).error().text(), "no wallets on disk");
  WalletStore s;
  s.wallets.push_back(record("w", "watch", ""));
  WalletRecord empty_secret = record("e", "private_key", "");
  // A blob with an empty ciphertext counts as no key at all.
  empty_secret.secret = tarn_core::vault::EncryptedBlob{"a", "b", ""};
  s.wallets.push_back(empty_secret);
  // Even an empty password passes, because there is nothing to try it on.
  auto r = unlock_store(s, "");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(software_wallet_count(s), 0u);
}

// Software wallets between keyless ones, each sealed on its own: seed i is
// 32 bytes of value i + 1.
WalletStore mixed_store(int software, const char* password = kPassword) {
  WalletStore s;
  for (int i = 0; i < software; ++i) {
    // A keyless record goes before each software wallet, so software wallet i sits at index 2 * i
    // + 1: the first at 1, the fourth at 7. The tests below use that formula throughout.
    s.wallets.push_back(record("k" + std::to_string(i), i % 2 ? "ledger" : "watch", ""));
    std::string seed = "[";
    // Writes the seed as a JSON array of 32 equal numbers, such as "[1,1,...,1]" for the first
    // wallet.
    for (int b = 0; b < 32; ++b) seed += (b ? "," : "") + std::to_string(i + 1);
    seed += "]";
    auto added = add_secret_wallet(s, "s" + std::to_string(i), seed, password);
    // Not an ASSERT: that form returns without a value and so does not compile in a function that
    // returns a store.
    EXPECT_TRUE(added.ok());
  }
  return s;
}

TEST(UnlockStore, ManyWalletsComeBackInStoreOrderWithTheirOwnKeys) {
  ASSERT_GE(unlock_thread_count(30), 1u);
  EXPECT_LE(unlock_thread_count(30), std::max(1u, std::thread::hardware_concurrency()));
  // Each thread needs the full Argon2 memory at once, so their number times that amount has to
  // stay within the budget.
  EXPECT_LE(unlock_thread_count(30) * tarn_core::vault::kArgon2MemKiB, kUnlockMemoryBudgetKiB);
  EXPECT_EQ(unlock_thread_count(1), 1u);

  // Nine software wallets make 18 records, below the limit of 30, and more than the eight
  // derivations the budget allows at once.
  WalletStore s = mixed_store(9);
  auto unlocked = unlock_store(s, kPassword);
  ASSERT_TRUE(unlocked.ok()) << unlocked.error().text();
  ASSERT_EQ(unlocked->size(), 9u);
  for (int i = 0; i < 9; ++i) {
    // Skips the keyless neighbours; a result put in the slot of whichever worker finished first
    // would fail here.
    const WalletRecord& want = s.wallets[2 * i + 1];
    EXPECT_EQ((*unlocked)[i].record, want);
    EXPECT_EQ((*unlocked)[i].keypair.address(), want.address);
    std::vector<std::uint8_t> seed(32, static_cast<std::uint8_t>(i + 1));
    // Derives the expected address from the seed again, so the check does not rest only on what
    // the store recorded.
    EXPECT_EQ((*unlocked)[i].keypair.address(), tarn_core::keypair::Keypair::from_seed32(seed)->address());
  }
}

// Assembles the expected message; the reason is passed without its full stop, which is added here.
std::string damaged(const char* name, const char* how) {
  return std::string("The wallet \"") + name + "\" is damaged: " + how + ". Restore wallets.json from a backup.";
}

TEST(UnlockStore, TheFirstFailureInStoreOrderIsReported) {
  // Whichever worker finishes first, the answer is the one a wallet-by-wallet
  // unlock gives. A key that the password opens the others of, but not it,
  // is damaged, not a wrong password.
  const std::string opens_another = "the password opens another wallet of this vault but not its key";
  struct Case {
    // Numbers of the software wallets whose sealed key is replaced by one made under another
    // password.
    std::vector<int> other_password;
    int edited_address;  // -1: none
    std::string error;
  } cases[] = {
      {{7}, -1, damaged("s7", opens_another.c_str())},
      {{0}, 5, damaged("s0", opens_another.c_str())},
      {{0, 1}, -1, "wrong password"},  // the first two refuse it: nothing says it is right
      {{6}, 2, damaged("s2", "its key does not give its address")},
      {{1, 2, 3, 4, 5, 6, 7}, 0, damaged("s0", "its key does not give its address")},
  };
  WalletStore base = mixed_store(8);
  // The same names and seeds under another password, so blobs can be exchanged index by index and
  // differ only in what opens them.
  WalletStore other = mixed_store(8, "another password");
  for (const auto& c : cases) {
    // Each case edits its own copy. Sealing a key is slow by design, so the two vaults are built
    // once.
    WalletStore s = base;
    for (int i : c.other_password) s.wallets[2 * i + 1].secret = other.wallets[2 * i + 1].secret;
    if (c.edited_address >= 0) s.wallets[2 * c.edited_address + 1].address = kWatchAddr;
    auto r = unlock_store(s, kPassword);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error) << c.edited_address;
  }
  // Nothing opens, so no record can be called damaged. The password is also short, and unlocking
  // does not complain about its length.
  EXPECT_EQ(unlock_store(base, "wrong").error().kind(), Kind::WrongPassword);
  // This vault has no phrase either, yet the password is the error reported: it is tried on the
  // keys before the phrase is missed.
  EXPECT_EQ(add_derived_account(base, "d", "wrong password").error().kind(), Kind::WrongPassword);
}

TEST(UnlockStore, DerivationsAtOnceFitTheCoresTheBudgetAndHalfTheAvailableMemory) {
  constexpr std::size_t MiB = 1024;  // in KiB
  struct Case {
    std::size_t cores;
    // Without a value the memory is unknown and sets no limit; that is not the same as 0, which
    // allows a single derivation.
    std::optional<std::size_t> available_kib;
    std::size_t wallets;
    std::size_t at_once;
  } cases[] = {
      {8, 16384 * MiB, 30, 8},  // a large machine: as measured, memory changes nothing
      {16, std::nullopt, 30, 8},  // the 512 MiB budget
      {4, std::nullopt, 30, 4},
      {8, 16384 * MiB, 3, 3},
      {8, 1024 * MiB, 30, 8},   // half of 1 GiB is eight shares of 64 MiB
      {8, 1023 * MiB, 30, 7},
      {8, 300 * MiB, 30, 2},
      {8, 127 * MiB, 30, 1},    // less than one share: still one, tried alone if it fails
      {8, 0, 30, 1},
      {1, 16384 * MiB, 30, 1},
      {8, 16384 * MiB, 0, 1},
  };
  // The result is the smallest of the cores, the wallets, the budget's 512 / 64 = 8 and half the
  // available memory over 64 MiB, but at least 1. For 1023 MiB half is 511.5, which holds 7 whole
  // shares; for 300 MiB it is 150, which holds 2. No wallets still gives 1.
  for (const auto& c : cases) {
    EXPECT_EQ(derivations_at_once(UnlockRoom{c.cores, c.available_kib}, c.wallets), c.at_once)
        << c.cores << " cores, " << c.available_kib.value_or(0) << " KiB, " << c.wallets << " wallets";
  }
}

TEST(UnlockStore, MemAvailableIsReadFromMeminfo) {
  struct Case {
    const char* text;
    // Empty when the line is missing or cannot be trusted as a figure: a letter among the digits,
    // a unit other than kB, no number, or one too large to hold. A plain 0 is a valid reading, and
    // the last line needs no newline.
    std::optional<std::size_t> kib;
  } cases[] = {
      {"MemTotal:       16314672 kB\nMemFree:         1187416 kB\nMemAvailable:    9893824 kB\nBuffers: 1 kB\n",
       9893824},
      {"MemAvailable: 0 kB", 0},
      {"MemTotal:       16314672 kB\nMemFree:         1187416 kB\n", std::nullopt},  // kernels before 3.14
      {"MemAvailable:    98x3824 kB\n", std::nullopt},
      {"MemAvailable:    9893824 MB\n", std::nullopt},
      {"MemAvailable:\n", std::nullopt},
      {"MemAvailable: 99999999999999999999999 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mem_available_kib(c.text), c.kib) << c.text;
  // This machine's own file reads.
  EXPECT_TRUE(unlock_room().available_kib.has_value());
}

// Stands in for a machine whose memory runs out: the first `failures`
// derivations fail as an allocation of their 64 MiB would, and every second
// try of a record must run with no other derivation beside it.
struct ShortOfMemory {
  explicit ShortOfMemory(std::size_t fails) : failures(fails) {}

  // Counts derivations in the order they start, whichever record they belong to.
  std::size_t failures;
  std::mutex mutex;
  std::size_t started = 0;
  // Derivations under way at this moment, raised and lowered under the mutex.
  std::size_t running = 0;
  // How often each record id was tried, which the test limits to two.
  std::map<std::string, int> tries;
  // Ids whose second try began while another derivation was running; the test wants none.
  std::vector<std::string> crowded_retries;

  // Takes the lock twice, briefly, and derives between the two. Holding it throughout would run
  // the derivations one by one, and a crowded retry could then never be seen.
  tarn_core::Result<tarn_core::keypair::Keypair> open(const WalletRecord& r, std::string_view password) {
    bool fail = false;
    {
      std::lock_guard lock(mutex);
      // Looks at the running count before adding itself, so a retry with no company sees 0.
      if (++tries[r.id] > 1 && running > 0) crowded_retries.push_back(r.id);
      // The count rises on each call, failing or not: with failures at 2, the calls numbered 0 and
      // 1 fail and the third goes through.
      fail = started++ < failures;
      ++running;
    }
    // A simulated failure skips the real derivation and returns the vault's own out-of-memory
    // error, so the unlock sees the same kind of result as from a real shortage.
    auto kp = fail ? tarn_core::Result<tarn_core::keypair::Keypair>(tarn_core::vault::out_of_memory())
                   : open_wallet(r, password);
    std::lock_guard lock(mutex);
    --running;
    return kp;
  }
};

TEST(UnlockStore, ADerivationThatFoundNoMemoryIsTriedAgainAloneBeforeTheUnlockIsRefused) {
  struct Case {
    // With four wallets and four workers, 4 failures stop each worker once and the lone retries
    // then succeed. A fifth hits the first retry, and its error becomes the answer. In the last
    // row the two retries succeed, and the fourth wallet's foreign key is still reported as
    // damage, not as a lack of memory.
    std::size_t failures;
    int other_password;  // -1: none
    const char* error;   // nullptr: unlocked
  } cases[] = {
      {0, -1, nullptr},
      {1, -1, nullptr},
      {4, -1, nullptr},  // every worker stopped: the rest is opened one by one
      {5, -1, "argon2: Cannot allocate memory"},  // the first record fails alone too
      {2, 3,
       "The wallet \"s3\" is damaged: the password opens another wallet of this vault but not its key. Restore "
       "wallets.json from a backup."},
  };
  const WalletStore base = mixed_store(4);
  const WalletStore other = mixed_store(4, "another password");
  for (const auto& c : cases) {
    WalletStore s = base;
    if (c.other_password >= 0) s.wallets[2 * c.other_password + 1].secret = other.wallets[2 * c.other_password + 1].secret;
    ShortOfMemory machine{c.failures};
    // Four cores and unknown memory are fixed here, so four derivations run at once whatever
    // machine the test is on.
    auto r = unlock_store_in(s, kPassword, UnlockRoom{4, std::nullopt},
                             [&](const WalletRecord& w, std::string_view p) { return machine.open(w, p); });
    SCOPED_TRACE(c.failures);
    // The streamed part is evaluated only when the check fails, so the front of an empty list is
    // not read.
    EXPECT_TRUE(machine.crowded_retries.empty()) << machine.crowded_retries.front();
    for (const auto& [id, n] : machine.tries) EXPECT_LE(n, 2) << id;
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text();
    ASSERT_EQ(r->size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((*r)[i].keypair.address(), s.wallets[2 * i + 1].address);
    // Each simulated failure costs exactly one further try: 4 wallets with 1 failure make 5
    // starts, with 4 failures 8.
    EXPECT_EQ(machine.started, 4 + c.failures);
  }
}

constexpr const char* kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// Two phrase wallets, a secret-key wallet and a phrase wallet made with a
// BIP-39 passphrase, all of one vault, and the blob edits a damaged or
// hand-edited wallets file brings.
class ExportKeys : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because each sealed wallet costs a slow derivation. The order
  // A, B, C, D gives the indices 0 to 3 used below. Tests must edit copies, since the store is
  // shared between them.
  static void SetUpTestSuite() {
    store = new WalletStore;
    ASSERT_TRUE(add_mnemonic_wallet(*store, "A", kPhrase, kPassword).ok());
    ASSERT_TRUE(add_mnemonic_wallet(*store, "B", kOtherPhrase, kPassword).ok());
    std::string seed = "[";
    // Seed bytes 3 to 34, giving a key unrelated to either phrase.
    for (int b = 0; b < 32; ++b) seed += (b ? "," : "") + std::to_string(b + 3);
    ASSERT_TRUE(add_secret_wallet(*store, "C", seed + "]", kPassword).ok());
    // The same words and default path as A, but the passphrase leads to another key and address.
    ASSERT_TRUE(add_mnemonic_wallet_at_path(*store, "D", kPhrase, kPassword, "", "a passphrase").ok());
  }
  static void TearDownTestSuite() { delete store; }
  static inline WalletStore* store = nullptr;

  // One bit of the sealed bytes flipped, the base64 still well formed.
  static void flip_bit(tarn_core::vault::EncryptedBlob& blob) {
    // The flip has to happen on the decoded bytes: changing a base64 character could make the text
    // malformed and would then test a different error. The blob must hold more than 20 bytes.
    auto bytes = tarn_core::codec::base64_decode(blob.ciphertext);
    ASSERT_TRUE(bytes);
    (*bytes)[20] ^= 0x04;
    blob.ciphertext = tarn_core::codec::base64_encode(*bytes);
  }
};

TEST_F(ExportKeys, APhraseIsShownOnlyForItsOwnRecordAndADamagedBlobIsNotAWrongPassword) {
  const WalletRecord& a = store->wallets[0];
  const WalletRecord& b = store->wallets[1];
  const WalletRecord& c = store->wallets[2];
  // The intact export, kept as the reference for the rows in which only the phrase or the path is
  // altered.
  const std::string a_secret(export_secret_base58(a, kPassword)->view());
  const std::string not_alone(kPhraseNotAlone);
  const std::string a_damaged = "The wallet \"A\" is damaged: ";
  const std::string restore = ". Restore wallets.json from a backup.";
  struct Case {
    const char* what;
    // Applied to a copy of A just before the export.
    std::function<void(WalletRecord&)> edit;
    const char* password;
    std::string error;  // empty: exported
    const char* phrase;  // the phrase shown, empty for none
    // Set when the phrase could not be read, while the note below is for one that was read but
    // does not lead to the wallet's address. No row expects both.
    std::string phrase_problem;
    std::string phrase_note;
  } cases[] = {
      {"as stored", [](WalletRecord&) {}, kPassword, "", kPhrase, "", ""},
      // Shown, with the sentence: only a phrase that cannot be read is withheld.
      {"the other account's phrase blob", [&](WalletRecord& r) { r.mnemonic = b.mnemonic; }, kPassword, "",
       kOtherPhrase, "", not_alone},
      {"a path the phrase does not give the address at",
       [&](WalletRecord& r) { r.derivation_path = "m/44'/501'/7'/0'"; }, kPassword, "", kPhrase, "", not_alone},
      {"a flipped bit in the phrase", [](WalletRecord& r) { flip_bit(*r.mnemonic); }, kPassword, "", "",
       "The recovery phrase stored with this wallet is damaged: the password opens its key but not its phrase.",
       ""},
      {"a flipped bit in the key", [](WalletRecord& r) { flip_bit(*r.secret); }, kPassword,
       a_damaged + "the password opens its recovery phrase but not its key" + restore, "", "", ""},
      {"a salt of 15 bytes", [](WalletRecord& r) { r.secret->salt = "AAAAAAAAAAAAAAAAAAAA"; }, kPassword,
       a_damaged + "its key cannot be read (corrupt vault blob)" + restore, "", "", ""},
      {"a key that is not base64", [](WalletRecord& r) { r.secret->ciphertext += "!"; }, kPassword,
       a_damaged + "its key cannot be read (invalid base64)" + restore, "", "", ""},
      {"a wrong password", [](WalletRecord&) {}, "another password", "wrong password", "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    WalletRecord r = a;
    k.edit(r);
    auto keys = export_keys(r, k.password);
    if (!k.error.empty()) {
      ASSERT_FALSE(keys.ok());
      EXPECT_EQ(keys.error().text(), k.error);
      continue;
    }
    ASSERT_TRUE(keys.ok()) << keys.error().text();
    // The key is exported unchanged however bad the phrase beside it is, so a damaged phrase does
    // not lock the owner out of the key.
    EXPECT_EQ(std::string(keys->secret.view()), a_secret);
    EXPECT_EQ(std::string(keys->phrase.view()), k.phrase);
    EXPECT_EQ(keys->phrase_problem, k.phrase_problem);
    EXPECT_EQ(keys->phrase_note, k.phrase_note);
  }
  auto other = export_keys(b, kPassword);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(std::string(other->phrase.view()), kOtherPhrase);
  EXPECT_EQ(other->phrase_note, "");
  // No passphrase is stored: such a wallet's words are shown, and said to need it.
  auto with_passphrase = export_keys(store->wallets[3], kPassword);
  ASSERT_TRUE(with_passphrase.ok());
  EXPECT_EQ(std::string(with_passphrase->phrase.view()), kPhrase);
  EXPECT_EQ(with_passphrase->phrase_problem, "");
  // The same sentence as for a misplaced phrase: in both cases the words alone do not give the
  // stored address.
  EXPECT_EQ(with_passphrase->phrase_note, not_alone);
  // The key was sealed after the passphrase had been applied, so it exports in full although the
  // passphrase itself is not stored.
  EXPECT_EQ(std::string(with_passphrase->secret.view()),
            tarn_core::codec::base58_encode(
                tarn_core::keypair::Keypair::from_mnemonic(kPhrase, "a passphrase", "m/44'/501'/0'/0'")->secret()));
  // Without a phrase beside it, a damaged key cannot be told from a wrong password.
  WalletRecord damaged = c;
  // C was added from a secret key and has no phrase that could vouch for the password.
  flip_bit(*damaged.secret);
  EXPECT_EQ(export_keys(damaged, kPassword).error().kind(), Kind::WrongPassword);
  auto plain = export_keys(c, kPassword);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->phrase.empty());
  EXPECT_EQ(plain->phrase_problem, "");
  EXPECT_EQ(export_keys(record("w", "watch", ""), kPassword).error().text(), "watch-only accounts have no secret");
}

// A vault of one software wallet has no other key to tell a flipped bit from
// a wrong password: the record's own phrase does, when it has one.
TEST_F(ExportKeys, ALoneKeyThatFailsIsDamagedWhenItsOwnPhraseOpens) {
  struct Case {
    const char* what;
    // Index into the shared store: 0 is the phrase wallet A, 2 the secret-key wallet C.
    int wallet;
    bool flip;
    const char* password;
    std::string error;
  } cases[] = {
      {"a phrase wallet's flipped key", 0, true, kPassword,
       damaged("A", "the password opens its recovery phrase but not its key")},
      {"a phrase wallet, wrong password", 0, false, "another password", "wrong password"},
      {"a key wallet's flipped key", 2, true, kPassword, "wrong password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With one record there is no second key for the password to open, which was the evidence used
    // in the larger vaults above.
    WalletStore lone;
    lone.wallets.push_back(store->wallets[c.wallet]);
    // Changes the copy inside the new store, not the shared record.
    if (c.flip) flip_bit(*lone.wallets[0].secret);
    auto r = unlock_store(lone, c.password);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

// The next account comes from the vault's first phrase with the empty
// passphrase, whatever passphrase that wallet was made with; a phrase moved
// from another record, or damaged, makes no account.
TEST_F(ExportKeys, AnAccountIsDerivedOnlyFromTheFirstRecordsOwnPhrase) {
  // A different message from that for damage: the phrase opens and reads well but belongs to
  // another address.
  auto not_its_own = [](const char* name) {
    return std::string("The recovery phrase stored with the wallet \"") + name +
           "\" does not give its address, so no account is derived from it.";
  };
  struct Case {
    const char* what;
    // Takes the whole store, not one record, because some rows reorder or exchange wallets.
    std::function<void(WalletStore&)> edit;
    std::string error;  // empty: derived from kPhrase
  } cases[] = {
      {"as stored", [](WalletStore&) {}, ""},
      {"the phrase blobs of A and B swapped",
       [](WalletStore& s) { std::swap(s.wallets[0].mnemonic, s.wallets[1].mnemonic); }, not_its_own("A")},
      {"a flipped bit in A's phrase", [](WalletStore& s) { flip_bit(*s.wallets[0].mnemonic); },
       damaged("A", "the password opens its key but not its recovery phrase")},
      {"A's phrase not base64", [](WalletStore& s) { s.wallets[0].mnemonic->nonce += "!"; },
       damaged("A", "its recovery phrase cannot be read (invalid base64)")},
      // Its phrase is A's too, without the passphrase.
      {"the passphrase wallet first",
       [](WalletStore& s) { std::rotate(s.wallets.begin(), s.wallets.begin() + 3, s.wallets.end()); }, ""},
      {"the passphrase wallet the only phrase wallet",
       [](WalletStore& s) { s.wallets = {s.wallets[3], s.wallets[2]}; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WalletStore s = *store;
    c.edit(s);
    const WalletStore before = s;
    auto r = add_derived_account(s, "E", kPassword);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
      // A refused derivation must leave the records and the active id untouched.
      EXPECT_EQ(s, before);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The phrase wallets all sit at account 0, so the next account is 1 in each successful row,
    // also when D comes first or is the only one left.
    EXPECT_EQ(r->derivation_path, "m/44'/501'/1'/0'");
    // The expected address uses the empty passphrase even when D supplies the words, so the new
    // account belongs to A's family of keys and not to D's.
    EXPECT_EQ(r->address, tarn_core::keypair::Keypair::from_mnemonic(kPhrase, "", r->derivation_path)->address());
  }
}

TEST(ExportSecret, KindsWithoutASecret) {
  struct Case {
    const char* key_type;
    // A blob on the watch and trezor rows does not change the answer: the kind of wallet is judged
    // before its blob is considered.
    bool with_blob;
    const char* error;
  } cases[] = {
      {"watch", true, "watch-only accounts have no secret"},
      {"trezor", true, "hardware wallets keep the secret on the device"},
      {"ledger", false, "hardware wallets keep the secret on the device"},
      {"lattice", false, "hardware wallets keep the secret on the device"},
      {"something", false, "this wallet has no secret on disk"},
      {"private_key", false, "this wallet has no secret on disk"},
  };
  for (const auto& c : cases) {
    // An unknown key type falls through to the general message, the same one a private_key record
    // without a blob gets.
    WalletRecord r = record("x", c.key_type, "");
    if (c.with_blob) r.secret = tarn_core::vault::EncryptedBlob{"a", "b", "c"};
    EXPECT_EQ(export_secret_base58(r, kPassword).error().text(), c.error) << c.key_type;
  }
}

TEST(ChooseRenameRemove, Table) {
  WalletStore s;
  s.wallets = {record("a", "watch", ""), record("b", "ledger", "m/44'/501'/0'"), record("c", "watch", "")};
  WalletRecord soft = record("s", "private_key", "");
  // A dummy blob that could not be opened; it only makes the record one that holds a key, and no
  // step here decrypts it.
  soft.secret = tarn_core::vault::EncryptedBlob{"a", "b", "c"};
  s.wallets.push_back(soft);
  s.active_id = "b";

  // An unknown id is refused and the active mark stays where it was.
  EXPECT_FALSE(set_active_wallet(s, "zz"));
  EXPECT_EQ(s.active_id, "b");
  // Renaming refuses a blank name, although adding a wallet accepts an empty one.
  EXPECT_FALSE(rename_wallet(s, "a", "   "));
  EXPECT_FALSE(rename_wallet(s, "zz", "name"));
  EXPECT_TRUE(rename_wallet(s, "a", "  New name "));
  EXPECT_EQ(s.wallets[0].name, "New name");

  EXPECT_EQ(remove_wallet(s, "zz").error().text(), "Wallet not found");
  // A record that holds a sealed key is not removed by this call, so a key cannot be lost through
  // it.
  EXPECT_EQ(remove_wallet(s, "s").error().text(), "Remove seed wallets from the vault, not here");
  auto gone = remove_wallet(s, "c");  // not active: the mark stays
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(s.active_id, "b");
  // The records left are a, b and s, so the mark moves from b to a.
  gone = remove_wallet(s, "b");  // active: passes to the first record
  ASSERT_TRUE(gone.ok());
  // The removed record is handed back to the caller.
  EXPECT_EQ(gone->id, "b");
  EXPECT_EQ(s.active_id, "a");

  WalletStore one;
  one.wallets = {record("only", "watch", "")};
  one.active_id = "only";
  ASSERT_TRUE(remove_wallet(one, "only").ok());
  // With no record left to take the mark, it becomes empty and does not keep the id of a wallet
  // that is gone.
  EXPECT_EQ(one.active_id, "");
  EXPECT_TRUE(set_active_wallet(s, "s"));
  EXPECT_EQ(s.active_id, "s");
}

}  // namespace
