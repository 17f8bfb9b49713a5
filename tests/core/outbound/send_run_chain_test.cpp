// The one send run against the local chain: the lifetime it signs against,
// where it stops, what it notes before the send, and which answers count.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/outbound/send_run.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/keys.hpp"

namespace tarn_core::send_run {
namespace {

using nlohmann::json;
using tarn_test::shared_chain;

// The wrong answer one faulty node gives. The expected error text quotes it too, so both sides of
// that check use this one constant.
constexpr std::string_view kOtherSignature =
    "1111111111111111111111111111111111111111111111111111111111111111";

// Each test gets new payer and recipient keys, since gtest builds the fixture anew, but the local
// chain is shared by the tests. SetUp therefore resets it before it funds the payer. The helpers
// build what run() takes: signers, a transaction and, where asked for, a nonce account.
class SendRun : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    genesis = chain.control("info")["genesis"].get<std::string>();
    // 10 SOL in lamports. The amount matters: the trial run that has to fail asks for 50 SOL, more
    // than the payer holds.
    chain.control("fund", {{"address", payer.address()}, {"lamports", 10'000'000'000}});
  }

  // The signing callback captures the fixture, so the result must not outlive the test. The fresh
  // key is only pointed to and must stay alive through run(); null means that no new account has
  // to sign.
  Signers signers(const keypair::Keypair* fresh = nullptr) const {
    return {tarn_test::key(payer.address()),
            [this](std::span<const std::uint8_t> message) -> Result<tx::Signature> { return payer.sign(message); },
            fresh};
  }
  // Without a nonce the transaction is signed against a recent blockhash. The recipient is read
  // when this is called, so a test that wants a new one must change it first.
  Transaction transfer(std::uint64_t lamports, std::optional<tx::PublicKey> nonce = std::nullopt) const {
    return {{tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), lamports)}, nonce};
  }
  // A failed read is recorded as a test failure before 0 is returned, so a check that expects 0
  // cannot pass just because the node did not answer.
  std::uint64_t balance(const std::string& address) const {
    auto held = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_balance(address);
    EXPECT_TRUE(held) << held.error().text();
    return held ? *held : 0;
  }

  // A nonce account of the payer's holding an older blockhash, as one made
  // earlier would: the local chain's blockhash never moves on, and a nonce
  // advances only past its own. Its value.
  std::string durable_nonce(std::optional<tx::PublicKey>& address) const {
    // The account is made by the chain first, so that its layout and authority are right;
    // afterwards only the stored nonce value is replaced.
    const json made = chain.control("createNonce", {{"authority", payer.address()}});
    address = tarn_test::key(made["address"].get<std::string>());
    auto account = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt).get_account(address->text());
    EXPECT_TRUE(account && *account);
    // The ASSERT macros return void and cannot be used in a function with a result, so the failure
    // is recorded above and an empty value is returned here.
    if (!account || !*account) return {};
    bytes::Bytes data = (*account)->data;
    // A new public key serves as 32 random bytes, the size of a blockhash, and will not equal the
    // chain's current one.
    const auto older = keypair::Keypair::generate().pubkey();
    // In a nonce account's data the value follows the version (4 bytes), the state (4) and the
    // authority (32), so it starts at byte 40.
    std::copy(older.begin(), older.end(), data.begin() + 40);
    // The balance read above is passed back along with the changed data, so the account keeps its
    // lamports.
    chain.control("setAccount", {{"address", address->text()},
                                 {"lamports", (*account)->lamports},
                                 {"owner", "11111111111111111111111111111111"},
                                 {"data", codec::base64_encode(data)}});
    return codec::base58_encode(older);
  }

  tarn_test::LocalChain& chain = shared_chain();
  keypair::Keypair payer = keypair::Keypair::generate();
  // Not const: the table of send cases puts a new address here for each case.
  std::string to = keypair::Keypair::generate().address();
  std::string genesis;
};

// Each case breaks at most one thing and names the step where the run must stop. The checks then
// compare four accounts of the same run: its result, the notes it handed over, the requests the
// node logged and the balance on the chain.
TEST_F(SendRun, TheStepsAndTheAnswersThatCount) {
  constexpr std::uint64_t kAmount = 100'000'000;
  // A whole JSON-RPC reply that is well formed but names no signature. The run must count it as
  // unconfirmed, not as a success.
  const json with_null = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", nullptr}};
  const json with_other = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", kOtherSignature}};
  struct Case {
    const char* name;
    // Each pair names the node that misbehaves and the rule it follows. Only the main node is
    // given faults, so the fallback answers normally.
    std::vector<std::pair<std::string, json>> faults;  // node, rule
    bool nonce = false;
    std::uint64_t lamports = kAmount;
    bool fallback = false;
    std::optional<Step> stops_at;  // none: sent
    // Kept apart from the step, because a run can stop at Send while its transaction lands: with
    // the answer dropped after processing, the recipient is paid although the run reports a
    // failure.
    bool lands = true;
    std::function<bool(const Error&)> why = {};
  } cases[] = {
      {"a recent blockhash", {}, false, kAmount, false, std::nullopt, true},
      {"a durable nonce", {}, true, kAmount, false, std::nullopt, true},
      {"a trial run that fails", {}, false, 50'000'000'000, false, Step::TrialRun, false,
       [](const Error& e) { return e.text().rfind("Not enough SOL", 0) == 0; }},
      {"a trial run the node cannot give",
       {{"main", {{"kind", "status"}, {"status", 500}, {"method", "simulateTransaction"}}}},
       false, kAmount, false, Step::TrialRun, false,
       [](const Error& e) { return e.kind() == error::Kind::Rpc; }},
      // Carried out, and the answer lost: its fate is unknown to this run.
      {"a lost answer",
       {{"main", {{"kind", "drop"}, {"process", true}, {"method", "sendTransaction"}, {"times", 1}}}},
       false, kAmount, false, Step::Send, true,
       [](const Error& e) { return e.kind() == error::Kind::Rpc; }},
      {"a lost answer the fallback knows landed",
       {{"main", {{"kind", "drop"}, {"process", true}, {"method", "sendTransaction"}, {"times", 1}}}},
       false, kAmount, true, std::nullopt, true},
      {"a node that names another signature",
       {{"main", {{"kind", "body"}, {"method", "sendTransaction"}, {"body", with_other.dump()}}}},
       false, kAmount, true, Step::Send, false,
       [](const Error& e) {
         // The whole text is compared, because the person must see the signature the node named.
         // This case has a fallback too, which must not turn the wrong answer into a success.
         return rpc::is_unconfirmed(e) &&
                e.text() == std::string(rpc::kNotConfirmed) + "\nIt answered with the signature " +
                                std::string(kOtherSignature);
       }},
      {"a node that names none",
       {{"main", {{"kind", "body"}, {"method", "sendTransaction"}, {"body", with_null.dump()}}}},
       false, kAmount, false, Step::Send, false, [](const Error& e) { return rpc::is_unconfirmed(e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the last case's faults and request count. The payer is not funded again, so
    // SetUp's 10 SOL must cover the four cases that land, 0.1 SOL each plus fees.
    chain.control("reset");
    // With a new recipient the balance below is this case's alone: the full amount if it landed, 0
    // if not.
    to = keypair::Keypair::generate().address();
    for (const auto& [node, rule] : c.faults) chain.fault(node, rule);
    std::optional<tx::PublicKey> nonce;
    std::string nonce_value;
    if (c.nonce) nonce_value = durable_nonce(nonce);
    // The client with the fallback can ask node b what became of a transaction when the main
    // node's answer is lost. That is why the same dropped answer fails in one case and succeeds in
    // the next.
    const auto node = c.fallback ? rpc::Rpc::with_endpoints(chain.url(), {chain.node_url("b")}, genesis)
                                 : rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
    std::vector<outbound::SentTransaction> notes;
    const auto out = run(node, transfer(c.lamports, nonce), signers(), [&notes](const outbound::SentTransaction& sent) {
      notes.push_back(sent);
      return Status{};
    });

    if (!c.stops_at) {
      ASSERT_TRUE(out) << out.failure().error.text();
    }
    EXPECT_EQ(balance(to), c.lands ? c.lamports : 0u);
    // A run that succeeded or stopped at Send has asked the node to send; one that stopped earlier
    // must not have. The request log and the number of notes are both held to this.
    const bool reached_send = !c.stops_at || *c.stops_at == Step::Send;
    EXPECT_EQ(chain.count("main", "sendTransaction") > 0, reached_send);
    // Noted once, just before the send, with the transaction's own id.
    ASSERT_EQ(notes.size(), reached_send ? 1u : 0u);
    std::string own;
    if (c.stops_at) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.failure().step, *c.stops_at);
      if (c.why) {
        EXPECT_TRUE(c.why(out.failure().error)) << out.failure().error.text();
      }
      // The run's own id comes with the failure as well, so a transaction whose fate is unknown
      // can still be looked up.
      own = out.failure().signature;
      // The result's own signature() stays empty on a failure, even when the failure carries an
      // id, so a caller cannot take one for the other.
      EXPECT_FALSE(out.signature());
    } else {
      own = out->signature;
      EXPECT_NE(out->report.find("success"), std::string::npos) << out->report;
      EXPECT_EQ(*out.signature(), own);
      auto landed = node.get_transaction(own);
      ASSERT_TRUE(landed) << landed.error().text();
      EXPECT_FALSE(landed->is_null());
    }
    // A 64-byte signature usually takes 87 or 88 base58 characters. This is checked for the failed
    // trial runs too, which shows that signing comes before the trial run.
    EXPECT_EQ(own.size() >= 87, true) << own;
    if (!notes.empty()) {
      EXPECT_EQ(notes[0].signature, own);
      EXPECT_EQ(notes[0].nonce_account, nonce ? nonce->text() : "");
      EXPECT_EQ(notes[0].blockhash.empty(), false);
      if (nonce) {
        EXPECT_EQ(notes[0].blockhash, nonce_value);
      }
      // A recent blockhash expires, so its note carries the last block height at which it is
      // valid. A nonce has no such height, and the note holds 0.
      EXPECT_EQ(notes[0].last_valid_height > 0, !nonce);
    }
    if (nonce && c.lands) {
      // Signed against the nonce, which the transaction itself moved on.
      auto now = node.get_nonce(nonce->text());
      ASSERT_TRUE(now) << now.error().text();
      EXPECT_NE(now->blockhash.text(), nonce_value);
    }
  }
}

// The cases follow the order of the run: lifetime, signatures, note. Each must stop at its own
// step with its exact text, and the node must see no send request.
TEST_F(SendRun, NothingLeavesBeforeItsLifetimeSignaturesAndNote) {
  const keypair::Keypair uninitialized = keypair::Keypair::generate();
  // The account exists and the system program owns it, but its data is all zero bytes ('A' is zero
  // in base64). The run thus fails on the missing initialization and not on a missing account.
  chain.control("setAccount", {{"address", uninitialized.address()},
                               {"lamports", 1'447'680},
                               {"owner", "11111111111111111111111111111111"},
                               {"data", std::string(108, 'A')}});
  // This key pays in the second transfer below, so the message needs its signature, but signers()
  // is called there without it: two needed, one given.
  const keypair::Keypair fresh = keypair::Keypair::generate();
  const auto node = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  struct Case {
    const char* name;
    Transaction transaction;
    Signers signers;
    BeforeSend note;
    Step step;
    std::string text;
  } cases[] = {
      {"a nonce account that is not initialized", transfer(1'000'000, tarn_test::key(uninitialized.address())),
       signers(), {}, Step::Lifetime, "The account is not an initialized nonce account"},
      {"a signer that refuses", transfer(1'000'000),
       {tarn_test::key(payer.address()),
        [](std::span<const std::uint8_t>) -> Result<tx::Signature> {
          return Error::message("Watch-only account \u2014 it cannot sign");
        },
        nullptr},
       {}, Step::Sign, "Watch-only account \u2014 it cannot sign"},
      // The new account signs too; without its key the message has a signer short.
      {"a new account without its key",
       {{tx::system_transfer(tarn_test::key(payer.address()), tarn_test::key(to), 1'000'000),
         tx::system_transfer(tarn_test::key(fresh.address()), tarn_test::key(to), 1)},
        std::nullopt},
       signers(), {}, Step::Sign, "need 2 signatures, got 1"},
      {"a note that cannot be written", transfer(1'000'000), signers(),
       [](const outbound::SentTransaction&) -> Status { return Error::message("disk full"); }, Step::Note,
       "The transaction could not be noted before sending, so it was not sent: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the request count over, so that the zero below speaks for this case alone.
    chain.control("clearLog");
    const auto out = run(node, c.transaction, c.signers, c.note);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.failure().step, c.step);
    EXPECT_EQ(out.failure().error.text(), c.text);
    EXPECT_EQ(chain.count("main", "sendTransaction"), 0u);
  }
  // The cases share one recipient, so a single look after the loop covers them all.
  EXPECT_EQ(balance(to), 0u);
}

// A new stake account, the one builder and the new account's signature.
TEST_F(SendRun, ANewStakeAccountIsDelegatedWithItsOwnSignature) {
  const json validator = chain.control("addValidator");
  const auto node = rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  const std::uint64_t minimum = minimum_delegation(node);
  EXPECT_EQ(minimum, 1'000'000'000u);
  // A stake account must hold its rent on top of what it delegates, so the builder is given both
  // amounts.
  auto rent = node.get_min_rent(tx::kStakeAccountSpace);
  ASSERT_TRUE(rent) << rent.error().text();
  const keypair::Keypair stake = keypair::Keypair::generate();
  auto ixs = tx::delegate_new_stake(tarn_test::key(payer.address()), tarn_test::key(stake.address()),
                                    tarn_test::key(validator["votePubkey"].get<std::string>()), minimum, *rent);
  ASSERT_TRUE(ixs) << ixs.error().text();
  // The stake key is passed as the fresh signer, because creating an account needs that account's
  // signature. No note callback is given: it may be left out.
  const auto out = run(node, {std::move(*ixs), std::nullopt}, signers(&stake));
  ASSERT_TRUE(out) << out.failure().error.text();
  // Exactly the delegation and the rent: the payer bears the fee, so nothing is taken from the new
  // account.
  EXPECT_EQ(balance(stake.address()), minimum + *rent);
  auto stakes = node.get_stake_accounts(payer.address());
  ASSERT_TRUE(stakes) << stakes.error().text();
  ASSERT_EQ(stakes->size(), 1u);
  EXPECT_EQ((*stakes)[0].voter, validator["votePubkey"].get<std::string>());

  // The network's minimum unreadable: the one fallback.
  chain.fault("main", {{"kind", "status"}, {"status", 500}, {"method", "getStakeMinimumDelegation"}});
  EXPECT_EQ(minimum_delegation(node), tx::kFallbackMinimumDelegation);
}

// A sentence followed by details in brackets is split: "Not enough SOL. (Program ...)" gives the
// sentence, then "Nothing was sent.", then the details on a new line without their brackets. Text
// with no sentence to show, such as "simulation failed: odd (no logs)", is kept whole under a
// general one.
TEST(SendRunTold, TheTrialRunsWordsAreASentenceAndItsDetails) {
  struct Case {
    Error error;
    std::string text;
  } cases[] = {
      {Error::rpc("HTTP 500"), "Could not reach the network to check this send. Nothing was sent.\nrpc: HTTP 500"},
      {Error::message("Not enough SOL. (Program 111 invoke [1]\nProgram 111 failed)"),
       "Not enough SOL. Nothing was sent.\nProgram 111 invoke [1]\nProgram 111 failed"},
      // An instruction's number and error name, or the node's raw answer,
      // are the details of a sentence.
      {Error::message("Instruction 2 failed (IncorrectProgramId). (Program Stake1 invoke [1] \u00b7 Program Stake1 "
                      "failed: incorrect program id for instruction)"),
       "The network refused this send in its trial run. Nothing was sent.\nInstruction 2 failed "
       "(IncorrectProgramId).\nProgram Stake1 invoke [1] \u00b7 Program Stake1 failed: incorrect program id for "
       "instruction"},
      {Error::message("simulation failed: odd (no logs)"),
       "The network refused this send in its trial run. Nothing was sent.\nsimulation failed: odd (no logs)"},
  };
  for (const auto& c : cases) EXPECT_EQ(trial_run_told(c.error, "this send").text(), c.text);
}

// One telling of a failed run for every page: where it stopped decides the
// sentence, and only the page's own words differ.
TEST(SendRunTold, AFailureIsToldByTheStepItStoppedAt) {
  // The three texts are what the page calls its transaction, what to look at when the fate of a
  // send is unknown, and its sentence for one already sent. If the last is empty, as for the stake
  // page, the node's own words are shown.
  const PageWords send{"this send", "Look at Activity first.", "Already paid."};
  const PageWords stake{"this transaction", "Load your stake accounts first.", {}};
  const Error already = Error::message(std::string(rpc::kAlreadySent));
  const Error unconfirmed = Error::message(std::string(rpc::kNotConfirmed) + "\nnode said x");
  struct Case {
    const char* what;
    Failure failure;
    // A reference, so the page words above must be declared before the table and outlive it.
    const PageWords& words;
    std::string text;
  } cases[] = {
      {"no blockhash, node down", {Step::Lifetime, Error::rpc("HTTP 503"), {}}, send,
       "Could not reach the network. Nothing was sent.\nrpc: HTTP 503"},
      {"no nonce", {Step::Lifetime, Error::message("nonce account not found"), {}}, stake,
       "The network's answer could not be read. Nothing was sent.\nnonce account not found"},
      {"a signer that refused", {Step::Sign, Error::message("Watch-only"), {}}, send, "Watch-only"},
      {"a note not written", {Step::Note, Error::message("disk full"), {}}, stake, "disk full"},
      {"a trial run that failed", {Step::TrialRun, Error::rpc("HTTP 500"), {}}, stake,
       "Could not reach the network to check this transaction. Nothing was sent.\nrpc: HTTP 500"},
      {"already sent, the page's words", {Step::Send, already, "5ig"}, send,
       "Already paid.\nThe network already has this transaction: 5ig"},
      {"already sent, unsigned", {Step::Send, already, ""}, send, "Already paid."},
      {"already sent, the node's words", {Step::Send, already, "5ig"}, stake, std::string(rpc::kAlreadySent)},
      {"unconfirmed", {Step::Send, unconfirmed, "5ig"}, send, unconfirmed.text()},
      {"node down while sending", {Step::Send, Error::rpc("timeout"), "5ig"}, stake,
       "Load your stake accounts first.\nrpc: timeout"},
      {"node refused", {Step::Send, Error::message("blockhash not found"), "5ig"}, send,
       "The network did not take this send.\nblockhash not found"},
  };
  // Failures at Sign and Note keep their text unchanged, and those at TrialRun read as
  // trial_run_told words them. At Send the kind of error decides: no answer leads to the page's
  // advice to look first, a refusal says the network did not take it, and neither claims that
  // nothing was sent.
  for (const auto& c : cases) EXPECT_EQ(failure_told(c.failure, c.words).text(), c.text) << c.what;
}

}  // namespace
}  // namespace tarn_core::send_run
