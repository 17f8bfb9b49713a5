// The context's operations that need no display: endpoints, the active row,
// persist against the command line, lock's effect on the state.
#include "ui/session/ctx.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/keys/keypair.hpp"
#include "core/store/wallet_ops.hpp"
#include "tests/support/support.hpp"
#include "ui/session/endpoints.hpp"
#include "ui/session/wallet_merge.hpp"

namespace {

namespace fs = std::filesystem;
namespace store = tarn_core::store;
using tarn_vault::ctx::AppState;
using tarn_vault::ctx::Ctx;
using tarn_vault::ctx::EndpointSet;
using tarn_vault::ctx::Session;
using tarn_vault::ctx::Unlocked;

// Checks how the window's state is loaded, merged and saved while other programs change the same
// files, and when an unlocked row can be reached. The merge tests feed tables of three versions
// (the window's, the file's and the one first loaded) straight to the merge functions. The persist
// tests go through real files: load the state, change the file or the state, persist, then read
// the results back. They build a Home before touching a store path, because those paths follow the
// environment. Each test keeps its own pointer to the AppState it hands to a Ctx, so it can see
// what a call changed.
constexpr const char* kWatchA = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kWatchB = "HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk";
constexpr const char* kWatchC = "Hh8QwFUA6MtVu1qAoq12ucvFHNwCcVTV7hpWjeY1Hztb";

// A home of its own, so the store's files land in a temporary folder.
struct Home {
  // Must stay the first member: both variables below are built from its path, and members are
  // initialised in declaration order. Destruction runs in reverse, so the folder outlives both of
  // them.
  tarn_test::TempDir tmp;
  tarn_test::ScopedEnv home{"HOME", tmp.path().string()};
  // Set as well as HOME, since by the XDG convention an inherited value would take precedence over
  // the folder under HOME.
  tarn_test::ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
};

Ctx context(std::shared_ptr<AppState> state) { return Ctx(nullptr, nullptr, nullptr, std::move(state)); }

// Runs the real command line in the current home.
nlohmann::json cli(const std::string& flag, const nlohmann::json& request) {
  auto r = tarn_test::run_process({(tarn_test::binary_dir() / "ui/tarn-vault").string(), flag}, request.dump());
  // EXPECT rather than ASSERT, because ASSERT can only return from a void function. After a failed
  // run the parse below still happens, and throws if the output is not JSON.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return nlohmann::json::parse(r.out);
}

// Keeps the order of the store, so comparing the result checks the order of the wallets as well as
// which ones are there.
std::vector<std::string> names(const store::WalletStore& s) {
  std::vector<std::string> out;
  for (const auto& w : s.wallets) out.push_back(w.name);
  return out;
}

// Every record gets the same address, so the merge cases that keep "a", "b" and "c" apart depend
// on the id, not on the address.
store::WalletRecord record(const std::string& id, const std::string& name) {
  store::WalletRecord r;
  r.id = id;
  r.name = name;
  r.address = kWatchA;
  r.key_type = "watch";
  return r;
}

store::WalletStore store_of(std::vector<store::WalletRecord> records, std::string active = {}) {
  store::WalletStore s;
  s.wallets = std::move(records);
  s.active_id = std::move(active);
  return s;
}

TEST(Endpoints, PrimaryFallbacksAndGenesis) {
  store::Settings mainnet;
  mainnet.rpc_fallbacks = {"https://b.example"};
  store::Settings custom;
  custom.cluster = "Custom";
  custom.custom_rpc = "http://127.0.0.1:8899";
  // The settings are held by reference, so the objects above must outlive the table. An empty
  // optional stands for a variable that is not set, which the second case compares with one that
  // holds only blanks.
  struct Case {
    const char* name;
    const store::Settings& settings;
    std::optional<std::string_view> url, fallbacks;
    const char* key;
  } cases[] = {
      {"settings only", mainnet, {}, {},
       "https://api.mainnet-beta.solana.com|https://b.example|5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d"},
      {"blank variables count as unset", mainnet, "   ", " \t",
       "https://api.mainnet-beta.solana.com|https://b.example|5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d"},
      {"variables first, trimmed and parsed", mainnet, "  https://a.example  ", "https://c.example, https://d.example",
       "https://a.example|https://c.example,https://d.example|5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d"},
      {"custom cluster: no genesis", custom, {}, {}, "http://127.0.0.1:8899||"},
  };
  for (const auto& c : cases) {
    EndpointSet set = tarn_vault::ctx::endpoint_set(c.settings, c.url, c.fallbacks);
    EXPECT_EQ(set.key(), c.key) << c.name;
  }
  store::Settings devnet;
  devnet.cluster = "Devnet";
  EXPECT_EQ(tarn_vault::ctx::endpoint_set(devnet, {}, {}).genesis, "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG");
  store::Settings testnet;
  testnet.cluster = "Testnet";
  EXPECT_EQ(tarn_vault::ctx::endpoint_set(testnet, {}, {}).genesis, "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY");
  // A custom cluster has an empty genesis in the set, hence the key ending in "||". The client
  // made from it must report no genesis at all, not an empty string.
  EXPECT_EQ(tarn_vault::ctx::cached_rpc(tarn_vault::ctx::endpoint_set(custom, {}, {})).genesis(), std::nullopt);
}

TEST(WalletMerge, KeepsWhatOthersWroteAndWhatTheWindowChanged) {
  const auto a = record("a", "A"), b = record("b", "B"), c = record("c", "C");
  // Takes the record by value, so the shared "a" keeps its name and can still serve as the base of
  // the same case.
  auto renamed = [](store::WalletRecord r, const char* name) {
    r.name = name;
    return r;
  };
  struct Case {
    const char* name;
    store::WalletStore mine, disk;
    // The version both sides started from. It tells an addition from a removal: a wallet in the
    // file but not in mine was added elsewhere if the base lacks it, and removed here if the base
    // has it. Without a base nothing counts as removed, so {B} and {A, B} give B, A.
    std::optional<store::WalletStore> base;
    std::vector<std::string> names;
    std::string active;
  } cases[] = {
      {"added elsewhere is kept after mine", store_of({a}, "a"), store_of({a, b}, "b"), store_of({a}, "a"),
       {"A", "B"}, "a"},
      {"added on both sides", store_of({a, c}, "c"), store_of({a, b}, "b"), store_of({a}, "a"), {"A", "C", "B"}, "c"},
      {"renamed elsewhere, untouched here", store_of({a}, "a"), store_of({renamed(a, "A2")}, "a"), store_of({a}, "a"),
       {"A2"}, "a"},
      {"renamed here wins", store_of({renamed(a, "Mine")}, "a"), store_of({renamed(a, "Theirs")}, "a"),
       store_of({a}, "a"), {"Mine"}, "a"},
      {"removed elsewhere, untouched here", store_of({a, b}, "a"), store_of({a}, "a"), store_of({a, b}, "a"), {"A"},
       "a"},
      {"removed here stays removed", store_of({a}, "a"), store_of({a, b}, "a"), store_of({a, b}, "a"), {"A"}, "a"},
      {"no base: union, mine first", store_of({b}, "b"), store_of({a, b}, "a"), std::nullopt, {"B", "A"}, "b"},
      {"the window's active wallet is gone: the file's", store_of({a, b}, "b"), store_of({a, c}, "c"),
       store_of({a, b}, "b"), {"A", "C"}, "c"},
  };
  for (const auto& c : cases) {
    // With base {A}, mine {A, C} and file {A, B}, the result is A, C, B: the window's order first,
    // then what only the file has. A record changed on one side takes that change; changed on
    // both, the window's wins.
    auto merged = tarn_vault::ctx::merge_wallets(c.mine, c.disk, c.base);
    EXPECT_EQ(names(merged), c.names) << c.name;
    // The window's choice of active wallet holds as long as that wallet survives the merge. In the
    // last case B was removed elsewhere, so the file's choice, C, takes over.
    EXPECT_EQ(merged.active_id, c.active) << c.name;
  }
}

TEST(Ctx, ActiveRowOnlyInsideTheSession) {
  auto state = std::make_shared<AppState>();
  Ctx ctx = context(state);
  EXPECT_EQ(ctx.active_address(), std::nullopt);
  Unlocked row;
  row.address = kWatchA;
  row.keypair = tarn_core::keypair::Keypair::generate();
  // Index 1 is one past the only row. Both getters must answer with nothing instead of reading
  // beyond the list.
  state->session = Session{{row}, 1};
  EXPECT_EQ(ctx.active_address(), std::nullopt);
  EXPECT_EQ(ctx.active_wallet(), std::nullopt);
  state->session->active = 0;
  EXPECT_EQ(ctx.active_address(), kWatchA);
  auto copy = ctx.active_wallet();
  // ASSERT, because the next line dereferences both the optional row and its optional keypair.
  ASSERT_TRUE(copy && copy->keypair);
  EXPECT_EQ(copy->keypair->address(), row.keypair->address());

  // Gives lock something to clear outside the session: the address shown in the snapshot has to go
  // together with the keys.
  state->snapshot.address = kWatchA;
  ctx.lock();  // no stack in this context: only the state changes
  EXPECT_FALSE(state->session.has_value());
  EXPECT_EQ(state->snapshot.address, "");
  EXPECT_EQ(ctx.active_address(), std::nullopt);
}

// A press of Sign in a signer window opens the one wallet its request signs
// with, and holds it only while the press lasts.
TEST(Ctx, ASignerUnlockOpensOnlyTheRequestsWalletForOnePress) {
  const char* phrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  const char* password = "correct horse";
  store::WalletStore vault;
  ASSERT_TRUE(store::add_mnemonic_wallet(vault, "A", phrase, password).ok());
  // Wallet B is derived from A's phrase, yet it has to open below without A's own record being
  // readable.
  ASSERT_TRUE(store::add_derived_account(vault, "B", password).ok());
  ASSERT_TRUE(store::add_hardware_wallet(vault, "L", kWatchC, "ledger", "", "").ok());
  // A's key no longer opens: a whole-vault unlock fails on it.
  vault.wallets[0].secret->salt = "AAAAAAAAAAAAAAAAAAAA";
  ASSERT_EQ(store::unlock_store(vault, password).error().text(),
            "The wallet \"A\" is damaged: its key cannot be read (corrupt vault blob). Restore wallets.json from a "
            "backup.");
  // Copies of the records, in the order they were added: A is 0, B is 1, L is 2. They stay valid
  // whatever happens to a case's own store.
  const store::WalletRecord b = vault.wallets[1];
  const store::WalletRecord ledger = vault.wallets[2];

  // An empty record stops with an error even though the vault holds three wallets and the password
  // is right. The ledger row needs no password and carries no key, so its keyed flag is false.
  struct Case {
    std::optional<store::WalletRecord> record;
    const char* password;
    std::string outcome;  // the one row's address, or the error
    bool keyed;
  } cases[] = {
      {b, password, b.address, true},
      {b, "another password", "wrong password", false},
      {ledger, "", kWatchC, false},
      {std::nullopt, password, "No wallet in this vault", false},
  };
  for (const auto& c : cases) {
    // A new state for each case, so a session left behind by one case cannot make the next one
    // pass.
    auto state = std::make_shared<AppState>();
    state->store = vault;
    Ctx ctx = context(state);
    {
      // The returned object holds the session open. It lives in this inner block so that its
      // destruction at the closing brace is what ends the press, which the check after the block
      // relies on.
      auto unlocked = tarn_vault::ctx::unlock_for_signing(ctx, c.record, c.password);
      if (!unlocked) {
        EXPECT_EQ(unlocked.error().text(), c.outcome);
        EXPECT_FALSE(state->session.has_value());
        continue;
      }
      ASSERT_TRUE(state->session.has_value());
      // One row out of three wallets: the other two must not be opened along with it.
      ASSERT_EQ(state->session->unlocked.size(), 1u) << c.outcome;
      const Unlocked& row = state->session->unlocked.front();
      EXPECT_EQ(row.address, c.outcome);
      EXPECT_EQ(ctx.active_address(), c.outcome);
      EXPECT_EQ(row.keypair.has_value(), c.keyed);
      if (row.keypair) {
        EXPECT_EQ(row.keypair->address(), c.outcome);
      }
    }
    // Reached only by the cases that unlocked; the failing ones checked for the absent session
    // before moving on.
    EXPECT_FALSE(state->session.has_value()) << c.outcome;
  }
}

TEST(ContactMerge, KeepsWhatOthersWroteAndWhatTheWindowChanged) {
  using store::Contact;
  const Contact ann{"Ann", kWatchA, false, "manual", 0, ""};
  const Contact bob{"Bob", kWatchB, false, "manual", 0, ""};
  const Contact cy{"Cy", kWatchC, false, "manual", 0, ""};
  // Differs from the base in the count alone, so the merge has to see it as the same contact
  // changed, not as a second one.
  Contact ann_paid = ann;
  ann_paid.sent_count = 1;
  Contact ann_paid_twice = ann;
  ann_paid_twice.sent_count = 2;
  // Shares Ann's address under another name. The merge must not treat the address as a unique key,
  // or one of the two would be lost.
  const Contact ann_again{"Ann again", kWatchA, false, "manual", 0, ""};
  using Book = std::vector<Contact>;
  struct Case {
    const char* name;
    Book mine, disk;
    std::optional<Book> base;
    Book merged;
  } cases[] = {
      {"added elsewhere is kept after mine", {ann}, {ann, bob}, Book{ann}, {ann, bob}},
      {"added on both sides", {ann, cy}, {ann, bob}, Book{ann}, {ann, cy, bob}},
      {"paid elsewhere, untouched here", {ann}, {ann_paid}, Book{ann}, {ann_paid}},
      {"paid here wins", {ann_paid_twice}, {ann_paid}, Book{ann}, {ann_paid_twice}},
      {"removed elsewhere, untouched here", {ann, bob}, {bob}, Book{ann, bob}, {bob}},
      {"the same address twice stays two contacts", {ann, ann_again}, {ann, bob}, Book{ann}, {ann, ann_again, bob}},
      {"no base: union, mine first", {cy}, {ann, cy}, std::nullopt, {cy, ann}},
  };
  for (const auto& c : cases) {
    // Compares whole contacts in order. When Ann was paid on both sides, with counts 2 here and 1
    // in the file, the result is the window's 2, not the sum.
    EXPECT_EQ(tarn_vault::ctx::merge_contacts(c.mine, c.disk, c.base), c.merged) << c.name;
  }
}

TEST(Ctx, PersistKeepsAContactAnotherProgramAddedMeanwhile) {
  Home home;
  cli("--add-watch", {{"name", "First"}, {"address", kWatchA}});
  auto state = std::make_shared<AppState>(tarn_vault::ctx::load_app_state());
  // This copy of the book as loaded is the base for the merge in persist. Without it, a contact
  // removed on one side could not be told from one added on the other.
  ASSERT_TRUE(state->contacts_on_disk.has_value());
  const store::Contact outside{"Added outside", kWatchB, false, "manual", 0, ""};
  // Writes to the files directly and leaves the state as it was, just as another program would.
  ASSERT_TRUE(store::update_contacts([&](std::vector<store::Contact>& book) { book.push_back(outside); }).ok());
  state->contacts.contacts.push_back(store::Contact{"Mine", kWatchC, false, "manual", 0, ""});
  ASSERT_TRUE(context(state).persist().ok());
  // The window's own contact comes first and the one from outside after it, in both contact files.
  const std::vector<std::string> expected = {"Mine", "Added outside"};
  for (const auto& path : {store::contacts_path(), store::desk_contacts_path()}) {
    std::vector<std::string> shown;
    for (const auto& c : store::load_contacts(path)) shown.push_back(c.name);
    EXPECT_EQ(shown, expected) << path;
  }
  // The window's book follows the file, so its next save keeps the contact too.
  ASSERT_EQ(state->contacts.contacts.size(), 2u);
  EXPECT_EQ(state->contacts.contacts[1], outside);
}

TEST(Ctx, PersistKeepsAWalletTheCommandLineAddedMeanwhile) {
  Home home;
  cli("--add-watch", {{"name", "First"}, {"address", kWatchA}});
  auto state = std::make_shared<AppState>(tarn_vault::ctx::load_app_state());
  ASSERT_EQ(names(state->store), std::vector<std::string>{"First"});
  Ctx ctx = context(state);

  // While the window holds its copy, the command line adds a wallet.
  auto added = cli("--add-watch", {{"name", "Added outside"}, {"address", kWatchB}});
  // These two changes are made in memory only; persist has to write them while keeping the wallet
  // that appeared in the file.
  state->settings.cluster = "Devnet";
  state->store.wallets[0].name = "First, renamed here";
  ASSERT_TRUE(ctx.persist().ok());

  auto on_disk = store::load_store(store::wallets_path());
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(names(*on_disk), (std::vector<std::string>{"First, renamed here", "Added outside"}));
  // The id must be the one the command line reported, so the wallet was carried over and not
  // created anew.
  EXPECT_EQ(on_disk->wallets[1].id, added["id"]);
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Devnet");
  // The window now knows the wallet too, and a later save keeps it.
  EXPECT_EQ(names(state->store), names(*on_disk));
  // A second round checks that the first save also moved the base forward to what it wrote.
  cli("--add-watch", {{"name", "Third"}, {"address", kWatchC}});
  ASSERT_TRUE(ctx.persist().ok());
  EXPECT_EQ(names(*store::load_store(store::wallets_path())),
            (std::vector<std::string>{"First, renamed here", "Added outside", "Third"}));

  // A wallet the command line removed and the window left alone stays removed.
  nlohmann::json removed = cli("--remove-wallet", {{"id", added["id"]}});
  ASSERT_TRUE(removed["ok"].get<bool>());
  // The window's copy still lists the removed wallet. Persist drops it because the base has it and
  // the window did not change it; with a base from before the first save it would look like a new
  // wallet and be written back.
  ASSERT_TRUE(ctx.persist().ok());
  EXPECT_EQ(names(*store::load_store(store::wallets_path())), (std::vector<std::string>{"First, renamed here", "Third"}));
}

TEST(Ctx, PersistNeverWritesOverAWalletsFileItCannotRead) {
  Home home;
  // No command line has run in this home, so the folder has to be made before the broken file can
  // be put in it.
  fs::create_directories(store::user_data_dir());
  tarn_test::write_text(store::wallets_path(), "{ not json");
  auto state = std::make_shared<AppState>(tarn_vault::ctx::load_app_state());
  EXPECT_TRUE(state->store.wallets.empty());
  // Loading does not fail on the broken file. It gives an empty store with no base, and persist
  // must not take that emptiness for a vault to be saved.
  EXPECT_FALSE(state->store_on_disk.has_value());
  state->settings.cluster = "Testnet";
  state->contacts.contacts.push_back({});
  state->contacts.contacts.back().name = "Ann";
  state->contacts.contacts.back().address = kWatchA;

  auto saved = context(state).persist();
  ASSERT_FALSE(saved.ok());
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the parser's own wording free.
  EXPECT_EQ(saved.error().text().rfind("Could not save wallets.json.\njson: ", 0), 0u) << saved.error().text();
  EXPECT_EQ(tarn_test::read_text(store::wallets_path()), "{ not json");
  // The other files are still written.
  EXPECT_EQ(store::load_settings(store::settings_path()).cluster, "Testnet");
  EXPECT_EQ(store::load_contacts(store::contacts_path()).size(), 1u);
  EXPECT_EQ(store::load_contacts(store::desk_contacts_path()).size(), 1u);
}

TEST(Ctx, PersistReportsAWalletsFileItCannotReplace) {
  // Something that is not a file where wallets.json belongs fails for every
  // user, root included.
  Home home;
  // Makes wallets.json itself a folder. The entry inside keeps it from being empty, so a plain
  // remove would fail on it too.
  fs::create_directories(store::wallets_path() / "in-the-way");
  auto state = std::make_shared<AppState>(tarn_vault::ctx::load_app_state());
  state->store = store_of({record("a", "A")}, "a");
  auto saved = context(state).persist();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text().rfind("Could not save wallets.json.\nio: ", 0), 0u) << saved.error().text();
  EXPECT_TRUE(fs::is_directory(store::wallets_path()));
}

TEST(Ctx, PersistReportsAReadOnlyDataFolderAndChangesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Home home;
  cli("--add-watch", {{"name", "First"}, {"address", kWatchA}});
  auto state = std::make_shared<AppState>(tarn_vault::ctx::load_app_state());
  // Taken while the folder is still writable, as the text the failed save must leave untouched.
  const std::string before = tarn_test::read_text(store::wallets_path());
  const fs::path data = store::user_data_dir();
  // Read and search without write: the files can still be opened for reading, but no entry can be
  // created or replaced.
  ASSERT_EQ(::chmod(data.c_str(), 0500), 0);
  state->store.wallets[0].name = "Renamed";
  // Only stored for now. The checks wait until the mode is back, because a failing ASSERT returns
  // at once and would leave a folder whose contents cannot be deleted.
  auto saved = context(state).persist();
  ::chmod(data.c_str(), 0700);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text().rfind("Could not save wallets.json.\nio: ", 0), 0u) << saved.error().text();
  EXPECT_EQ(tarn_test::read_text(store::wallets_path()), before);
  // The settings must not be written either when the folder refuses changes.
  EXPECT_FALSE(fs::exists(store::settings_path()));
}

}  // namespace
