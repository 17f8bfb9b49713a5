// The signer's request environment, read through an injected source.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "core/agents/check.hpp"
#include "core/model/signer_vars.hpp"
#include "core/store/paths.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace sv = tarn_core::signer_vars;
namespace sg = tarn_vault::pages::signer;

namespace {

using signer_test::Vars;
using signer_test::env_of;

tarn_core::store::WalletRecord record_of(std::string id, std::string name, std::string address, std::string key_type) {
  tarn_core::store::WalletRecord r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.address = std::move(address);
  r.key_type = std::move(key_type);
  return r;
}

tarn_core::store::WalletStore two_wallets() {
  tarn_core::store::WalletStore store;
  store.wallets.push_back(record_of("aa01", "One", "Addr1111111111111111111111111111111111111", "mnemonic"));
  store.wallets.push_back(record_of("bb02", "Two", "Addr2222222222222222222222222222222222222", "watch"));
  store.active_id = "bb02";
  return store;
}

// Each query names one reader and its argument; the answer is its result as text.
std::string ask(const std::string& query, const sg::EnvSource& env) {
  auto colon = query.find(':');
  std::string fn = query.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : query.substr(colon + 1);
  const sg::SignerRequest request = sg::read_request(env);
  if (fn == "kind") return std::string(sg::kind_name(request.kind));
  if (fn == "flow") return std::string(sg::flow_label(request.kind));
  if (fn == "flag") return request.flag(arg) ? "true" : "false";
  if (fn == "trim") return "[" + request.text(arg) + "]";
  if (fn == "u32") return std::to_string(sg::compute_units(7, request));
  if (fn == "native") {
    if (!request.send.asset) return request.send.asset.refusal;
    return request.send.asset->native ? "true" : "false";
  }
  if (fn == "lamports") {
    if (!request.send.amount) return request.send.amount.refusal;
    auto raw = request.send.amount->in_decimals(9);
    return raw ? std::to_string(*raw) : raw.error().text();
  }
  if (fn == "refusal") return sg::unsupported_run(request).value_or("none");
  if (fn == "record") {
    auto r = sg::active_record_in(two_wallets(), request);
    return r ? r->name : "none";
  }
  return "unknown query " + query;
}

const std::string kKey = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kFlagReveal = std::string("flag:") + sv::kReveal;
const std::string kTrimDest = std::string("trim:") + sv::kSendDest;

struct Case {
  const char* what;
  Vars vars;
  std::string query;
  std::string expected;
};

const Case kCases[] = {
    // Kind selection: first rule wins.
    {"nothing at all is a send", {}, "kind", "send"},
    {"dApp wins over a send", {{sv::kWcRequest, "/tmp/r.json"}, {sv::kSendDest, "x"}}, "kind", "dapp"},
    {"bot before mint", {{sv::kBotTask, "t.json"}, {sv::kMintName, "N"}}, "kind", "bot"},
    {"mint name wins over nonce", {{sv::kMintName, "N"}, {sv::kNonceAction, "create"}}, "kind", "mint"},
    {"blank dApp path does not count", {{sv::kWcRequest, "  \t"}, {sv::kNonceAction, "advance"}}, "kind", "nonce"},
    {"mass count 0 alone is a send", {{sv::kMassCount, "0"}}, "kind", "send"},
    {"mass count +3", {{sv::kMassCount, "+3"}}, "kind", "mass"},
    {"mass count with blanks", {{sv::kMassCount, " 12 "}}, "kind", "mass"},
    {"mass count not a number", {{sv::kMassCount, "1,000"}}, "kind", "send"},
    {"mass count overflow", {{sv::kMassCount, "4294967296"}}, "kind", "send"},
    {"mass wins over swap", {{sv::kMass, "1"}, {sv::kSwapOut, "m"}}, "kind", "mass"},
    {"mass destinations alone", {{sv::kMassDests, "a,b"}}, "kind", "mass"},
    {"swap in alone", {{sv::kSwapIn, "sol"}}, "kind", "swap"},
    {"stake", {{sv::kStakeAction, "delegate"}, {sv::kBurnMint, "m"}}, "kind", "stake"},
    {"burn before reclaim", {{sv::kBurnMint, "m"}, {sv::kReclaimAccounts, "[]"}}, "kind", "burn"},
    {"reclaim", {{sv::kReclaimAccounts, "[]"}}, "kind", "reclaim"},
    // Flow labels.
    {"flow of a swap", {{sv::kSwapOut, "m"}}, "flow", "swap"},
    {"flow of a burn", {{sv::kBurnMint, "m"}}, "flow", "other"},
    {"flow of a mint", {{sv::kMintAction, "create"}}, "flow", "mint"},
    {"flow of a nonce", {{sv::kNonceAction, "create"}}, "flow", "nonce"},
    {"flow of a dApp", {{sv::kWcRequest, "r"}}, "flow", "other"},
    // Flags are exact and untrimmed.
    {"flag yes", {{sv::kReveal, "yes"}}, kFlagReveal, "true"},
    {"flag TRUE", {{sv::kReveal, "TRUE"}}, kFlagReveal, "true"},
    {"flag Yes", {{sv::kReveal, "Yes"}}, kFlagReveal, "false"},
    {"flag with a leading blank", {{sv::kReveal, " 1"}}, kFlagReveal, "false"},
    {"flag on", {{sv::kReveal, "on"}}, kFlagReveal, "false"},
    {"flag unset", {}, kFlagReveal, "false"},
    {"flag not UTF-8", {{sv::kReveal, "1\xff"}}, kFlagReveal, "false"},
    // Trimming (Unicode white space) and invalid UTF-8.
    {"trim no-break space", {{sv::kSendDest, "\xc2\xa0 abc\t\n"}}, kTrimDest, "[abc]"},
    {"not UTF-8 reads empty", {{sv::kSendDest, "ab\xc3"}}, kTrimDest, "[]"},
    // Compute units.
    {"units unset", {}, "u32", "7"},
    {"units 0", {{sv::kComputeUnits, "0"}}, "u32", "7"},
    {"units -5", {{sv::kComputeUnits, "-5"}}, "u32", "7"},
    {"units 2^32", {{sv::kComputeUnits, "4294967296"}}, "u32", "7"},
    {"units exponent", {{sv::kComputeUnits, "2e5"}}, "u32", "7"},
    {"units lone plus", {{sv::kComputeUnits, "+"}}, "u32", "7"},
    {"units +200000", {{sv::kComputeUnits, " +200000 "}}, "u32", "200000"},
    {"units max", {{sv::kComputeUnits, "4294967295"}}, "u32", "4294967295"},
    // SOL mints.
    {"mint empty", {}, "native", "true"},
    {"mint SOL", {{sv::kSendMint, "SOL"}}, "native", "true"},
    {"mint NaTiVe", {{sv::kSendMint, "NaTiVe"}}, "native", "true"},
    {"wrapped SOL", {{sv::kSendMint, "So11111111111111111111111111111111111111112"}}, "native", "true"},
    {"wrapped SOL lower-case first letter",
     {{sv::kSendMint, "so11111111111111111111111111111111111111112"}}, "native", "false"},
    {"a token mint", {{sv::kSendMint, "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"}}, "native", "false"},
    {"a mint that is no key", {{sv::kSendMint, "EPjF"}}, "native", "Invalid mint"},
    // Amounts are exact integers from the start: no double, no exponent.
    {"send with thousands comma", {{sv::kSendAmount, "1,250.5"}}, "lamports", "1250500000000"},
    {"send not a number", {{sv::kSendAmount, "lots"}}, "lamports", "amount must be a number"},
    {"send infinity is no number", {{sv::kSendAmount, "inf"}}, "lamports", "amount must be a number"},
    {"send with exponent", {{sv::kSendAmount, "+1.5e1"}}, "lamports", "amount must be a number"},
    {"send past SOL's places", {{sv::kSendAmount, "0.0000000001"}}, "lamports", "max 9 decimal places"},
    {"send of 2^64 lamports", {{sv::kSendAmount, "18446744073.709551616"}}, "lamports", "amount too large"},
    {"send of the most lamports", {{sv::kSendAmount, "18446744073.709551615"}}, "lamports", "18446744073709551615"},
    // What cannot be signed is refused when the request is read, in the run's own words.
    {"send to no address", {{sv::kSendDest, "bob"}, {sv::kSendAmount, "1"}}, "refusal", "Invalid destination"},
    {"send of nothing", {{sv::kSendDest, kKey}, {sv::kSendAmount, "0"}}, "refusal", "Invalid amount"},
    {"send of SOL in other decimals", {{sv::kSendDest, kKey}, {sv::kSendAmount, "1"}, {sv::kSendDecimals, "6"}},
     "refusal", "The request gives 6 decimals, but SOL has 9. Nothing was signed."},
    {"send on a nonce that is no key", {{sv::kSendDest, kKey}, {sv::kSendAmount, "1"}, {sv::kSendNonce, "n"}},
     "refusal", "Invalid durable nonce account"},
    {"send that can be signed", {{sv::kSendDest, kKey}, {sv::kSendAmount, "1"}}, "refusal", "none"},
    // A token's amount waits for its decimals from the chain.
    {"token send", {{sv::kSendDest, kKey}, {sv::kSendAmount, "1.2345678901"}, {sv::kSendMint, kKey}}, "refusal",
     "none"},
    {"misspelt stake", {{sv::kStakeAction, "stkae"}}, "refusal", "Unknown stake action \"stkae\": nothing was signed"},
    {"stake of nothing", {{sv::kStakeAction, "delegate"}, {sv::kStakeAmount, "0"}}, "refusal", "Invalid stake amount"},
    {"stake to no validator", {{sv::kStakeAction, "delegate"}, {sv::kStakeAmount, "2"}}, "refusal", "Invalid vote account"},
    {"nonce advance of no account", {{sv::kNonceAction, "advance"}}, "refusal", "Need a nonce account"},
    {"nonce withdrawal of a bad amount", {{sv::kNonceAction, "withdraw"}, {sv::kNonceAccount, kKey}, {sv::kNonceAmount, "x"}},
     "refusal", "amount must be a number"},
    {"burn of a mint that is no key", {{sv::kBurnMint, "bonk"}}, "refusal", "Invalid mint"},
    {"reclaim of nothing", {{sv::kReclaimAccounts, "[]"}}, "refusal", "No accounts to close"},
    {"reclaim naming a mint that is no key",
     {{sv::kReclaimAccounts, R"([{"account": ")" + kKey + R"(", "mint": "USDC"}])"}}, "refusal",
     "Invalid mint for token account 9WzD\u2026AWWM"},
    {"mass without an address", {{sv::kMass, "1"}, {sv::kSendAmount, "1"}}, "refusal", "No valid addresses"},
    {"bot", {{sv::kBotTask, "t.json"}}, "refusal", "This wallet does not run trading bots."},
    // The create, import and view-keys sheets sign nothing of a kind.
    {"view keys beside a bad send", {{sv::kReveal, "1"}, {sv::kSendDest, "bob"}}, "refusal", "none"},
    // Wallet record lookup.
    {"by id", {{sv::kActiveId, "aa01"}}, "record", "One"},
    {"by address", {{sv::kActiveId, "Addr1111111111111111111111111111111111111"}}, "record", "One"},
    {"empty means the active wallet", {}, "record", "Two"},
    {"unknown id finds none", {{sv::kActiveId, "zz99"}}, "record", "none"},
};

TEST(SignerEnv, Table) {
  for (const auto& c : kCases) {
    EXPECT_EQ(ask(c.query, env_of(c.vars)), c.expected) << c.what;
  }
}

TEST(SignerEnv, OnlyTradingBotsAreRefused) {
  for (int k = 0; k < sg::kRequestKinds; ++k) {
    auto kind = static_cast<sg::RequestKind>(k);
    EXPECT_EQ(sg::unsupported_run(kind).value_or(""),
              kind == sg::RequestKind::Bot ? "This wallet does not run trading bots." : "")
        << sg::kind_name(kind);
  }
}

}  // namespace

namespace {

TEST(SignerEnv, ReloadReadsTheWalletsFileAfresh) {
  tarn_test::TempDir home;
  tarn_test::ScopedEnv h("HOME", home.path().string());
  const auto by_id = signer_test::request_of({{sv::kActiveId, "bb02"}});
  EXPECT_FALSE(sg::reload_active_record(by_id).has_value()) << "no wallets file";
  ASSERT_TRUE(tarn_core::store::save_store(tarn_core::store::wallets_path(), two_wallets()));
  auto record = sg::reload_active_record(by_id);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->name, "Two");
  tarn_test::write_text(tarn_core::store::wallets_path(), "{ not json");
  EXPECT_FALSE(sg::reload_active_record(by_id).has_value()) << "an unreadable file gives no record";
}

}  // namespace

namespace {

// A pipe or a folder at a name the request gives: the window shows why and
// goes on, it never waits for a writer.
TEST(SignerFiles, APipeOrAFolderIsALineNotAHang) {
  tarn_test::TempDir dir;
  const auto pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto folder = dir / "folder.txt";
  std::filesystem::create_directory(folder);
  struct Case {
    std::filesystem::path path;
    std::string why;
  } cases[] = {{pipe, "it is not a regular file"}, {folder, "it is a folder, not a file"}};
  for (const auto& c : cases) {
    const auto mass = signer_test::request_of({{sv::kMassDests, c.path.string()}, {sv::kSendAmount, "1"}});
    EXPECT_EQ(mass.mass_list_error, "Could not read the recipient list " + c.path.string() + ": " + c.why);
    const auto dapp = signer_test::request_of({{sv::kWcRequest, c.path.string()}});
    ASSERT_TRUE(dapp.dapp);
    const std::string why = "Could not read the WalletConnect request " + c.path.string() + ": " + c.why;
    EXPECT_EQ(dapp.dapp->refusal, why);
    // Refused on the sheet before the password, as the request's own refusal.
    EXPECT_EQ(sg::unsupported_run(dapp), why);
  }
}

// Every file is read once, at the start, whatever reads the request later.
TEST(SignerFiles, EachNamedFileIsReadOnce) {
  std::map<std::string, int> reads;
  const sg::FileSource files = [&reads](const std::string& path, std::size_t) -> tarn_core::Result<std::string> {
    ++reads[path];
    if (path == "/r.json") return std::string(R"({"method":"solana_signMessage","message":"Hello","id":"7"})");
    return std::string("Addr1111111111111111111111111111111111111");
  };
  const auto dapp = sg::read_request(env_of({{sv::kWcRequest, "/r.json"}}), files);
  const auto mass = sg::read_request(env_of({{sv::kMassDests, "/list.txt"}}), files);
  const sg::SignerRequest copy = dapp;
  ASSERT_TRUE(copy.dapp && !copy.dapp->refusal);
  EXPECT_EQ(copy.dapp->method, "solana_signMessage");
  EXPECT_EQ(std::string(copy.dapp->message.begin(), copy.dapp->message.end()), "Hello");
  EXPECT_EQ(copy.dapp->id, "7");
  EXPECT_FALSE(copy.dapp->send);
  EXPECT_EQ(mass.mass_list, "Addr1111111111111111111111111111111111111");
  EXPECT_EQ(reads, (std::map<std::string, int>{{"/list.txt", 1}, {"/r.json", 1}}));
}


// An agent task's request holds what the hand-off wrote for that task and
// nothing more: one variable more is refused as the request is read, on the
// one line the sheet shows in place of the password.
TEST(SignerAgentTask, AVariableTheTaskNeverHadIsRefusedAsRead) {
  namespace ag = tarn_core::agents;
  const std::string payee = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
  struct Case {
    const char* tool;
    nlohmann::json args;
    Vars extra;
  } cases[] = {
      {"wallet_send_sol", {{"to", payee}, {"amount", "0.5"}}, {{sv::kSendMemo, "hi"}}},
      {"wallet_send_sol", {{"to", payee}, {"amount", "0.5"}}, {{sv::kPriorityMicrolamports, "30000000"}}},
      {"wallet_send_sol", {{"to", payee}, {"amount", "0.5"}}, {{sv::kMintDecimals, "0"}}},
      {"wallet_send_token", {{"to", payee}, {"mint", kKey}, {"amount", "2"}}, {{sv::kSendProgram, kKey}}},
      {"wallet_swap", {{"out_mint", kKey}, {"amount", "0.1"}}, {{sv::kSwapFee, "50"}}},
      {"wallet_stake_deactivate", {{"stake_account", kKey}}, {{sv::kComputeUnits, "1400000"}}},
      {"wallet_nonce_create", nlohmann::json::object(), {{sv::kNonceAmount, "5"}}},
      {"wallet_token_create", {{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}}, {{sv::kMintFeeBps, "5000"}}},
      {"wallet_token_create", {{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}}, {{sv::kMintFeeAuth, payee}}},
      {"wallet_token_create", {{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}},
       {{"TARN_LAST_MINT_PATH", "/home/u/.local/share/tarn-wallet/wallets.json"}}},
      // Whatever the name, and even empty.
      {"wallet_send_sol", {{"to", payee}, {"amount", "0.5"}}, {{"TARN_SCREENSHOT", ""}}},
      {"wallet_send_sol", {{"to", payee}, {"amount", "0.5"}}, {{"TARN_RPC_URL", "http://127.0.0.1:9"}}},
      {"wallet_swap", {{"out_mint", kKey}, {"amount", "0.1"}}, {{"TARN_DATA_DIR", "/tmp/styles"}}},
      {"wallet_swap", {{"out_mint", kKey}, {"amount", "0.1"}}, {{"TARN_SOMETHING_NEW", "1"}}},
      {"wallet_token_create", {{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}}, {{sv::kMintSecret, "[1,2]"}}},
  };
  for (const auto& c : cases) {
    ag::Task task;
    task.id = "tk_1";
    task.tool = c.tool;
    task.args = c.args;
    const sg::TaskSource tasks = [&task](const std::string& id) -> std::optional<ag::Task> {
      if (id == task.id) return task;
      return std::nullopt;
    };
    Vars vars;
    for (const auto& [variable, value] : ag::env_expectations(c.tool, c.args)) vars[std::string(variable)] = value;
    for (std::string_view variable : ag::chain_read_variables(c.tool, c.args)) vars[std::string(variable)] = "6";
    vars[sv::kActiveId] = "w1";
    vars[sv::kAgentTask] = task.id;
    const std::string policy = "Blocked by the vault agent policy: ";
    // As handed over, the request is read as any other: no refusal of the task's.
    const auto as_handed = sg::read_request(env_of(vars), sg::process_files(), tasks);
    EXPECT_NE(as_handed.refusal.value_or("").rfind(policy, 0), 0u) << c.tool << ": " << *as_handed.refusal;

    Vars more = vars;
    more.insert(c.extra.begin(), c.extra.end());
    const std::string want = policy + "the request sets " + c.extra.begin()->first + ", which the agent task never had";
    const auto relaunched = sg::read_request(env_of(more), sg::process_files(), tasks);
    EXPECT_EQ(relaunched.refusal, want) << c.tool;
    EXPECT_EQ(sg::unsupported_run(relaunched), want) << c.tool;
    // A task this desk does not hold is refused later, with that reason.
    more[sv::kAgentTask] = "tk_gone";
    EXPECT_NE(sg::read_request(env_of(more), sg::process_files(), tasks).refusal, want) << c.tool;
  }
}

// The result file of a dApp request can never be the vault or anything else
// of the wallet's own, nor a link, nor a file that already holds something;
// a folder still to be made is the writer's to make.
class ResultPath : public ::testing::Test {
 protected:
  tarn_test::TempDir home;
  tarn_test::TempDir elsewhere;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::ScopedEnv config{"XDG_CONFIG_HOME", (home / "conf").string()};
  tarn_test::ScopedEnv cache{"XDG_CACHE_HOME", (home / "cached").string()};
  std::filesystem::path data = home / ".local/share/tarn-wallet";

  void SetUp() override {
    for (const auto& dir : {data, home / "conf/tarn-wallet", home / "cached/tarn-wallet/idl", home / ".cache/tarn-wallet",
                            home / ".local/share/tarn-vault"}) {
      std::filesystem::create_directories(dir);
    }
    tarn_test::write_text(data / "wallets.json", R"({"wallets":[]})");
  }
};

TEST_F(ResultPath, OnlyANewOrEmptyFileOutsideTheWalletsFolders) {
  const auto out = elsewhere.path();
  std::filesystem::create_directory_symlink(data, out / "looks-harmless");
  std::filesystem::create_symlink(out / "target.json", out / "link.json");
  tarn_test::write_text(out / "full.json", "{}");
  tarn_test::write_text(out / "empty.json", "");
  ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
  const std::string inside = "it is inside the wallet's own folders";
  struct Case {
    std::filesystem::path path;
    std::string why;  // empty: the answer may go there
  } cases[] = {
      {data / "wallets.json", inside},
      {data / "answer.json", inside},
      {data, inside},
      {home / ".local/share/tarn-vault/wallets.json", inside},
      {home / "conf/tarn-wallet/answer.json", inside},
      {home / "cached/tarn-wallet/idl/answer.json", inside},
      {home / ".cache/tarn-wallet/answer.json", inside},
      {out / "looks-harmless/wallets.json", inside},
      {out / "." / ".." / out.filename() / "looks-harmless" / "settings.json", inside},
      {out / "link.json", "it is a symbolic link"},
      {out / "full.json", "it already holds something; the answer goes only to a new or empty file"},
      {out / "pipe", "it is not a regular file"},
      {out / "missing/answer.json", ""},
      {out / "looks-harmless/new-folder/answer.json", inside},
      {out / "answer.json", ""},
      {out / "empty.json", ""},
      {home / ".local/share/answer.json", ""},
  };
  for (const auto& c : cases) {
    const auto refused = sg::result_path_refusal(c.path.string());
    if (c.why.empty()) {
      EXPECT_EQ(refused, std::nullopt) << c.path;
    } else {
      EXPECT_EQ(refused, "The answer cannot go to " + c.path.string() + ": " + c.why) << c.path;
    }
  }
}

TEST_F(ResultPath, ARefusedPathRefusesTheRequestAndIsNeverKept) {
  const sg::FileSource files = [](const std::string&, std::size_t) -> tarn_core::Result<std::string> {
    return std::string(R"({"method":"solana_signMessage","message":"Hello","id":"7"})");
  };
  const std::string vault = (data / "wallets.json").string();
  const auto refused = sg::read_request(env_of({{sv::kWcRequest, "/r.json"}, {sv::kWcResult, vault}}), files);
  ASSERT_TRUE(refused.dapp);
  const std::string why = "The answer cannot go to " + vault + ": it is inside the wallet's own folders";
  EXPECT_EQ(refused.dapp->refusal, why);
  EXPECT_EQ(sg::unsupported_run(refused), why);
  EXPECT_TRUE(refused.dapp->message.empty());
  EXPECT_EQ(refused.dapp_names.result_path, "");

  const std::string fresh = (elsewhere / "answer.json").string();
  const auto kept = sg::read_request(env_of({{sv::kWcRequest, "/r.json"}, {sv::kWcResult, fresh}}), files);
  EXPECT_EQ(kept.refusal, std::nullopt);
  EXPECT_EQ(kept.dapp_names.result_path, fresh);
}

}  // namespace
