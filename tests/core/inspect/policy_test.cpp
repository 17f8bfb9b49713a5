/*
 * Checks three parts of the policy code: the risk flags read from a parsed mint account and the
 * warning lines they give, the per-transaction caps of a wallet record, and whether an address is
 * a known payee. The mint and cap tests run tables of values built in memory, with the expected
 * result in the same row. The payee tests go through files instead: they save contact books or a
 * sent ledger and then ask about an address. Their fixture therefore redirects the home directory
 * before anything is written.
 */
#include "core/inspect/policy.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "core/store/contacts.hpp"
#include "core/store/paths.hpp"
#include "tests/support/support.hpp"

namespace {

using namespace tarn_core;
using nlohmann::json;
using policy::MintRisks;

// A getAccountInfo "value" in jsonParsed form around the given mint info.
json mint(json info) {
  // The braces become JSON objects only because every element is a pair that starts with a string.
  // An element of another shape would turn the whole level into an array.
  return {{"data", {{"parsed", {{"info", std::move(info)}, {"type", "mint"}}}, {"program", "spl-token-2022"}}},
          {"owner", "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb"}};
}

// Passing {} as the state gives a JSON null, not an empty object, so the transferHook row shows
// that a hook counts even without any state.
json ext(const char* name, json state) { return {{"extension", name}, {"state", std::move(state)}}; }

// An authority that is missing, null or blank text raises no flag, while any other value does,
// even the number 0. A value of an unexpected type thus leads to a warning instead of silence.
TEST(MintRisks, FlagsFromTheParsedMint) {
  const std::string authority = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  struct Case {
    const char* name;
    json account;
    // Flags a row leaves out keep their defaults, which raise no warning line.
    MintRisks risks;
  };
  // For repeated extensions the last one decides: PermanentDelegate with an empty delegate clears
  // what permanentDelegate set, which also shows that the capital letter makes no difference. A
  // default state of frozen raises freeze_authority although the authority itself is null. List
  // entries that are not objects or carry no name are passed over.
  const Case cases[] = {
      {"a null mint authority and a blank freeze authority",
       mint({{"mintAuthority", nullptr}, {"freezeAuthority", " \t"}, {"supply", "1"}}), {}},
      {"both authorities", mint({{"mintAuthority", authority}, {"freezeAuthority", authority}}),
       {.freeze_authority = true, .mint_authority = true}},
      {"an authority of another type still counts", mint({{"mintAuthority", 0}}), {.mint_authority = true}},
      {"fee and hook extensions as the node names them",
       mint({{"extensions", json::array({ext("transferFeeConfig", {{"withheldAmount", 0}}), ext("transferHook", {})})}}),
       {.transfer_hook = true, .transfer_fee = true}},
      {"a permanent delegate of null", mint({{"extensions", json::array({ext("permanentDelegate", {{"delegate", nullptr}})})}}),
       {}},
      {"a later permanent delegate overrides an earlier one",
       mint({{"extensions", json::array({ext("permanentDelegate", {{"delegate", authority}}),
                                         ext("PermanentDelegate", {{"delegate", ""}})})}}),
       {}},
      {"a permanent delegate", mint({{"extensions", json::array({ext("permanentDelegate", {{"delegate", authority}})})}}),
       {.permanent_delegate = true}},
      {"accounts frozen by default, the state word in capitals",
       mint({{"freezeAuthority", nullptr}, {"extensions", json::array({ext("defaultAccountState", {{"accountState", "FROZEN"}})})}}),
       {.freeze_authority = true}},
      {"accounts initialized by default",
       mint({{"extensions", json::array({ext("defaultAccountState", {{"accountState", "initialized"}})})}}), {}},
      {"extensions that are not a list, and odd entries",
       mint({{"extensions", json::array({5, json::object(), ext("mintCloseAuthority", {{"closeAuthority", authority}})})}}), {}},
      {"extensions as an object", mint({{"extensions", {{"extension", "transferHook"}}}}), {}},
      {"a base64 account", json{{"data", json::array({"AAAA", "base64"})}}, {}},
      {"no account", json(nullptr), {}},
  };
  for (const auto& c : cases) {
    // The whole account goes in, not just its mint info, so the rows can also cover a null account
    // and base64 data. Both give no flags rather than an exception.
    EXPECT_EQ(policy::mint_risks_from_account(c.account), c.risks) << c.name;
  }
}

TEST(MintRisks, LinesInFieldOrder) {
  EXPECT_TRUE(MintRisks{}.lines().empty());
  // The values are positional, so a sixth flag added at the end of the struct would keep its
  // default here and its line would go untested until this list grows.
  MintRisks all{true, true, true, true, true};
  EXPECT_EQ(all.lines(), (std::vector<std::string>{
                             "This mint can still freeze your tokens.",
                             "Mint authority is active \u2014 supply can still grow.",
                             "Permanent delegate can move tokens without your signature.",
                             "Transfer hook can run extra code on every send.",
                             "Token-2022 transfer fee may be taken on this send.",
                         }));
  EXPECT_EQ((MintRisks{.transfer_hook = true, .transfer_fee = true}.lines()),
            (std::vector<std::string>{"Transfer hook can run extra code on every send.",
                                      "Token-2022 transfer fee may be taken on this send."}));
}

TEST(Caps, SolAndUsd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // A cap of zero, below zero or NaN means no limit, so even a NaN amount passes under a cap of
    // 0.
    double cap;
    // The comparison leaves a slack of about a billionth: 1 + 0.5e-9 passes a cap of 1, and 1 +
    // 2e-9 is refused although it prints as 1.0000. NaN needs its own row because a plain "amount
    // > cap" is false for it and would let it through.
    double amount;
    std::optional<std::string> sol;
    std::optional<std::string> usd;
  };
  const Case cases[] = {
      {1, 1.25, "Vault rule: max 1 SOL per tx (this is 1.2500 SOL)", "Vault rule: max $1 per tx (this is about $1.25)"},
      {0.5, 0.75, "Vault rule: max 0.5 SOL per tx (this is 0.7500 SOL)", "Vault rule: max $0.5 per tx (this is about $0.75)"},
      {1, 1 + 0.5e-9, std::nullopt, std::nullopt},
      {1, 1 + 2e-9, "Vault rule: max 1 SOL per tx (this is 1.0000 SOL)", "Vault rule: max $1 per tx (this is about $1.00)"},
      {1, 1, std::nullopt, std::nullopt},
      {0, 1e9, std::nullopt, std::nullopt},
      {-1, 5, std::nullopt, std::nullopt},
      {1, 0, std::nullopt, std::nullopt},
      {1, -5, std::nullopt, std::nullopt},
      // An amount that is not a finite number never passes a cap.
      {1, nan, "Vault rule: max 1 SOL per tx (this is nan SOL)", "Vault rule: max $1 per tx (this is about $nan)"},
      {250, inf, "Vault rule: max 250 SOL per tx (this is inf SOL)", "Vault rule: max $250 per tx (this is about $inf)"},
      {0, nan, std::nullopt, std::nullopt},
      {nan, 5, std::nullopt, std::nullopt},
      {inf, 1e300, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cap) + " / " + std::to_string(c.amount));
    store::WalletRecord w;
    // One number serves as both caps, so each row holds the SOL and the dollar rule to the same
    // limits and only the wording and decimals differ.
    w.max_sol_per_tx = c.cap;
    w.max_usd_per_tx = c.cap;
    EXPECT_EQ(policy::check_max_sol(w, c.amount), c.sol);
    EXPECT_EQ(policy::check_max_usd(w, c.amount), c.usd);
  }
}

TEST(Caps, TheSolCapComparesLamports) {
  const struct {
    double cap;
    // Whole lamports are compared, so the slack of the floating-point check is gone. A cap of
    // 1e-10 SOL comes to 0 lamports yet still refuses 1, unlike a cap of 0, which is no limit. A
    // cap of 1e300 must not overflow into a small one.
    std::uint64_t lamports;
    std::optional<std::string> refusal;
  } cases[] = {
      {0.5, 500'000'000, std::nullopt},
      // One lamport over is over: no slack and no rounding on the way.
      {0.5, 500'000'001, "Vault rule: max 0.5 SOL per tx (this is 0.5000 SOL)"},
      {0.1, 100'000'000, std::nullopt},
      {0.3, 300'000'001, "Vault rule: max 0.3 SOL per tx (this is 0.3000 SOL)"},
      {1, 1'234'550'000, "Vault rule: max 1 SOL per tx (this is 1.2346 SOL)"},
      // Places past the ninth are dropped: the cap never grows.
      {1e-10, 1, "Vault rule: max 0.0000000001 SOL per tx (this is 0.0000 SOL)"},
      {0, 1'000'000'000'000, std::nullopt},
      {-1, 5, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), 5, std::nullopt},
      {1e300, UINT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cap) + " / " + std::to_string(c.lamports));
    store::WalletRecord w;
    w.max_sol_per_tx = c.cap;
    EXPECT_EQ(policy::check_max_lamports(w, c.lamports), c.refusal);
  }
  // Neither number is exact in binary, so a conversion that cut off the product could land one
  // lamport low. 1234.000000001 SOL must give 1,234,000,000,001.
  EXPECT_EQ(policy::cap_lamports(0.3), 300'000'000u);
  EXPECT_EQ(policy::cap_lamports(1234.000000001), 1'234'000'000'001u);
}

class KnownPayee : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<tarn_test::ScopedEnv>("HOME", dir_.path().string());
    // XDG_CONFIG_HOME is overridden too, as a value from the developer's own environment could
    // lead the paths away from the temporary HOME.
    config_ = std::make_unique<tarn_test::ScopedEnv>("XDG_CONFIG_HOME", std::nullopt);
  }
  // ASSERT_TRUE returns from this helper only: a failed save marks the test as failed, but the
  // test body carries on.
  void contacts(const std::filesystem::path& path, std::vector<store::Contact> book) {
    ASSERT_TRUE(store::save_contacts(path, book).ok());
  }

  // Declared first so that it is destroyed last, after both environment overrides that depend on
  // it are gone.
  tarn_test::TempDir dir_;
  std::unique_ptr<tarn_test::ScopedEnv> home_;
  std::unique_ptr<tarn_test::ScopedEnv> config_;
};

TEST_F(KnownPayee, ContactsVouchOnlyWhenTrustedPaidOrOwn) {
  const std::string a = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  EXPECT_FALSE(policy::known_payee(a));
  // Being listed is not enough: with the flag false, source "manual" and a count of 0 the address
  // stays unknown. Raising the count to 1 is all it takes below.
  contacts(store::contacts_path(), {{"Alice", a, false, "manual", 0, ""}});
  EXPECT_FALSE(policy::known_payee(a));
  contacts(store::contacts_path(), {{"Alice", a, false, "manual", 1, ""}});
  EXPECT_TRUE(policy::known_payee(a));
  EXPECT_TRUE(policy::known_payee(" " + a + "\n"));
  EXPECT_FALSE(policy::known_payee(""));

  // Emptying the first book means the hits in the loop can come only from the desk book.
  contacts(store::contacts_path(), {});
  for (const store::Contact& c : {store::Contact{"Me", a, false, "own", 0, ""}, store::Contact{"T", a, true, "", 0, ""},
                                  store::Contact{"S", a, false, "sent", 0, ""}}) {
    contacts(store::desk_contacts_path(), {c});
    EXPECT_TRUE(policy::known_payee(a)) << c.name;
  }
  // This entry meets every condition but holds another address, so one good contact must not vouch
  // for the rest.
  contacts(store::desk_contacts_path(), {{"Other", "G9yjqNyxzGUVhpiXscJUYo7ho6PreR65nHAu888HbdjA", true, "own", 3, ""}});
  EXPECT_FALSE(policy::known_payee(a));
}

TEST_F(KnownPayee, TheSentLedgerMatchesExactAddresses) {
  const std::string a = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  std::vector<store::Contact> book;
  ASSERT_TRUE(store::remember_sent(book, a, "1", "SOL", {}));
  // The book filled above is never saved, and both files are written empty, so only the sent
  // ledger can make the address known.
  ASSERT_TRUE(store::save_contacts(store::contacts_path(), {}).ok());
  ASSERT_TRUE(store::save_contacts(store::desk_contacts_path(), {}).ok());
  EXPECT_TRUE(policy::known_payee(a));
  EXPECT_TRUE(policy::known_payee("\t" + a + " "));
  std::string changed_case = a;
  // Base58 is case-sensitive, so turning the second character from x to X names a different
  // address.
  changed_case[1] = 'X';
  EXPECT_FALSE(policy::known_payee(changed_case));

  // A ledger that is empty, malformed or of the wrong shape counts as holding no payments: the
  // answer is "unknown", not an error.
  for (const char* text : {"", "not json", R"({"sent": {}})", R"({"sent": [{"address": 5}]})", "[]"}) {
    tarn_test::write_text(store::sent_ledger_path(), text);
    EXPECT_FALSE(policy::known_payee(a)) << text;
  }
}

}  // namespace
