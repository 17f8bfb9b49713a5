// The dApp worker on the local chain: a signed message verified by tweetnacl
// over exactly its bytes, a signed list the chain accepts, a sign-and-send
// that lands, and requests that are refused before anything is signed.
#include <gtest/gtest.h>

#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/keys.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "ui/pages/signer/runs/dapp_model.hpp"

namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
using nlohmann::json;

namespace {

// Runs sign-request JSON through the plan and the signing worker, then checks the answer against
// the local chain. The fixture makes a fresh funded wallet and a record with the same address for
// each test; one helper builds unsigned transfers, and another turns a request into a plan and
// passes it to run_wc with the record, the tick and the unlocked wallet. Message signatures are
// verified by a Node script, separate from the code under test. The chain is shared between tests,
// so send counts are compared with an earlier reading, and payees are newly generated addresses.
std::string oracle_script() { return (tarn_test::source_dir() / "tests/ui/pages/signer/dapp_oracle.mjs").string(); }

class DappRun : public ::testing::Test {
 protected:
  // The record must repeat the wallet's own address, because run_wc refuses a record made for
  // another one. The 5 SOL (5,000,000,000 lamports) covers every transfer here that should land,
  // and also the 2 SOL ones that must not, so a stranger's zero balance is not explained by a lack
  // of funds.
  void SetUp() override {
    wallet.keypair = tc::keypair::Keypair::generate();
    wallet.address = wallet.keypair->address();
    wallet.key_type = "private_key";
    chain.control("fund", {{"address", wallet.address}, {"lamports", 5'000'000'000ULL}});
    record.id = "w1";
    record.name = "Main";
    record.address = wallet.address;
    record.key_type = "private_key";
  }

  tc::rpc::Rpc rpc() const { return tc::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt); }
  std::uint64_t balance(const std::string& address) const { return *rpc().get_balance(address); }
  // An unsigned transfer from the wallet, on the chain's current blockhash.
  std::string transfer(const std::string& to, std::uint64_t lamports) const {
    auto blockhash = rpc().get_latest_blockhash();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(blockhash);
    auto wire = tc::tx::unsigned_legacy(tarn_test::key(wallet.address), tarn_test::key(*blockhash), {tc::tx::system_transfer(tarn_test::key(wallet.address), tarn_test::key(to), lamports)});
    EXPECT_TRUE(wire);
    return tc::codec::base64_encode(*wire);
  }
  // The tick is off by default, so a request that raises warnings, such as a payment to a new
  // address, has to pass true.
  tc::Result<json> run(const json& request, bool ack = false) const {
    auto plan = std::make_shared<const sg::DappPlan>(sg::dapp_plan("request.json", request.dump()));
    return sg::run_wc({plan, record, ack}, rpc(), wallet);
  }

  // The initializer of home_env reads this directory's path, so it must be declared first. Members
  // are destroyed in reverse order, so the environment guard also goes before the directory does.
  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_vault::ctx::Unlocked wallet;
  tc::store::WalletRecord record;
};

TEST_F(DappRun, ASignedMessageVerifiesOverExactlyItsBytes) {
  // The newline and the invisible U+202E, which is several bytes in UTF-8, must pass through the
  // JSON and into the signed bytes unchanged. A worker that signed a tidied text would fail the
  // check below.
  const std::string text = "Sign in to app.example.org\nNonce: 8f2e\u202e";
  auto answer = run({{"id", "m1"}, {"method", "solana_signMessage"}, {"message", text}});
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ((*answer)["id"], "m1");
  EXPECT_EQ((*answer)["method"], "solana_signMessage");
  EXPECT_EQ((*answer)["ok"], true);
  auto signature = tc::codec::base58_decode((*answer)["signature"].get<std::string>());
  ASSERT_TRUE(signature);
  ASSERT_EQ(signature->size(), 64u);
  // Both the message and the signature go to the script as base64, so that newlines and non-ASCII
  // bytes survive as command-line arguments.
  auto verify = [&](const std::string& bytes) {
    return tarn_test::run_process({"node", oracle_script(), "verify", tc::codec::base64_encode(tc::bytes::to_bytes(bytes)),
                                   tc::codec::base64_encode(*signature), wallet.address})
        .out;
  };
  EXPECT_EQ(verify(text), "ok");
  // One added space must break the signature. This also shows that the script does not simply
  // accept everything.
  EXPECT_EQ(verify(text + " "), "bad");
}

TEST_F(DappRun, ASignedListIsAcceptedByTheChainInItsOrder) {
  const std::string a = tc::keypair::Keypair::generate().address();
  const std::string b = tc::keypair::Keypair::generate().address();
  auto answer = run({{"id", "b1"},
                     {"method", "solana_signAllTransactions"},
                     {"send", true},  // a list is never sent
                     {"transactions", {transfer(a, 2'000'000), transfer(b, 3'000'000)}}},
                    true);  // SOL to new payees: the warnings are ticked
  ASSERT_TRUE(answer) << answer.error().text();
  ASSERT_EQ((*answer)["transactions"].size(), 2u);
  // Nothing has been paid although the request set the send flag; the loop below is what sends.
  EXPECT_EQ(balance(a), 0u);
  std::vector<std::string> sent;
  for (const auto& signed_b64 : (*answer)["transactions"]) {
    auto wire = tc::tx::decode_b64(signed_b64.get<std::string>());
    ASSERT_TRUE(wire);
    auto signature = rpc().send_transaction(*wire);
    ASSERT_TRUE(signature) << signature.error().text();
    sent.push_back(*signature);
  }
  EXPECT_EQ(balance(a), 2'000'000u);
  EXPECT_EQ(balance(b), 3'000'000u);
  // The answer's single signature is that of the last transaction in the list, here the 3,000,000
  // lamport one.
  EXPECT_EQ((*answer)["signature"], sent.back());
}

TEST_F(DappRun, AListWithATransactionThisWalletCannotSignIsAnsweredNotAtAll) {
  const std::string a = tc::keypair::Keypair::generate().address();
  auto other = tc::keypair::Keypair::generate();
  // The other payer gets funds, so its transaction does not fail merely for having an empty
  // account behind it.
  chain.control("fund", {{"address", other.address()}, {"lamports", 1'000'000'000}});
  auto blockhash = rpc().get_latest_blockhash();
  ASSERT_TRUE(blockhash);
  auto foreign = tc::tx::unsigned_legacy(tarn_test::key(other.address()), tarn_test::key(*blockhash), {tc::tx::system_transfer(tarn_test::key(other.address()), tarn_test::key(a), 1)});
  ASSERT_TRUE(foreign);
  // The first transaction is the wallet's own and the second has another key as payer and sender.
  // The whole answer must be an error, not a list holding just the first.
  auto answer = run({{"method", "solana_signAllTransactions"},
                     {"transactions", {transfer(a, 1'000'000), tc::codec::base64_encode(*foreign)}}});
  ASSERT_FALSE(answer);
}

TEST_F(DappRun, SignAndSendLandsAndAnswersItsOwnSignature) {
  const std::string to = tc::keypair::Keypair::generate().address();
  auto answer = run({{"id", "s1"}, {"method", "solana_signAndSendTransaction"}, {"transaction", transfer(to, 7'000'000)}},
                    true);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(balance(to), 7'000'000u);
  const std::string signature = (*answer)["signature"];
  // The method takes a list of signatures as its first parameter, hence the array within an array.
  // The node gives null for a signature it does not know.
  auto status = rpc().call("getSignatureStatuses", json::array({json::array({signature})}));
  ASSERT_TRUE(status);
  EXPECT_FALSE((*status)["value"][0].is_null());
  auto wire = tc::tx::decode_b64((*answer)["transaction"].get<std::string>());
  ASSERT_TRUE(wire);
  // A Solana transaction is identified by its first signature, so the one inside the returned
  // bytes must be the one the answer names.
  auto first = tc::tx::first_signature(*wire);
  ASSERT_TRUE(first);
  EXPECT_EQ(tc::codec::base58_encode(*first), signature);
}

// A transaction whose trial run fails is not sent, and one the node answers
// with another signature is not answered: the run gives only an error, and
// the answer file is written from an answer alone.
TEST_F(DappRun, ASendThatFailsItsTrialRunOrIsNotConfirmedIsAnsweredNotAtAll) {
  // Base58 writes a leading zero byte as '1', so this decodes to 64 bytes: the right length for a
  // signature, but not the one the wallet made.
  const std::string other(64, '1');
  struct Case {
    const char* what;
    // The first row asks for 50 SOL from a wallet funded with 5, so the trial run fails. The
    // second is affordable and fails only because of the faked reply.
    std::uint64_t lamports;
    json fault;
    std::string error;  // its beginning
    bool reaches_send;
  } cases[] = {
      {"a trial run that fails", 50'000'000'000, json(), "Not enough SOL", false},
      {"a node that names another signature", 7'000'000,
       {{"kind", "body"},
        {"method", "sendTransaction"},
        {"body", json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", other}}.dump()}},
       std::string(tc::rpc::kNotConfirmed) + "\nIt answered with the signature " + other, true},
  };
  // The other tests of this program share the node.
  struct ClearFaults {
    const tarn_test::LocalChain& chain;
    // A failed ASSERT returns from the test at once, so the faults are cleared in a destructor,
    // which runs on that path too.
    ~ClearFaults() { chain.control("clearFaults"); }
  } clear{chain};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    chain.control("clearFaults");
    // A default json() is null and marks a row that needs no fault.
    if (!c.fault.is_null()) chain.fault("main", c.fault);
    const std::string to = tc::keypair::Keypair::generate().address();
    // Read anew for each row, since the count covers the whole shared node; only the increase says
    // what this run did.
    const std::size_t sends = chain.count("main", "sendTransaction");
    auto answer = run({{"id", "s2"}, {"method", "solana_signAndSendTransaction"}, {"transaction", transfer(to, c.lamports)}},
                      true);
    ASSERT_FALSE(answer);
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the expected error.
    EXPECT_EQ(answer.error().text().rfind(c.error, 0), 0u) << answer.error().text();
    EXPECT_EQ(chain.count("main", "sendTransaction"), sends + (c.reaches_send ? 1 : 0));
    // This holds for the second row too: the faked body takes the place of the node's own
    // handling, so the call is counted but no transfer happens.
    EXPECT_EQ(balance(to), 0u);
  }
}

TEST_F(DappRun, RefusedBeforeAnythingIsSignedOrSent) {
  const std::string to = tc::keypair::Keypair::generate().address();
  const std::size_t sends = chain.count("main", "sendTransaction");
  // The wire bytes of a real transfer, offered in the first row as if they were a message.
  auto tx = tc::tx::decode_b64(transfer(to, 1));
  ASSERT_TRUE(tx);
  struct Case {
    const char* what;
    json request;
    std::string error;  // its beginning
  } cases[] = {
      {"a message that is a transaction",
       {{"method", "solana_signMessage"}, {"message_b64", tc::codec::base64_encode(*tx)}},
       "Blocked by the vault: [R11] "},
      {"a list without transactions", {{"method", "solana_signAllTransactions"}, {"transactions", json::array()}},
       "Blocked by the vault: [R15] dApp sent no transactions"},
      {"a message longer than the sheet shows", {{"method", "solana_signMessage"}, {"message", std::string(9000, 'a')}},
       "Blocked by the vault: [R15] This message is 9000 bytes long"},
      {"no transaction", {{"method", "solana_signAndSendTransaction"}}, "Blocked by the vault: [R15] dApp did not send"},
  };
  for (const auto& c : cases) {
    auto answer = run(c.request);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().text().rfind(c.error, 0), 0u) << c.what << ": " << answer.error().text();
  }
  // One check after the loop covers all the rows, because the count was read before the first of
  // them.
  EXPECT_EQ(chain.count("main", "sendTransaction"), sends);
  EXPECT_EQ(balance(to), 0u);

  // The review judged the record's wallet; another unlocked key does not sign.
  record.address = tc::keypair::Keypair::generate().address();
  auto other = run({{"method", "solana_signMessage"}, {"message", "hi"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "The unlocked wallet is not the one this request was reviewed for");
}

// The window reads the request file once; the run signs from that reading.
// A file rewritten while the sheet is open, to pay a stranger, changes
// nothing of what is signed or sent.
TEST_F(DappRun, AFileRewrittenAfterTheSheetIsShownIsNotWhatIsSigned) {
  const std::string payee = tc::keypair::Keypair::generate().address();
  const std::string stranger = tc::keypair::Keypair::generate().address();
  const std::string path = (home / "request.json").string();
  struct Case {
    const char* what;
    json shown;
    json rewritten;
  } cases[] = {
      {"a message",
       {{"method", "solana_signMessage"}, {"message", "Hello"}},
       {{"method", "solana_signMessage"}, {"message", "I give everything to " + stranger}}},
      {"one transaction",
       {{"method", "solana_signAndSendTransaction"}, {"transaction", transfer(payee, 10'000'000)}},
       {{"method", "solana_signAndSendTransaction"}, {"transaction", transfer(stranger, 2'000'000'000)}}},
      {"a list",
       {{"method", "solana_signAllTransactions"}, {"transactions", {transfer(payee, 1'000'000)}}},
       {{"method", "solana_signAllTransactions"}, {"transactions", {transfer(stranger, 2'000'000'000)}}}},
  };
  for (const auto& c : cases) {
    tarn_test::write_text(path, c.shown.dump());
    // The order matters: the shown request is read here, between the two writes. From then on
    // run_wc gets only the plan, so the second write can reach it only if something opens the file
    // again.
    const auto request = signer_test::request_of({{"TARN_WC_REQUEST", path}});
    tarn_test::write_text(path, c.rewritten.dump());
    // Makes sure the shown request was accepted, so that the row really tests the signing.
    ASSERT_TRUE(request.dapp && !request.dapp->refusal) << c.what;
    auto answer = sg::run_wc({request.dapp, record, true}, rpc(), wallet);
    ASSERT_TRUE(answer) << c.what << ": " << answer.error().text();
    if (c.shown["method"] == "solana_signMessage") {
      auto signature = tc::codec::base58_decode((*answer)["signature"].get<std::string>());
      ASSERT_TRUE(signature);
      auto verify = [&](const std::string& bytes) {
        return tarn_test::run_process({"node", oracle_script(), "verify",
                                       tc::codec::base64_encode(tc::bytes::to_bytes(bytes)),
                                       tc::codec::base64_encode(*signature), wallet.address})
            .out;
      };
      EXPECT_EQ(verify("Hello"), "ok");
    } else if (c.shown["method"] == "solana_signAllTransactions") {
      // The run only signs a list, so the test sends it; otherwise the balances below could not
      // tell whom it pays.
      for (const auto& signed_b64 : (*answer)["transactions"]) {
        auto wire = tc::tx::decode_b64(signed_b64.get<std::string>());
        ASSERT_TRUE(wire);
        ASSERT_TRUE(rpc().send_transaction(*wire));
      }
    }
  }
  // 10,000,000 from the single transaction plus 1,000,000 from the list; the message row pays
  // nothing.
  EXPECT_EQ(balance(payee), 11'000'000u);
  EXPECT_EQ(balance(stranger), 0u);
}

TEST_F(DappRun, NoRecordNoSigning) {
  auto plan = std::make_shared<const sg::DappPlan>(
      sg::dapp_plan("request.json", json{{"method", "solana_signMessage"}, {"message", "hi"}}.dump()));
  // The wallet is unlocked and the request is valid, so the missing record alone is the reason for
  // the refusal.
  auto answer = sg::run_wc({plan, std::nullopt, false}, rpc(), wallet);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "No wallet in this vault");
}

}  // namespace
