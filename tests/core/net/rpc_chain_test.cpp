// The JSON-RPC client against the local chain: failover, cluster checks,
// bad answers, the typed reads and simulation.
#include "core/net/rpc.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/codec.hpp"
#include "tests/support/chain.hpp"

namespace tarn_core::rpc {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;

// Fixture for tests that share one local chain process. The reset before each test drops the
// faults, logs and node settings that the previous one left there.
class RpcChain : public ::testing::Test {
 protected:
  void SetUp() override { shared_chain().control("reset"); }
  tarn_test::LocalChain& chain = shared_chain();

  // Returns only the address. The chain keeps the key, which is why a later signedTransfer can
  // name the sender by address alone.
  std::string funded(std::uint64_t lamports) {
    const std::string address = chain.keypair();
    chain.control("fund", {{"address", address}, {"lamports", lamports}});
    return address;
  }
};

TEST_F(RpcChain, Status429MovesToFallbackAndActiveIsRemembered) {
  // Only getBalance fails. The main node can still tell its genesis hash, which the client needs
  // here for comparison with the fallback, since no expected hash is given.
  chain.fault("main", {{"kind", "status"}, {"status", 429}, {"method", "getBalance"}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {chain.node_url("b"), chain.node_url("c")}, std::nullopt);
  const std::string address = funded(1234);
  auto balance = rpc.get_balance(address);
  ASSERT_TRUE(balance) << balance.error().text();
  EXPECT_EQ(*balance, 1234u);
  // Index 0 is the primary, so 1 is the first fallback. The label counts fallbacks only, hence "1
  // of 2" with three endpoints.
  EXPECT_EQ(rpc.active(), 1u);
  EXPECT_EQ(rpc.active_label(), endpoint_host(chain.url()) + " (fallback 1 of 2)");

  // The next call starts at the fallback: the primary is not asked again.
  chain.control("clearLog");
  ASSERT_TRUE(rpc.get_balance(address));
  EXPECT_EQ(chain.count("main", "getBalance"), 0u);
  EXPECT_EQ(chain.count("b", "getBalance"), 1u);
  // A clone shares the active endpoint.
  const Rpc clone = rpc;
  EXPECT_EQ(clone.active(), 1u);
}

TEST_F(RpcChain, ErrorEveryNodeSharesStopsWithoutFallback) {
  // With no method named, the rule covers every call to the main node. Invalid parameters would be
  // refused by any node, so asking another one is pointless and the first answer is final.
  chain.fault("main", {{"kind", "rpcError"}, {"code", -32602}, {"message", "Invalid params: bad"}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {chain.node_url("b")}, std::nullopt);
  auto r = rpc.get_balance(funded(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid params: bad");
  EXPECT_EQ(chain.count("b", "getBalance"), 0u);
  // The fallback is not even asked for its genesis hash: the client decides to stop before it
  // starts checking clusters.
  EXPECT_EQ(chain.count("b", "getGenesisHash"), 0u);
  EXPECT_EQ(rpc.active(), 0u);
}

TEST_F(RpcChain, RetryableRpcErrorMovesOn) {
  // An unhealthy node says nothing about the request itself, so unlike invalid parameters this
  // code sends the client on. The fault is limited to getEpochInfo so that the main node can still
  // give its genesis hash.
  chain.fault("main", {{"kind", "rpcError"}, {"code", -32005}, {"message", "Node is unhealthy"}, {"method", "getEpochInfo"}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {chain.node_url("b")}, std::nullopt);
  ASSERT_TRUE(rpc.get_epoch_info());
  EXPECT_EQ(rpc.active(), 1u);
}

TEST_F(RpcChain, FallbackOfAnotherClusterIsNeverSentTheRequest) {
  // The main node is about to fail every call, so the expected hash is fetched through the control
  // channel and handed to the client.
  const std::string genesis = chain.control("info")["genesis"];
  chain.control("setNode", {{"node", "other"}, {"genesis", "11111111111111111111111111111111"}});
  chain.fault("main", {{"kind", "status"}, {"status", 500}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {chain.node_url("other"), chain.node_url("good")}, genesis);
  const std::string address = funded(5);
  ASSERT_TRUE(rpc.get_balance(address));
  // Asked twice so that the counts below show what is remembered: one genesis check for the wrong
  // node, and both balance calls answered by the good one.
  ASSERT_TRUE(rpc.get_balance(address));
  EXPECT_EQ(chain.count("other", "getBalance"), 0u);
  EXPECT_EQ(chain.count("other", "getGenesisHash"), 1u);  // the verdict is stored
  EXPECT_EQ(chain.count("good", "getBalance"), 2u);
  // The skipped node keeps its place in the list, so the good one is number 2.
  EXPECT_EQ(rpc.active(), 2u);

  // There is one entry for each endpoint, in the order they were given, including those that may
  // not be used. A text outcome is the reason for a failure; a pair of numbers means that the node
  // answered.
  const auto health = rpc.health();
  ASSERT_EQ(health.size(), 3u);
  EXPECT_EQ(std::get<std::string>(health[0].outcome), "HTTP 500");
  EXPECT_EQ(std::get<std::string>(health[1].outcome), "different cluster (genesis hash mismatch)");
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((std::holds_alternative<std::pair<std::uint64_t, unsigned __int128>>(health[2].outcome)));
}

TEST_F(RpcChain, WithoutGenesisAndPrimaryDownNoFallbackIsUsed) {
  // Every call to the main node fails, including the one for its genesis hash. With no hash given
  // either, the client cannot tell whether the fallback is on the same cluster, so it leaves it
  // alone and returns the first error.
  chain.fault("main", {{"kind", "status"}, {"status", 401}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {chain.node_url("b")}, std::nullopt);
  auto r = rpc.get_balance(funded(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "rpc: HTTP 401");
  EXPECT_EQ(chain.count("b", "getBalance"), 0u);
}

TEST_F(RpcChain, HangPastTheTimeoutMovesOn) {
  // The main node holds back its answer for 20,000 ms, far past the timeout set below. The genesis
  // hash is passed in because a hanging node cannot supply it.
  chain.fault("main", {{"kind", "hang"}, {"ms", 20000}});
  auto rpc = Rpc::with_endpoints(chain.url(), {chain.node_url("b")}, chain.control("info")["genesis"].get<std::string>())
                 .with_timeout(1);
  auto slot = rpc.get_epoch_info();
  ASSERT_TRUE(slot) << slot.error().text();
  EXPECT_EQ(rpc.active(), 1u);
}

TEST_F(RpcChain, DroppedSocketIsATransportFailure) {
  chain.fault("main", {{"kind", "drop"}});
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  auto r = rpc.get_epoch_info();
  ASSERT_FALSE(r);
  // Only the kind is checked, because the wording comes from the transport. With no fallback to
  // try, the failure reaches the caller.
  EXPECT_EQ(r.error().kind(), error::Kind::Rpc);
}

TEST_F(RpcChain, BadAnswersGiveRpcErrors) {
  // The cases fail one layer after another: text that is not JSON, JSON that is no object, a
  // result of the wrong shape, and bodies over the size limit. Each layer has its own words, so a
  // report shows how far the answer got.
  const struct {
    json rule;
    std::string prefix;
  } cases[] = {
      {{{"kind", "body"}, {"body", "{\"jsonrpc\":\"2.0\",\"result\":"}}, "rpc: bad JSON: "},
      {{{"kind", "body"}, {"body", "[1,2,3]"}}, "rpc: bad JSON-RPC answer: expected an object, got an array"},
      {{{"kind", "body"}, {"body", "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"lots\"}"}},
       "rpc: unexpected answer to getBalance: expected an object, got a text"},
      {{{"kind", "body"}, {"size", kMaxResponseBytes + 10}}, "rpc: response body larger than"},
      // A balance is a few dozen bytes: a big answer is refused long before the general cap.
      {{{"kind", "body"}, {"size", 100'000}}, "rpc: response body larger than 65536 bytes"},
  };
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  const std::string address = funded(1);
  for (const auto& c : cases) {
    // The previous rule would otherwise stay active and could answer in place of this one.
    chain.control("clearFaults");
    chain.fault("main", c.rule);
    auto r = rpc.get_balance(address);
    ASSERT_FALSE(r) << c.rule.dump();
    EXPECT_EQ(r.error().text().rfind(c.prefix, 0), 0u) << r.error().text();
  }
}

// A node answering with a value nested 150,000 deep gets an error, not a
// crash, from every reader, whatever the method's own cap.
TEST_F(RpcChain, DeeplyNestedAnswersAreRefused) {
  // The brackets are balanced, so this is valid JSON of 300,000 characters and only its depth is
  // wrong. The expected error names the nesting, which shows that the body got past the size
  // limits of both readers.
  const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');
  // Once as the result and once inside an error message, because an error answer is parsed as
  // well.
  for (const std::string& body : {"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":" + deep + "}",
                                  "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":1,\"message\":" + deep + "}}"}) {
    chain.control("clearFaults");
    chain.fault("main", {{"kind", "body"}, {"body", body}});
    const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
    auto sigs = rpc.get_signatures(funded(1), 10);
    ASSERT_FALSE(sigs);
    EXPECT_EQ(sigs.error().text(), "rpc: bad JSON: nested deeper than 64 levels");
    // Eighty-eight times "1" stands in for a signature that no transaction has.
    auto tx = rpc.get_transaction(std::string(88, '1'));
    ASSERT_FALSE(tx);
    EXPECT_EQ(tx.error().text(), "rpc: bad JSON: nested deeper than 64 levels");
  }
}

TEST_F(RpcChain, RequestBodyIsSortedJsonRpc) {
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  ASSERT_TRUE(rpc.get_transaction("1111111111111111111111111111111111111111111111111111111111111111"));
  const json entry = chain.control("log", {{"node", "main"}, {"method", "getTransaction"}}).at(0);
  // A node refuses to return versioned transactions unless the request names the highest version
  // it accepts, so the 0 has to be sent along.
  EXPECT_EQ(entry["params"][1],
            json::parse(R"({"commitment":"confirmed","encoding":"jsonParsed","maxSupportedTransactionVersion":0})"));
}

TEST_F(RpcChain, TokenBalancesAfterMintAndTransfer) {
  const std::string alice = funded(10'000'000'000);
  const std::string bob = funded(10'000'000'000);
  // The three mints differ in decimals, and mint_b belongs to the Token-2022 program, so the list
  // has to join the accounts of two token programs and scale each amount by its own mint.
  const std::string mint_a = chain.control("createMint", {{"decimals", 2}})["mint"];
  const std::string mint_b = chain.control("createMint", {{"decimals", 0}, {"program", "token-2022"}})["mint"];
  const std::string mint_c = chain.control("createMint", {{"decimals", 1}})["mint"];
  chain.control("mintTo", {{"mint", mint_a}, {"owner", alice}, {"amount", "1000"}});  // 10
  chain.control("mintTo", {{"mint", mint_b}, {"owner", alice}, {"amount", "9"}});     // 9
  chain.control("mintTo", {{"mint", mint_c}, {"owner", alice}, {"amount", "1"}});
  // This was the whole balance, so the sender's token account still exists but holds zero.
  chain.control("transferTokens", {{"mint", mint_c}, {"from", alice}, {"to", bob}, {"amount", "1"}});
  chain.control("transferTokens", {{"mint", mint_a}, {"from", alice}, {"to", bob}, {"amount", "50"}});

  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  auto tokens = rpc.get_tokens(alice);
  ASSERT_TRUE(tokens) << tokens.error().text();
  ASSERT_EQ(tokens->size(), 2u);  // the emptied account of mint_c is left out
  EXPECT_EQ((*tokens)[0].mint, mint_a);
  // 1000 - 50 leaves 950 raw units, and two decimals make that 9.5, written without the trailing
  // zero. The larger holding is expected first, 9.5 before 9 here and 0.5 before 0.1 for the
  // receiver.
  EXPECT_EQ((*tokens)[0].ui_amount, "9.5");
  EXPECT_EQ((*tokens)[0].amount_raw, "950");
  EXPECT_EQ((*tokens)[0].decimals, 2);
  EXPECT_EQ((*tokens)[0].program, kTokenProgram);
  EXPECT_EQ((*tokens)[1].mint, mint_b);
  EXPECT_EQ((*tokens)[1].ui_amount, "9");
  EXPECT_EQ((*tokens)[1].program, kToken2022Program);

  auto bobs = rpc.get_tokens(bob);
  ASSERT_TRUE(bobs);
  ASSERT_EQ(bobs->size(), 2u);
  EXPECT_EQ((*bobs)[0].ui_amount, "0.5");
  EXPECT_EQ((*bobs)[1].ui_amount, "0.1");

  // The program is told by the owner of the mint's account. An ordinary wallet exists but is no
  // token, and an address without an account is not found; the two get different texts.
  EXPECT_EQ(*rpc.token_program_for_mint(mint_b), kToken2022Program);
  EXPECT_EQ(rpc.token_program_for_mint(alice).error().text(), "That mint is not an SPL token on this cluster.");
  EXPECT_EQ(rpc.token_program_for_mint(chain.keypair()).error().text(),
            "Mint not found on this cluster. Check the token CA.");
}

TEST_F(RpcChain, StakeAccountAfterDelegationAndValidators) {
  const std::string owner = funded(5'000'000'000);
  // The validator with the larger stake is the delinquent one, so the order checked below cannot
  // come from listing healthy validators first.
  const json big = chain.control("addValidator", {{"activatedStake", 900}, {"delinquent", true}});
  const json small = chain.control("addValidator", {{"activatedStake", 100}, {"commission", 7}});
  const json stake = chain.control("createStake", {{"owner", owner}, {"lamports", 2'000'000'000}, {"voter", small["votePubkey"]}});
  // Without a voter the account is set up but not delegated, so its voter and epochs have to stay
  // unset.
  const json idle = chain.control("createStake", {{"owner", owner}, {"lamports", 1'000'000'000}});
  // This stake has another owner and must not show up in the list read below.
  chain.control("createStake", {{"owner", funded(5'000'000'000)}, {"lamports", 1'000'000'000}});

  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  auto accounts = rpc.get_stake_accounts(owner);
  ASSERT_TRUE(accounts) << accounts.error().text();
  ASSERT_EQ(accounts->size(), 2u);
  // The order of the accounts is not fixed, so each is picked by its address.
  const auto& delegated = (*accounts)[0].address == stake["address"] ? (*accounts)[0] : (*accounts)[1];
  const auto& initialized = (*accounts)[0].address == idle["address"] ? (*accounts)[0] : (*accounts)[1];
  EXPECT_EQ(delegated.state, "delegated");
  EXPECT_EQ(delegated.voter, small["votePubkey"].get<std::string>());
  EXPECT_EQ(delegated.lamports, 2'000'000'000u);
  EXPECT_EQ(initialized.state, "initialized");
  EXPECT_FALSE(initialized.voter);
  // Delegated in this epoch, no deactivation asked for; no epochs without a delegation.
  EXPECT_EQ(delegated.activation_epoch, rpc.get_epoch_info()->epoch);
  // The largest 64-bit value is how Solana marks a stake that nobody has asked to deactivate.
  EXPECT_EQ(delegated.deactivation_epoch, UINT64_MAX);
  EXPECT_FALSE(initialized.activation_epoch);
  EXPECT_FALSE(initialized.deactivation_epoch);

  auto validators = rpc.get_vote_accounts();
  ASSERT_TRUE(validators);
  // The chain may have validators of its own, so only a lower bound is certain.
  ASSERT_GE(validators->size(), 2u);
  // 900 against 100: the higher stake comes first, and being delinquent does not move it back.
  EXPECT_EQ((*validators)[0].vote_pubkey, big["votePubkey"]);
  EXPECT_TRUE((*validators)[0].delinquent);
  auto minimum = rpc.get_stake_minimum_delegation();
  ASSERT_TRUE(minimum);
  EXPECT_GT(*minimum, 0u);
}

TEST_F(RpcChain, HistoryAfterSeveralSends) {
  const std::string from = funded(10'000'000'000);
  const std::string to = chain.keypair();
  std::vector<std::string> sent;
  for (int i = 0; i < 3; ++i) {
    // Each amount is one lamport more than the last, so no two airdrops are the same transaction
    // and each gets its own signature.
    sent.push_back(chain.control("airdrop", {{"address", to}, {"lamports", 1'000'000'000 + i}})["signature"]);
  }
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  auto history = rpc.get_signatures(to, 2);
  ASSERT_TRUE(history) << history.error().text();
  // Three were sent and two asked for, so the oldest is dropped and the newest stands first.
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].signature, sent[2]);
  EXPECT_EQ((*history)[1].signature, sent[1]);
  EXPECT_GT((*history)[0].slot, (*history)[1].slot);
  EXPECT_TRUE((*history)[0].block_time);
  EXPECT_FALSE((*history)[0].err);

  auto tx = rpc.get_transaction(sent[0]);
  ASSERT_TRUE(tx);
  const json& ix = (*tx)["transaction"]["message"]["instructions"][0];
  EXPECT_EQ(ix["parsed"]["type"], "transfer");
  EXPECT_EQ(ix["parsed"]["info"]["destination"], to);
  EXPECT_EQ(ix["parsed"]["info"]["lamports"], 1'000'000'000);
  // An unknown signature is a successful answer holding null, not an error. Callers have to check
  // for null before reading fields.
  EXPECT_TRUE(rpc.get_transaction(std::string(88, '1'))->is_null());
  // The three airdrops add up to 3 x 1,000,000,000 + 0 + 1 + 2.
  EXPECT_EQ(*rpc.get_balance(to), 3'000'000'003u);
}

TEST_F(RpcChain, AccountsBlockhashRentAndAirdrop) {
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  const std::string address = chain.keypair();
  auto sig = rpc.request_airdrop(address, 1'000'000'000);
  ASSERT_TRUE(sig) << sig.error().text();
  EXPECT_TRUE(codec::base58_decode(*sig));
  EXPECT_EQ(*rpc.get_balance(address), 1'000'000'000u);
  // An address that has no account reads as a balance of zero, not as an error.
  EXPECT_EQ(*rpc.get_balance(chain.keypair()), 0u);

  std::vector<std::string> addresses;
  // Only the last of the 250 addresses has an account, so it can be found at index 249 only if the
  // partial answers are joined in the right order.
  for (int i = 0; i < 250; ++i) addresses.push_back(i == 249 ? address : chain.keypair());
  chain.control("clearLog");
  auto batch = rpc.get_multiple_accounts(addresses);
  ASSERT_TRUE(batch) << batch.error().text();
  ASSERT_EQ(batch->size(), 250u);
  // A node takes at most 100 addresses in one call, so 250 are split into 100, 100 and 50.
  EXPECT_EQ(chain.count("main", "getMultipleAccounts"), 3u);
  // A missing account leaves an empty entry in its place, so the positions keep matching the
  // addresses asked for.
  EXPECT_FALSE((*batch)[0]);
  ASSERT_TRUE((*batch)[249]);
  EXPECT_EQ((*batch)[249]->owner, "11111111111111111111111111111111");

  auto account = rpc.account_fetch()(*tx::PublicKey::parse(address));
  // There are two layers to check: whether the read worked, and whether the account exists.
  ASSERT_TRUE(account && *account);
  EXPECT_EQ((**account).lamports, 1'000'000'000u);
  EXPECT_FALSE(*rpc.get_account(chain.keypair()));

  auto hash = rpc.get_latest_blockhash();
  ASSERT_TRUE(hash);
  EXPECT_EQ(codec::base58_decode(*hash)->size(), 32u);
  // Rent for an empty account covers 128 bytes of overhead: 128 x 3,480 lamports a year x 2 years
  // = 890,880.
  EXPECT_EQ(*rpc.get_min_rent(0), 890'880u);
  auto epoch = rpc.get_epoch_info();
  ASSERT_TRUE(epoch);
  EXPECT_GT(epoch->absolute_slot, 0u);
}

// A batch answered with more or fewer entries than its addresses fails the
// whole read: an account never lands on another's address, and a missing one
// is never taken as an account that does not exist.
TEST_F(RpcChain, ABatchAnsweredLongOrShortFailsTheWholeRead) {
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  std::vector<std::string> addresses;
  // These go out as batches of 100 and 50. None of the answer sizes below matches the first batch,
  // so the read fails there, whether one entry is missing or one is too many.
  for (int i = 0; i < 150; ++i) addresses.push_back(chain.keypair());
  for (std::size_t answered : {std::size_t{0}, std::size_t{1}, std::size_t{99}, std::size_t{101}, std::size_t{130}}) {
    json value = json::array();
    for (std::size_t i = 0; i < answered; ++i) {
      // Every entry is well formed, so the count is the only thing wrong with the answer.
      value.push_back({{"data", {"", "base64"}}, {"executable", false}, {"lamports", i + 1},
                       {"owner", "11111111111111111111111111111111"}, {"rentEpoch", 0}, {"space", 0}});
    }
    chain.control("reset");
    chain.fault("main", {{"kind", "body"},
                         {"method", "getMultipleAccounts"},
                         {"body", json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"context", {{"slot", 1}}}, {"value", value}}}}.dump()}});
    auto batch = rpc.get_multiple_accounts(addresses);
    ASSERT_FALSE(batch) << answered;
    EXPECT_EQ(batch.error().text(), "unreadable accounts") << answered;
  }
  // The chain is shared, so the last made-up answer is not left behind for whoever uses it next.
  chain.control("reset");
}

TEST_F(RpcChain, SimulationExplainsAFailedRun) {
  const std::string from = funded(1'000'000'000);
  const std::string to = chain.keypair();
  const auto rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  // A stale blockhash still simulates: the node replaces it.
  const json ok = chain.control("signedTransfer", {{"from", from}, {"to", to}, {"lamports", 5'000'000}, {"blockhash", "11111111111111111111111111111111"}});
  auto report = rpc.simulate(ok["transaction"]);
  ASSERT_TRUE(report) << report.error().text();
  // The report begins with the compute units; only this first line is fixed here.
  EXPECT_EQ(report->rfind("compute units: 150\n", 0), 0u) << *report;

  // Fifty SOL from a wallet holding one, so the System Program, whose id is the row of ones, fails
  // with its code 0x1. The client puts a plain explanation first and keeps the program's own words
  // in brackets.
  const json too_much = chain.control("signedTransfer", {{"from", from}, {"to", to}, {"lamports", 50'000'000'000}});
  auto failed = rpc.simulate(too_much["transaction"]);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "Not enough SOL in this wallet for this amount plus fees. "
            "(Program 11111111111111111111111111111111 failed: custom program error: 0x1)");
  // Neither simulation may change the chain: even the first transfer, which ran without error, has
  // moved nothing.
  EXPECT_EQ(*rpc.get_balance(to), 0u);
}

}  // namespace
}  // namespace tarn_core::rpc
