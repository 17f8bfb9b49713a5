// The Send page's worker against the local chain: what lands, and what never
// reaches sendTransaction.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "core/tx/message.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/key_wallet.hpp"
#include "ui/pages/send/send_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::send {
namespace {

using tarn_core::keypair::Keypair;
using tarn_test::shared_chain;

class SendRun : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    chain.control("fund", {{"address", wallet.address}, {"lamports", 2'000'000'000}});
  }

  // Each send's own note, as the page makes one per send.
  PageNote note() {
    return PageNote(tarn_vault::pages::kSendPage, "", rpc, tarn_core::cluster::Cluster::custom(chain.url()),
                    wallet.address);
  }

  tarn_core::tx::MessageSigner signer(const ctx::Unlocked& row) {
    return [&row](std::span<const std::uint8_t> message) { return row.sign_message(message); };
  }

  // The send as the page hands it over: its texts read into keys.
  tarn_core::tx::Send order(const SendAsset& asset, std::uint64_t amount) {
    auto send = parse_send(wallet.address, to, amount, asset);
    EXPECT_TRUE(send.ok()) << send.error().text();
    return send.ok() ? *send : tarn_core::tx::Send{};
  }

  // The record of what was sent lives in the data folder.
  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = shared_chain();
  tarn_core::rpc::Rpc rpc = tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  ctx::Unlocked wallet = tarn_test::ui::key_wallet();
  std::string to = Keypair::generate().address();
};

TEST_F(SendRun, HalfASolLandsAndTheTextStartsWithItsSignature) {
  auto done = run_send(rpc, order(fallback_sol(), 500'000'000), signer(wallet), note());
  ASSERT_TRUE(done.ok()) << done.error().text();
  EXPECT_EQ(*rpc.get_balance(to), 500'000'000u);
  EXPECT_EQ(*rpc.get_balance(wallet.address), 2'000'000'000u - 500'000'000u - 5'000u);
  const std::string signature = signature_of(*done);
  EXPECT_EQ(done->substr(0, signature.size() + 2), signature + "\n\n");
  EXPECT_NE(done->find("success"), std::string::npos);  // the simulation's report follows
  auto landed = rpc.get_transaction(signature);
  ASSERT_TRUE(landed.ok());
  EXPECT_FALSE(landed->is_null());
  EXPECT_EQ(chain.count("main", "sendTransaction"), 1u);
}

// The same amount to the same address again within one blockhash signs the
// same bytes: the second send says nothing new was paid, with the first one's
// signature in its details.
TEST_F(SendRun, TheSameTransferAgainIsNoSecondSuccess) {
  auto first = run_send(rpc, order(fallback_sol(), 300'000'000), signer(wallet), note());
  ASSERT_TRUE(first.ok()) << first.error().text();
  auto again = run_send(rpc, order(fallback_sol(), 300'000'000), signer(wallet), note());
  ASSERT_FALSE(again.ok());
  const FailureText text = failure_text(again.error().text());
  EXPECT_EQ(text.headline, "This exact transfer was already sent; nothing new was paid.");
  EXPECT_EQ(text.details, "The network already has this transaction: " + signature_of(*first));
  EXPECT_EQ(*rpc.get_balance(to), 300'000'000u);
}

TEST_F(SendRun, TokenSendCreatesTheRecipientsAccount) {
  auto mint = chain.control("createMint", {{"decimals", 6}});
  const std::string mint_address = mint["mint"];
  auto minted = chain.control("mintTo", {{"mint", mint_address}, {"owner", wallet.address}, {"amount", 5'000'000}});
  auto held = rpc.get_tokens(wallet.address);
  ASSERT_TRUE(held.ok());
  ASSERT_EQ(held->size(), 1u);
  EXPECT_TRUE(rpc.get_tokens(to)->empty());

  tarn_core::rpc::Snapshot snap;
  snap.address = wallet.address;
  snap.tokens = *held;
  auto assets = send_assets(snap, {});
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[1].account, minted["account"]);
  auto done = run_send(rpc, order(assets[1], 1'250'000), signer(wallet), note());
  ASSERT_TRUE(done.ok()) << done.error().text();
  auto received = rpc.get_tokens(to);
  ASSERT_TRUE(received.ok());
  ASSERT_EQ(received->size(), 1u);
  EXPECT_EQ((*received)[0].mint, mint_address);
  EXPECT_EQ((*received)[0].amount_raw, "1250000");
  EXPECT_EQ((*received)[0].account, *tarn_core::tx::associated_token_address(to, mint_address, assets[1].program));
  // The same send again: the account exists, the creation is a no-op.
  ASSERT_TRUE(run_send(rpc, order(assets[1], 250'000), signer(wallet), note()).ok());
  EXPECT_EQ((*rpc.get_tokens(to))[0].amount_raw, "1500000");
}

TEST_F(SendRun, NothingIsSubmittedWhenItCannotSucceed) {
  ctx::Unlocked watch = wallet;
  watch.keypair.reset();
  watch.key_type = "watch";
  struct Case {
    const char* what;
    const ctx::Unlocked* row;
    std::uint64_t lamports;
  } cases[] = {
      {"more than the balance", &wallet, 3'000'000'000},
      {"a watch-only wallet", &watch, 1},
  };
  for (const auto& c : cases) {
    chain.control("clearLog");
    auto done = run_send(rpc, order(fallback_sol(), c.lamports), signer(*c.row), note());
    EXPECT_FALSE(done.ok()) << c.what;
    EXPECT_EQ(chain.count("main", "sendTransaction"), 0u) << c.what;
    EXPECT_EQ(*rpc.get_balance(to), 0u) << c.what;
  }
}

TEST_F(SendRun, ANodeThatRefusesTheSendIsNeverASuccess) {
  chain.fault("main", {{"kind", "rpcError"}, {"method", "sendTransaction"}, {"code", -32005},
                       {"message", "Node is behind"}});
  auto done = run_send(rpc, order(fallback_sol(), 1'000'000), signer(wallet), note());
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().text().find("Node is behind"), std::string::npos) << done.error().text();
  chain.control("clearFaults");

  // A node answering with some other signature has not accepted ours: the
  // page says so, and nothing is shown or saved as sent.
  const std::string other(64, '1');
  chain.fault("main", {{"kind", "body"}, {"method", "sendTransaction"},
                       {"body", R"({"jsonrpc":"2.0","id":1,"result":")" + other + R"("})"}});
  done = run_send(rpc, order(fallback_sol(), 1'000'000), signer(wallet), note());
  ASSERT_FALSE(done.ok());
  const FailureText text = failure_text(done.error().text());
  EXPECT_EQ(text.headline, "The node did not confirm this transaction. Look at Activity before trying again.");
  EXPECT_EQ(text.details, "It answered with the signature " + other);
  EXPECT_EQ(*rpc.get_balance(to), 0u);
  EXPECT_EQ(*rpc.get_balance(wallet.address), 2'000'000'000u);
}

}  // namespace
}  // namespace tarn_vault::pages::send
