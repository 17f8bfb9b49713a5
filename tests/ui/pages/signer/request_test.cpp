// The signer's request environment, read through an injected source.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "core/store/paths.hpp"
#include "tests/support/support.hpp"
#include "ui/pages/signer/request.hpp"

namespace sg = tarn_vault::pages::signer;

namespace {

using Vars = std::map<std::string, std::string>;

// Tests the readers of the signer's request on variables held in a map, so the table cases never
// touch the process environment. Each case goes through source_of, which makes the map an
// EnvSource, and through ask, which picks one reader by name and turns its answer into text for a
// single comparison. The tests after the table cover the kinds of run that are refused and the
// reading of the wallets file from disk. Only that last test changes a real variable, HOME, for as
// long as it runs.
sg::EnvSource source_of(const Vars& vars) {
  // The map is captured by copy, so the source stays valid when it was made from a temporary, as
  // it is in the table test's callers and the reload test.
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    // A variable that is not in the map is reported as unset, which is distinct from one set to an
    // empty string.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

tarn_core::store::WalletRecord record_of(std::string id, std::string name, std::string address, std::string key_type) {
  tarn_core::store::WalletRecord r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.address = std::move(address);
  r.key_type = std::move(key_type);
  return r;
}

// The active wallet is the second one on purpose of the lookup cases: a reader that fell back to
// the first record would answer One where Two is expected.
tarn_core::store::WalletStore two_wallets() {
  tarn_core::store::WalletStore store;
  store.wallets.push_back(record_of("aa01", "One", "Addr1111111111111111111111111111111111111", "mnemonic"));
  store.wallets.push_back(record_of("bb02", "Two", "Addr2222222222222222222222222222222222222", "watch"));
  store.active_id = "bb02";
  return store;
}

// Keeps an unknown amount ("none") apart from a known zero ("0"). The stream prints 1250.5 without
// trailing zeros, where std::to_string would give 1250.500000.
std::string number(std::optional<double> v) {
  if (!v) return "none";
  std::ostringstream out;
  out << *v;
  return out.str();
}

// Each query names one reader and its argument; the answer is its result as text.
std::string ask(const std::string& query, const sg::EnvSource& env) {
  // Only the first colon splits the query, and a query without one has an empty argument.
  auto colon = query.find(':');
  std::string fn = query.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : query.substr(colon + 1);
  if (fn == "kind") return std::string(sg::kind_name(sg::kind(env)));
  if (fn == "flow") return std::string(sg::flow_label(sg::kind(env)));
  if (fn == "flag") return sg::env_flag(arg, env) ? "true" : "false";
  if (fn == "trim") return "[" + sg::env_trim(arg, env) + "]";
  // 7 is the fallback passed in, so a 7 in the table means that the variable was unset or its
  // value was not accepted.
  if (fn == "u32") return std::to_string(sg::env_u32(7, env));
  if (fn == "native") return sg::is_native_mint(sg::env_trim("TARN_SEND_MINT", env)) ? "true" : "false";
  if (fn == "sol") return number(sg::env_sol_amount(sg::kind(env), env));
  if (fn == "usd") return number(sg::env_usd_amount(env));
  // Looks in the two wallets built in memory, not in a file, and answers with the record's name.
  if (fn == "record") {
    auto r = sg::active_record_in(two_wallets(), env);
    return r ? r->name : "none";
  }
  // A mistyped query in the table gets this text, matches no expected answer and so fails its
  // case.
  return "unknown query " + query;
}

struct Case {
  const char* what;
  Vars vars;
  std::string query;
  std::string expected;
};

// Cases with two variables pin which one wins: a mint name beside a nonce action gives mint.
// Counts are held to 32 bits, so 4294967296 (2^32) is ignored and the request stays a send, while
// 4294967295 is still read as compute units. In the no-break space case the blank after \xa0
// matters to the compiler too: a hex escape takes every hex digit that follows, and would swallow
// the letters abc.
const Case kCases[] = {
    // Kind selection: first rule wins.
    {"nothing at all is a send", {}, "kind", "send"},
    {"dApp wins over a send", {{"TARN_WC_REQUEST", "/tmp/r.json"}, {"TARN_SEND_DEST", "x"}}, "kind", "dapp"},
    {"bot before mint", {{"TARN_BOT_TASK", "t.json"}, {"TARN_MINT_NAME", "N"}}, "kind", "bot"},
    {"mint name wins over nonce", {{"TARN_MINT_NAME", "N"}, {"TARN_NONCE_ACTION", "create"}}, "kind", "mint"},
    {"blank dApp path does not count", {{"TARN_WC_REQUEST", "  \t"}, {"TARN_NONCE_ACTION", "advance"}}, "kind", "nonce"},
    {"mass count 0 alone is a send", {{"TARN_MASS_COUNT", "0"}}, "kind", "send"},
    {"mass count +3", {{"TARN_MASS_COUNT", "+3"}}, "kind", "mass"},
    {"mass count with blanks", {{"TARN_MASS_COUNT", " 12 "}}, "kind", "mass"},
    {"mass count not a number", {{"TARN_MASS_COUNT", "1,000"}}, "kind", "send"},
    {"mass count overflow", {{"TARN_MASS_COUNT", "4294967296"}}, "kind", "send"},
    {"mass wins over swap", {{"TARN_MASS", "1"}, {"TARN_SWAP_OUT", "m"}}, "kind", "mass"},
    {"mass destinations alone", {{"TARN_MASS_DESTS", "a,b"}}, "kind", "mass"},
    {"swap in alone", {{"TARN_SWAP_IN", "sol"}}, "kind", "swap"},
    {"stake", {{"TARN_STAKE_ACTION", "delegate"}, {"TARN_BURN_MINT", "m"}}, "kind", "stake"},
    {"burn before reclaim", {{"TARN_BURN_MINT", "m"}, {"TARN_RECLAIM_ACCOUNTS", "[]"}}, "kind", "burn"},
    {"reclaim", {{"TARN_RECLAIM_ACCOUNTS", "[]"}}, "kind", "reclaim"},
    // Flow labels.
    {"flow of a swap", {{"TARN_SWAP_OUT", "m"}}, "flow", "swap"},
    {"flow of a burn", {{"TARN_BURN_MINT", "m"}}, "flow", "other"},
    {"flow of a mint", {{"TARN_MINT_ACTION", "create"}}, "flow", "mint"},
    {"flow of a nonce", {{"TARN_NONCE_ACTION", "create"}}, "flow", "nonce"},
    {"flow of a dApp", {{"TARN_WC_REQUEST", "r"}}, "flow", "other"},
    // Flags are exact and untrimmed.
    {"flag yes", {{"TARN_REVEAL", "yes"}}, "flag:TARN_REVEAL", "true"},
    {"flag TRUE", {{"TARN_REVEAL", "TRUE"}}, "flag:TARN_REVEAL", "true"},
    {"flag Yes", {{"TARN_REVEAL", "Yes"}}, "flag:TARN_REVEAL", "false"},
    {"flag with a leading blank", {{"TARN_REVEAL", " 1"}}, "flag:TARN_REVEAL", "false"},
    {"flag on", {{"TARN_REVEAL", "on"}}, "flag:TARN_REVEAL", "false"},
    {"flag unset", {}, "flag:TARN_REVEAL", "false"},
    {"flag not UTF-8", {{"TARN_REVEAL", "1\xff"}}, "flag:TARN_REVEAL", "false"},
    // Trimming (Unicode white space) and invalid UTF-8.
    {"trim no-break space", {{"TARN_SEND_DEST", "\xc2\xa0 abc\t\n"}}, "trim:TARN_SEND_DEST", "[abc]"},
    {"not UTF-8 reads empty", {{"TARN_SEND_DEST", "ab\xc3"}}, "trim:TARN_SEND_DEST", "[]"},
    // Compute units.
    {"units unset", {}, "u32", "7"},
    {"units 0", {{"TARN_COMPUTE_UNITS", "0"}}, "u32", "7"},
    {"units -5", {{"TARN_COMPUTE_UNITS", "-5"}}, "u32", "7"},
    {"units 2^32", {{"TARN_COMPUTE_UNITS", "4294967296"}}, "u32", "7"},
    {"units exponent", {{"TARN_COMPUTE_UNITS", "2e5"}}, "u32", "7"},
    {"units lone plus", {{"TARN_COMPUTE_UNITS", "+"}}, "u32", "7"},
    {"units +200000", {{"TARN_COMPUTE_UNITS", " +200000 "}}, "u32", "200000"},
    {"units max", {{"TARN_COMPUTE_UNITS", "4294967295"}}, "u32", "4294967295"},
    // SOL mints.
    {"mint empty", {}, "native", "true"},
    {"mint SOL", {{"TARN_SEND_MINT", "SOL"}}, "native", "true"},
    {"mint NaTiVe", {{"TARN_SEND_MINT", "NaTiVe"}}, "native", "true"},
    {"wrapped SOL", {{"TARN_SEND_MINT", "So11111111111111111111111111111111111111112"}}, "native", "true"},
    {"wrapped SOL lower-case first letter",
     {{"TARN_SEND_MINT", "so11111111111111111111111111111111111111112"}}, "native", "false"},
    {"a token mint", {{"TARN_SEND_MINT", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"}}, "native", "false"},
    // SOL amounts for the caps.
    {"send with thousands comma", {{"TARN_SEND_AMOUNT", "1,250.5"}}, "sol", "1250.5"},
    {"token send", {{"TARN_SEND_AMOUNT", "1,250.5"}, {"TARN_SEND_MINT", "EPjF"}}, "sol", "0"},
    {"send not a number", {{"TARN_SEND_AMOUNT", "lots"}}, "sol", "0"},
    {"send infinity is no number", {{"TARN_SEND_AMOUNT", "inf"}}, "sol", "0"},
    {"send with exponent", {{"TARN_SEND_AMOUNT", "+1.5e1"}}, "sol", "15"},
    {"swap from SOL", {{"TARN_SWAP_IN", "native"}, {"TARN_SWAP_AMOUNT", "2"}}, "sol", "2"},
    {"swap from a token", {{"TARN_SWAP_IN", "EPjF"}, {"TARN_SWAP_AMOUNT", "2"}}, "sol", "0"},
    {"stake", {{"TARN_STAKE_ACTION", "delegate"}, {"TARN_STAKE_AMOUNT", "3.25"}}, "sol", "3.25"},
    {"reclaim returns", {{"TARN_RECLAIM_ACCOUNTS", "[]"}, {"TARN_RECLAIM_SOL", "0.02"}}, "sol", "0.02"},
    {"burn names none", {{"TARN_BURN_MINT", "m"}, {"TARN_SEND_AMOUNT", "9"}}, "sol", "0"},
    // The environment cannot tell what a mass send or a bot run spends.
    {"mass from the environment", {{"TARN_SEND_AMOUNT", "0.5"}, {"TARN_MASS_COUNT", "4"}}, "sol", "none"},
    {"bot total is not trusted", {{"TARN_BOT_TASK", "t.json"}, {"TARN_BOT_TOTAL", "5"}}, "sol", "none"},
    // USD amounts.
    {"tx usd first", {{"TARN_TX_USD", "1,200.5"}, {"TARN_SEND_USD", "50"}}, "usd", "1200.5"},
    {"send usd second", {{"TARN_SEND_USD", "50"}}, "usd", "50"},
    {"bad tx usd does not fall back", {{"TARN_TX_USD", "abc"}, {"TARN_SEND_USD", "50"}}, "usd", "0"},
    // Wallet record lookup.
    {"by id", {{"TARN_ACTIVE_ID", "aa01"}}, "record", "One"},
    {"by address", {{"TARN_ACTIVE_ID", "Addr1111111111111111111111111111111111111"}}, "record", "One"},
    {"empty means the active wallet", {}, "record", "Two"},
    {"unknown id finds none", {{"TARN_ACTIVE_ID", "zz99"}}, "record", "none"},
};

TEST(SignerEnv, Table) {
  for (const auto& c : kCases) {
    // An EXPECT lets the loop go on after a failure, so one run reports every broken case by its
    // description.
    EXPECT_EQ(ask(c.query, source_of(c.vars)), c.expected) << c.what;
  }
}

TEST(SignerEnv, OnlyTradingBotsAreRefused) {
  // Walks the kinds by number, so it relies on them running from 0 to kRequestKinds - 1 without
  // gaps. A kind added inside that range is checked as well, and must give no refusal.
  for (int k = 0; k < sg::kRequestKinds; ++k) {
    auto kind = static_cast<sg::RequestKind>(k);
    EXPECT_EQ(sg::unsupported_run(kind).value_or(""),
              kind == sg::RequestKind::Bot ? "This wallet does not run trading bots." : "")
        << sg::kind_name(kind);
  }
}

}  // namespace

namespace {

// The steps build on each other: no file gives no record, a saved store gives Two, and broken JSON
// over the same file gives none again. The last step would fail if the record read before were
// kept and returned.
TEST(SignerEnv, ReloadReadsTheWalletsFileAfresh) {
  tarn_test::TempDir home;
  // HOME has to point at the temporary directory before wallets_path() is first used. Being
  // declared after the directory, this is destroyed first, so the old value is back before the
  // directory object ends.
  tarn_test::ScopedEnv h("HOME", home.path().string());
  auto by_id = source_of({{"TARN_ACTIVE_ID", "bb02"}});
  EXPECT_FALSE(sg::reload_active_record(by_id).has_value()) << "no wallets file";
  // Asserted, not just expected: without a saved store the checks below would say nothing about
  // reading it.
  ASSERT_TRUE(tarn_core::store::save_store(tarn_core::store::wallets_path(), two_wallets()));
  auto record = sg::reload_active_record(by_id);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->name, "Two");
  tarn_test::write_text(tarn_core::store::wallets_path(), "{ not json");
  EXPECT_FALSE(sg::reload_active_record(by_id).has_value()) << "an unreadable file gives no record";
}

}  // namespace
