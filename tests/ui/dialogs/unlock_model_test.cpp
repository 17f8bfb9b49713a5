/*
 * Tests how a wallet store and a typed password become the rows of a session, which row is picked
 * as active, and how a failed password check is worded and tied to a form field. The stores are
 * built in memory through the core's own add functions, and the tables then run the dialog model
 * over them, comparing names, indices or message texts. Positions matter throughout: the mixed
 * store holds its password-sealed wallets at indices 1 and 3, and the tests reach into it by those
 * numbers.
 */
#include "ui/dialogs/unlock_model.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/wallet_ops.hpp"
#include "tests/support/support.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

using namespace tarn_vault::dialogs;
namespace store = tarn_core::store;

constexpr const char* kPassword = "vault password";
constexpr const char* kLedgerAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kWatchAddr = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

// Builds a secret as JSON text: 32 copies of one number, so 1 gives "[1,1,...,1]". The comma is
// written before each item except the first, where b is 0. Distinct values give S1 and S2 distinct
// keys.
std::string seed_json(int value) {
  std::string s = "[";
  for (int b = 0; b < 32; ++b) s += (b ? "," : "") + std::to_string(value);
  return s + "]";
}

// [Ledger L, software S1, watch W, software S2], as the wallets page would
// have added them.
store::WalletStore mixed_store() {
  // EXPECT is used because gtest's ASSERT macros need a function returning void. A failed add is
  // therefore reported, but the store is still returned, with later wallets at shifted indices.
  store::WalletStore s;
  EXPECT_TRUE(store::add_hardware_wallet(s, "L", kLedgerAddr, "ledger", "", "").ok());
  EXPECT_TRUE(store::add_secret_wallet(s, "S1", seed_json(1), kPassword).ok());
  EXPECT_TRUE(store::add_watch_wallet(s, "W", kWatchAddr).ok());
  EXPECT_TRUE(store::add_secret_wallet(s, "S2", seed_json(2), kPassword).ok());
  return s;
}

// Folds a row's name and whether it carries a keypair into one string, "S1+key" against "L", so a
// single vector comparison checks order, membership and which keys were opened.
std::vector<std::string> names(const std::vector<SessionRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.record.name + (r.keypair ? "+key" : ""));
  return out;
}

TEST(PlanSession, OrderAndWhatEachPasswordOpens) {
  const store::WalletStore s = mixed_store();
  const std::string& ledger = s.wallets[0].id;
  const std::string& soft = s.wallets[1].id;
  using V = std::vector<std::string>;
  // Store order is L, S1, W, S2. The rows with opened keys come first and the keyless ones after,
  // each group keeping its store order, whichever wallet is preferred.
  const V all = {"S1+key", "S2+key", "L", "W"};
  struct Case {
    std::string password;
    std::string preferred;
    V rows;             // empty: an error
    const char* error;  // when rows is empty
  } cases[] = {
      {kPassword, soft, all, ""},
      {kPassword, ledger, all, ""},
      {kPassword, "nobody", all, ""},
      {"wrong password!", soft, {}, "wrong password"},
      {"", soft, {}, "wrong password"},
      // A wrong password is a wrong password with a keyless wallet preferred too.
      {"wrong password!", ledger, {}, "wrong password"},
      {"wrong password!", kWatchAddr, {}, "wrong password"},
      // No password typed: the keyless wallets alone.
      {"", ledger, {"L", "W"}, ""},
      {"", kWatchAddr, {"L", "W"}, ""},
  };
  for (const auto& c : cases) {
    auto r = plan_session(s, c.password, c.preferred);
    if (c.rows.empty()) {
      ASSERT_FALSE(r.ok()) << c.password << " / " << c.preferred;
      EXPECT_EQ(r.error().text(), c.error);
    } else {
      // Stops the test before the result is dereferenced, since a failed plan has no rows to read.
      ASSERT_TRUE(r.ok()) << c.password << " / " << c.preferred << ": " << r.error().text();
      EXPECT_EQ(names(*r), c.rows) << c.password << " / " << c.preferred;
    }
  }
  // The names only show that some key was opened. Comparing addresses shows that rows 0 and 1 hold
  // the keys of their own records, at store indices 1 and 3.
  auto opened = plan_session(s, kPassword, soft);
  EXPECT_EQ((*opened)[0].keypair->address(), s.wallets[1].address);
  EXPECT_EQ((*opened)[1].keypair->address(), s.wallets[3].address);
}

TEST(PlanSession, KeylessStoresOpenWithAnyPasswordAndEmptyStoresWithNone) {
  store::WalletStore keyless;
  ASSERT_TRUE(store::add_watch_wallet(keyless, "W", kWatchAddr).ok());
  // Added after the watch wallet, the reverse of the mixed store, so the expected W, L shows that
  // keyless rows follow store order and not their kind.
  ASSERT_TRUE(store::add_hardware_wallet(keyless, "L", kLedgerAddr, "trezor", "", "").ok());
  for (const char* password : {"", "anything at all"}) {
    auto r = plan_session(keyless, password, "");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(names(*r), (std::vector<std::string>{"W", "L"}));
  }
  EXPECT_EQ(plan_session(store::WalletStore{}, kPassword, "").error().text(), "no wallets on disk");
}

TEST(ActiveIndex, IdsBeforeAddressesElseTheFirstRow) {
  // The first row's address resembles the second row's id on purpose: "b" must match row 1 by id,
  // and "addr-b" row 0 by address.
  std::vector<RowKey> rows = {{"a", "addr-b"}, {"b", "addr-x"}, {"c", "addr-c"}};
  struct Case {
    const char* preferred;
    std::size_t index;
  } cases[] = {{"c", 2}, {"addr-c", 2}, {"b", 1}, {"addr-b", 0}, {"nobody", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(active_index(rows, c.preferred), c.index) << c.preferred;
  // A preferred text that is one row's id and another row's address: the id wins.
  std::vector<RowKey> clash = {{"x", "shared"}, {"shared", "y"}};
  // Row 0 matches by address, yet 1 is expected: ids are tried over all the rows before any
  // address. A single pass testing both fields per row would stop at 0.
  EXPECT_EQ(active_index(clash, "shared"), 1u);
  // With no rows the answer is still 0, so a caller must check for an empty list before indexing
  // with it.
  EXPECT_EQ(active_index({}, "x"), 0u);
}

TEST(PreferredWallet, EnvironmentTrimmedBeforeTheStore) {
  store::WalletStore s;
  s.active_id = "stored";
  // Read as the signer reads it, so both name the same wallet.
  struct Case {
    std::optional<std::string> value;
    const char* preferred;
  } cases[] = {{std::nullopt, "stored"}, {"", "stored"}, {" \t ", "stored"}, {" id ", "id"}};
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case reads its own value. Text that is blank after
    // trimming counts as unset and falls back to the stored id, while " id " becomes "id".
    tarn_test::ScopedEnv env(sv::kActiveId, c.value);
    EXPECT_EQ(preferred_wallet(s), c.preferred) << c.value.value_or("(unset)");
  }
}

// One bit of the sealed bytes flipped, the base64 still well formed.
void flip_bit(tarn_core::vault::EncryptedBlob& blob) {
  auto bytes = tarn_core::codec::base64_decode(blob.ciphertext);
  // A failure here returns from this helper only; the calling case carries on with its blob
  // unedited.
  ASSERT_TRUE(bytes);
  (*bytes)[20] ^= 0x04;
  // The length is unchanged and the encoding valid, so the damage shows up when the key is opened,
  // not when the text is decoded.
  blob.ciphertext = tarn_core::codec::base64_encode(*bytes);
}

// The check the create and import dialogs and the signer's sheets make says
// the core's reason: only a wrong password is called one, and only it is
// about the password field.
TEST(VaultPasswordProblem, SaysWhatIsWrongWithThePasswordOrTheVault) {
  const store::WalletStore s = mixed_store();  // [L, S1, W, S2]
  store::WalletStore keyless;
  ASSERT_TRUE(store::add_watch_wallet(keyless, "W", kWatchAddr).ok());
  const std::string wrong = "Use this vault's existing password";
  const std::string restore = ". Restore wallets.json from a backup.";
  const std::string no_memory =
      "There is not enough free memory to open the vault: each key needs 64 MiB while it opens. Close other "
      "programs and try again.";
  struct Case {
    const char* what;
    std::function<void(store::WalletStore&)> edit;
    // The length limit is met at 8 bytes: "7 bytes" is 7 long and refused before any key is tried.
    std::string password;
    bool no_memory;
    std::optional<std::string> problem;
    // Compared only when a problem is returned, so the value in the first row, which expects none,
    // is never checked.
    ProblemField field;
  } cases[] = {
      {"the vault's password", [](store::WalletStore&) {}, kPassword, false, std::nullopt, ProblemField::Input},
      {"too short", [](store::WalletStore&) {}, "7 bytes", false, "Password must be at least 8 characters",
       ProblemField::Password},
      {"a wrong password", [](store::WalletStore&) {}, "wrong password!!", false, wrong, ProblemField::Password},
      // 4 characters, 8 bytes: long enough, and wrong.
      {"a wrong short-looking password", [](store::WalletStore&) {}, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", false,
       wrong, ProblemField::Password},
      {"a flipped bit in the first key", [](store::WalletStore& v) { flip_bit(*v.wallets[1].secret); }, kPassword,
       false, "The wallet \"S1\" is damaged: the password opens another wallet of this vault but not its key" + restore,
       ProblemField::None},
      {"a flipped bit in the last key", [](store::WalletStore& v) { flip_bit(*v.wallets[3].secret); }, kPassword,
       false, "The wallet \"S2\" is damaged: the password opens another wallet of this vault but not its key" + restore,
       ProblemField::None},
      {"a flipped bit and a wrong password", [](store::WalletStore& v) { flip_bit(*v.wallets[3].secret); },
       "wrong password!!", false, wrong, ProblemField::Password},
      {"a salt of 7 bytes", [](store::WalletStore& v) { v.wallets[3].secret->salt = "AAAAAAAAAA=="; }, kPassword,
       false, "The wallet \"S2\" is damaged: its key cannot be read (corrupt vault blob)" + restore,
       ProblemField::None},
      {"an address edited in the file", [](store::WalletStore& v) { v.wallets[1].address = kWatchAddr; }, kPassword,
       false, "The wallet \"S1\" is damaged: its key does not give its address" + restore, ProblemField::None},
      {"memory that ran out", [](store::WalletStore&) {}, kPassword, true, no_memory, ProblemField::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits its own copy, so damage made for one row does not reach the next.
    store::WalletStore v = s;
    c.edit(v);
    // Held in an optional declared outside the if, so that the variable stays set during the check
    // below and ends with this pass.
    std::optional<tarn_test::ScopedEnv> starved;
    if (c.no_memory) starved.emplace("TARN_TEST_VAULT_NO_MEMORY", std::string("1"));
    const auto problem = vault_password_problem(v, c.password);
    EXPECT_EQ(problem, c.problem);
    if (problem) {
      // The field is worked out from the message text alone, so a change of wording in the check
      // has to be matched in this mapping.
      EXPECT_EQ(problem_field_of(*problem), c.field);
    }
  }
  // Nothing to open: any password long enough seals the first key.
  EXPECT_EQ(vault_password_problem(store::WalletStore{}, "8 bytes!"), std::nullopt);
  // A watch wallet has no sealed key to try the password against, so only the length rule applies,
  // as for the empty store.
  EXPECT_EQ(vault_password_problem(keyless, "any 8 bytes"), std::nullopt);
  // The form's own problems keep their fields.
  EXPECT_EQ(problem_field_of("Name this wallet"), ProblemField::Name);
  EXPECT_EQ(problem_field_of("Passwords do not match"), ProblemField::Confirm);
  EXPECT_EQ(problem_field_of("invalid mnemonic"), ProblemField::Input);
}

}  // namespace
