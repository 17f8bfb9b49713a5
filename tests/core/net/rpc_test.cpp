// Endpoint rules, error texts and the readers of JSON-RPC answers.
#include "core/net/rpc.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/net/rpc_read.hpp"
#include "core/net/rpc_trial.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;

TEST(EndpointAllowed, Table) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.mainnet-beta.solana.com", true},
      {"  https://x.example/path  ", true},
      {"https://", false},
      {"https:/", false},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8899", true},
      {"http://127.0.0.1/rpc", true},
      {"http://localhost", true},
      {"http://localhost:8899/", true},
      {"http://localhost.evil.example", false},
      {"http://localhostile.example", false},
      {"http://127.0.0.10:8899", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://10.0.0.5:8899", false},
      {"ftp://example.com", false},
      {"", false},
      // A login part is not the host: this goes to 192.0.2.2 in clear text.
      {"http://localhost:1@192.0.2.2/", false},
      {"http://127.0.0.1@192.0.2.2:8899", false},
      {"http://localhost@evil.example", false},
      {"http://user:pw@localhost:8899/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint_allowed(c.url), c.allowed) << c.url;
}

TEST(ParseEndpointList, SplitsTrimsStripsAndDedupes) {
  const auto list = parse_endpoint_list(
      "https://a.example/, https://b.example//;\nhttps://c.example http://evil.example https://a.example");
  EXPECT_EQ(list, (std::vector<std::string>{"https://a.example", "https://b.example", "https://c.example"}));
  EXPECT_TRUE(parse_endpoint_list(" ,;\n").empty());
}

TEST(EndpointHost, Forms) {
  EXPECT_EQ(endpoint_host("https://rpc.example:8443/path?x=1#f"), "rpc.example:8443");
  EXPECT_EQ(endpoint_host("rpc.example/path"), "rpc.example");
  EXPECT_EQ(endpoint_host("https://a.example?q"), "a.example");
  EXPECT_EQ(endpoint_host("https://a://b"), "a");
  // A login never reaches a label, an agent or an error text.
  EXPECT_EQ(endpoint_host("https://user:secret@rpc.example/key?api-key=k"), "rpc.example");
  EXPECT_EQ(endpoint_host("https://a@b:c@rpc.example:8443"), "rpc.example:8443");
  const auto rpc = Rpc::with_endpoints("https://user:secret@p.example/x", {}, std::nullopt);
  EXPECT_EQ(rpc.active_label(), "p.example");
}

TEST(WithEndpoints, KeepsPrimaryAsGivenAndDropsRepeats) {
  const auto rpc = Rpc::with_endpoints(
      "http://192.168.1.9:8899", {"http://192.168.1.9:8899", " https://a.example// ", "https://a.example", "https://b.example"},
      std::nullopt);
  EXPECT_EQ(rpc.url(), "http://192.168.1.9:8899");
  EXPECT_EQ(rpc.endpoints(),
            (std::vector<std::string>{"http://192.168.1.9:8899", "https://a.example", "https://b.example"}));
  const auto single = Rpc::with_endpoints("https://a.example/", {" https://a.example// "}, std::nullopt);
  EXPECT_EQ(single.endpoints().size(), 1u);
  EXPECT_EQ(single.active_label(), "a.example");
  EXPECT_EQ(rpc.active_label(), "192.168.1.9:8899 (primary, 2 fallbacks)");
  const auto one = Rpc::with_endpoints("https://p.example", {"https://f.example"}, std::nullopt);
  EXPECT_EQ(one.active_label(), "p.example (primary, 1 fallback)");
}

TEST(ExplainRpcText, RulesAndPassThrough) {
  EXPECT_EQ(explain_rpc_text("custom program error: 0x1771", Subject::Swap),
            "Price moved past slippage. Raise slippage and get a new quote.");
  EXPECT_EQ(explain_rpc_text("Error 0X177A here", Subject::Swap),
            "This swap route is stale or the pool rejected it. Get a new quote and try again.");
  EXPECT_EQ(explain_rpc_text("Transaction Simulation Failed: x", Subject::Swap),
            "This swap would fail on-chain. Get a new quote and try again.");
  EXPECT_EQ(explain_rpc_text("Invalid Params", Subject::Swap), "Invalid Params");
}

// Anything but a swap keeps the node's own words.
TEST(ExplainRpcText, OnlyASwapIsCalledASwap) {
  for (const char* text : {"Transaction simulation failed: Error processing Instruction 0: custom program error: 0x1",
                           "custom program error: 0x1771", "Invalid Params"}) {
    EXPECT_EQ(explain_rpc_text(text), text);
    EXPECT_EQ(explain_rpc_text(text, Subject::Transaction), text);
  }
}

TEST(HttpReply, StatusTable) {
  auto transport_text = [](const Reply& r) {
    const auto* f = std::get_if<Fail>(&r);
    return f && f->kind == Fail::Kind::Transport ? f->message : std::string("<not transport>");
  };
  for (long status : {500L, 503L, 401L, 403L, 408L, 429L}) {
    EXPECT_EQ(transport_text(read::http_reply(status, R"({"error":{"code":1,"message":"m"}})")),
              "HTTP " + std::to_string(status));
  }
  EXPECT_EQ(transport_text(read::http_reply(404, "not json")), "HTTP 404");
  EXPECT_EQ(transport_text(read::http_reply(400, R"({"result":1})")), "HTTP 400");
  const Reply rpc_error = read::http_reply(400, R"({"error":{"code":-32602,"message":"bad params"}})");
  ASSERT_TRUE(std::holds_alternative<Fail>(rpc_error));
  EXPECT_EQ(std::get<Fail>(rpc_error).kind, Fail::Kind::JsonRpc);
  EXPECT_EQ(std::get<Fail>(rpc_error).code, -32602);
  EXPECT_EQ(transport_text(read::http_reply(200, "{oops")).rfind("bad JSON: ", 0), 0u);
  EXPECT_TRUE(std::holds_alternative<json>(read::http_reply(200, R"({"result":5})")));
}

TEST(Envelope, ErrorResultAndShape) {
  const Reply err = read::envelope(json::parse(R"({"error":{"code":"x","message":7}})"));
  ASSERT_TRUE(std::holds_alternative<Fail>(err));
  EXPECT_EQ(std::get<Fail>(err).message, "rpc error");
  EXPECT_EQ(std::get<Fail>(err).code, 0);
  for (const auto& [code, want] : {std::pair{"-32005", -32005LL}, {"9223372036854775807", INT64_MAX},
                                   {"9223372036854775808", 0LL}, {"1.5", 0LL}}) {
    const Reply coded = read::envelope(json::parse(std::string(R"({"error":{"code":)") + code + "}}"));
    EXPECT_EQ(std::get<Fail>(coded).code, want) << code;
  }
  EXPECT_TRUE(std::get<json>(read::envelope(json::parse(R"({"jsonrpc":"2.0"})"))).is_null());
  const Reply not_object = read::envelope(json::parse("[1,2]"));
  ASSERT_TRUE(std::holds_alternative<Fail>(not_object));
  EXPECT_EQ(std::get<Fail>(not_object).kind, Fail::Kind::Transport);
}

TEST(Readers, WrongResultTypeIsAnRpcError) {
  const json wrong = "surprise";
  EXPECT_EQ(read::balance(wrong).error().text(), "rpc: unexpected answer to getBalance: expected an object, got a text");
  EXPECT_EQ(read::signatures(json::object()).error().kind(), error::Kind::Rpc);
  EXPECT_EQ(read::token_balances(json::array(), "p").error().kind(), error::Kind::Rpc);
  EXPECT_EQ(read::blockhash(json::object()).error().text(), "rpc: missing blockhash");
  // Members of the wrong type take their defaults.
  EXPECT_EQ(*read::balance(json::parse(R"({"value":-5})")), 0u);
}

// Each batch of getMultipleAccounts is read in full or not at all: a missing
// entry would put every later account on another's address, and a member
// taken as a default would show an account that is not there.
TEST(Readers, MultipleAccountsExactlyAsManyAsAskedEachInFull) {
  const json account{{"lamports", 5u}, {"owner", "O"}, {"data", json::array({"AQI=", "base64"})},
                     {"executable", false}, {"rentEpoch", 0}};
  const auto answer = [](json value) { return json{{"context", {{"slot", 1}}}, {"value", std::move(value)}}; };
  json bad_data = account;
  bad_data["data"] = json::array({"!!!", "base64"});
  json no_owner = account;
  no_owner.erase("owner");
  struct Case {
    const char* what;
    json result;
    bool readable;
  } cases[] = {
      {"an account and a missing one", answer({account, nullptr}), true},
      {"one short", answer({account}), false},
      {"one too many", answer({account, nullptr, account}), false},
      {"data not base64", answer({bad_data, nullptr}), false},
      {"no owner", answer({account, no_owner}), false},
      {"no value", json{{"context", {{"slot", 1}}}}, false},
      {"not an object", json::array({account, nullptr}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read::multiple_accounts(c.result, 2).ok(), c.readable) << c.what;
  const auto read = read::multiple_accounts(cases[0].result, 2);
  ASSERT_TRUE(read);
  ASSERT_TRUE((*read)[0]);
  EXPECT_EQ((*read)[0]->owner, "O");
  EXPECT_EQ((*read)[0]->data, (bytes::Bytes{1, 2}));
  EXPECT_FALSE((*read)[1]);
}

TEST(Readers, StakeMinimumShapes) {
  EXPECT_EQ(*read::stake_minimum(json(5)), 5u);
  EXPECT_EQ(*read::stake_minimum(json::parse(R"({"value":7})")), 7u);
  EXPECT_EQ(*read::stake_minimum(json::object()), 1'000'000'000u);
}

TEST(Readers, TokenBalancesSortAsNumbers) {
  auto entry = [](const char* pubkey, const char* raw, const char* ui) {
    return json{{"pubkey", pubkey},
                {"account", {{"data", {{"parsed", {{"info", {{"mint", "M"}, {"tokenAmount", {{"amount", raw}, {"uiAmountString", ui}, {"decimals", 1}}}}}}}}}}}};
  };
  auto classic = *read::token_balances(
      json{{"value", {entry("a", "95", "9.5"), entry("z", "0", "0"), entry("b", "100", "10"), entry("c", "20", "2")}}}, "T");
  auto extended = *read::token_balances(json{{"value", {entry("d", "100", "10.0"), entry("e", "1005", "100.5")}}}, "X");
  ASSERT_EQ(classic.size(), 3u);  // the emptied account is left out
  for (auto& b : extended) classic.push_back(b);
  read::sort_by_amount(classic);
  std::vector<std::string> order;
  for (const auto& b : classic) order.push_back(b.account);
  EXPECT_EQ(order, (std::vector<std::string>{"e", "b", "d", "a", "c"}));
}

TEST(Readers, ValidatorsDelinquentSortedByStake) {
  const auto v = *read::validators(json::parse(R"({
    "current":[{"votePubkey":"small","activatedStake":10,"commission":300}],
    "delinquent":[{"votePubkey":"big","activatedStake":99}]})"));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].vote_pubkey, "big");
  EXPECT_TRUE(v[0].delinquent);
  EXPECT_EQ(v[1].commission, 300 & 0xff);
}

// The node writes a delegation's epochs as decimal texts; u64::MAX stands
// for a deactivation not asked for.
TEST(Readers, StakeAccountEpochs) {
  constexpr std::uint64_t kNone = UINT64_MAX;
  struct Case {
    const char* delegation;
    std::optional<std::uint64_t> activation;
    std::optional<std::uint64_t> deactivation;
  } cases[] = {
      {R"({"activationEpoch":"12","deactivationEpoch":"18446744073709551615"})", 12, kNone},
      {R"({"activationEpoch":"12","deactivationEpoch":"14"})", 12, 14},
      {R"({"activationEpoch":3,"deactivationEpoch":4})", 3, 4},
      {R"({"activationEpoch":"18446744073709551616","deactivationEpoch":"-1"})", std::nullopt, std::nullopt},
      {R"({"activationEpoch":"12 ","deactivationEpoch":""})", std::nullopt, std::nullopt},
      {R"({"activationEpoch":-2,"deactivationEpoch":null})", std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const json answer = json::array({{{"pubkey", "S"},
                                      {"account",
                                       {{"lamports", 5},
                                        {"data",
                                         {{"parsed",
                                           {{"type", "delegated"},
                                            {"info", {{"stake", {{"delegation", json::parse(c.delegation)}}}}}}}}}}}}});
    const auto read = read::stake_accounts(answer);
    ASSERT_TRUE(read.ok()) << c.delegation;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].activation_epoch, c.activation) << c.delegation;
    EXPECT_EQ((*read)[0].deactivation_epoch, c.deactivation) << c.delegation;
    EXPECT_EQ((*read)[0].state, "delegated");
  }
}

TEST(Readers, Signatures) {
  const auto s = *read::signatures(json::parse(
      R"([{"signature":"s1","slot":4,"err":{"x":1},"memo":"m","blockTime":-3},{"slot":5,"err":null,"blockTime":null},)"
      R"({"blockTime":9223372036854775807},{"blockTime":9223372036854775808}])"));
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2].block_time, INT64_MAX);
  EXPECT_FALSE(s[3].block_time);
  EXPECT_TRUE(s[0].err);
  EXPECT_EQ(s[0].memo, "m");
  EXPECT_EQ(s[0].block_time, -3);
  EXPECT_EQ(s[1].signature, "");
  EXPECT_FALSE(s[1].err);
  EXPECT_FALSE(s[1].block_time);
}

// One reader serves the landing look-up and the send's question to a
// fallback: a status it cannot read is an error, never a landing.
TEST(Readers, SignatureStatusShapes) {
  const struct {
    const char* result;
    std::string read;  // "known processed err", or the error
  } cases[] = {
      {R"({"value":[null]})", "unknown"},
      {R"({"value":[]})", "unknown"},
      {R"({"value":[{"slot":7,"err":null,"confirmationStatus":"finalized"}]})", "known"},
      {R"({"value":[{"err":null,"confirmationStatus":"processed"}]})", "known processed"},
      // A node that names no level: only a rooted block is settled.
      {R"({"value":[{"err":null,"confirmations":null}]})", "known"},
      {R"({"value":[{"err":null,"confirmations":3}]})", "known processed"},
      {R"({"value":[{"err":null}]})", "known processed"},
      {R"({"value":[{"err":null,"confirmationStatus":"rooted"}]})", "known processed"},
      {R"({"value":[{"err":{"InstructionError":[0,{"Custom":1}]},"confirmationStatus":"confirmed"}]})",
       R"(known {"InstructionError":[0,{"Custom":1}]})"},
      {R"({"value":[5]})", "rpc: unexpected answer to getSignatureStatuses: expected a status, got a number"},
      {R"({"value":["finalized"]})", "rpc: unexpected answer to getSignatureStatuses: expected a status, got a text"},
      {R"({"value":{"err":null}})", "rpc: unexpected answer to getSignatureStatuses: expected a list, got an object"},
      {R"([null])", "rpc: unexpected answer to getSignatureStatuses: expected a list, got an array"},
  };
  for (const auto& c : cases) {
    const auto status = read::signature_status(json::parse(c.result));
    std::string read;
    if (!status) {
      read = status.error().text();
    } else {
      read = *status ? "known" : "unknown";
      if (*status && (*status)->processed_only) read += " processed";
      if (*status && !(*status)->err.empty()) read += " " + (*status)->err;
    }
    EXPECT_EQ(read, c.read) << c.result;
  }
}

std::string explain(const char* value) {
  auto r = read::simulation(json{{"value", json::parse(value)}});
  return r ? "OK " + *r : r.error().text();
}

TEST(Simulation, Explanations) {
  const struct {
    const char* value;
    std::string expected;
  } cases[] = {
      {R"({"err":{"InstructionError":[2,{"Custom":6001}]},"logs":["Program log: hi","Program X failed: Error: slippage"]})",
       "Price moved past slippage. Raise slippage and get a new quote. (Program X failed: Error: slippage)"},
      {R"({"err":{"InstructionError":[0,"InvalidAccountData"]}})",
       "Instruction 0: mint account space did not match the Token-2022 extensions."},
      {R"({"err":{"InstructionError":[1,"Weird"]},"logs":null})", "Instruction 1 failed (Weird)."},
      {R"({"err":{"InstructionError":[3,{"Custom":77}]}})", "Instruction 3 rejected (custom 77)."},
      {R"({"err":{"InstructionError":[0,{"InsufficientFundsForRent":{"account_index":1}}]}})",
       "Not enough SOL left for rent. Keep a little SOL in the wallet."},
      {R"({"err":"BlockhashNotFound"})", "simulation failed: \"BlockhashNotFound\""},
      {R"({"err":{"InstructionError":[0,"InsufficientFunds"]},"logs":["Program log: GetAccountDataSize failed"]})",
       "Could not open a token account for the destination. This mint is likely Token-2022 while Send used classic SPL, "
       "or the mint CA is wrong."},
      {R"({"err":null,"unitsConsumed":150,"logs":["a",3,"b"]})", "OK compute units: 150\na\nb"},
      {R"({"err":null,"unitsConsumed":7})", "OK compute units: 7\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(explain(c.value), c.expected) << c.value;
}

TEST(Simulation, KeepsLastThreeMatchingLinesNewestFirst) {
  json logs = json::array();
  for (int i = 0; i < 10; ++i) logs.push_back("Error " + std::to_string(i));
  logs.push_back("quiet line");
  const auto r = read::simulation(json{{"value", {{"err", {{"InstructionError", {0, "Weird"}}}}, {"logs", logs}}}});
  EXPECT_EQ(r.error().text(), "Instruction 0 failed (Weird). (Error 9 \u00b7 Error 8 \u00b7 Error 7)");
}

}  // namespace
}  // namespace tarn_core::rpc
