// The Send and Staking pages on the local chain, each as its worker runs a
// confirmed request: what they send is noted until the chain settles it, and
// a request sent again from a page made afresh (the first page closed, the
// window killed) looks the first one up before anything is signed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/key_wallet.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/pages/send/send_model.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages {
namespace {

namespace outbound = tarn_core::outbound;
using tarn_core::Result;

constexpr std::uint64_t kSol = 1'000'000'000;
// The chain answers at once: the look-ups need not wait the wallet's two seconds.
const outbound::Wait kQuick{std::chrono::milliseconds(20), {}};

// One page's request as its confirmation runs it, every time from a page
// made afresh: its own note, the look-up of earlier transactions, the run.
struct PageRow {
  const char* page;
  std::function<PageNote()> fresh_note;
  std::function<Result<std::string>(const PageNote&)> confirmed;
  // How often the chain carried the request out.
  std::function<std::uint64_t()> paid;
};

class PageNotes : public ::testing::Test {
 protected:
  void SetUp() override { vote = chain.control("addValidator", {})["votePubkey"]; }

  // Each row starts from a funded wallet, no fault and an empty record.
  void start_row() {
    chain.control("reset");
    chain.control("fund", {{"address", wallet.address}, {"lamports", 5 * kSol}});
    std::filesystem::remove(outbound::notes_path());
  }

  tarn_core::cluster::Cluster cluster() const { return tarn_core::cluster::Cluster::custom(chain.url()); }

  std::vector<PageRow> rows() {
    const auto sent = send::parse_send(wallet.address, to, kSol / 10, send::fallback_sol());
    EXPECT_TRUE(sent.ok());
    return {
        {"send",
         [this, key = send::request_key(*sent)] {
           return PageNote(tarn_vault::pages::kSendPage, key, rpc, cluster(), wallet.address);
         },
         [this, order = *sent](const PageNote& note) -> Result<std::string> {
           const send::SendEnd end = send::clear_and_send(
               rpc, order, [this](std::span<const std::uint8_t> m) { return wallet.sign_message(m); }, note, kQuick);
           switch (end.clearance.state) {
             case Clearance::Clear: return end.sent;
             case Clearance::OwnLanded: return end.clearance.signature;
             case Clearance::Unknown: break;
           }
           return tarn_core::Error::message(send::unknown_refusal(end.clearance.details).headline);
         },
         [this] { return *rpc.get_balance(to) / (kSol / 10); }},
        {"staking",
         [this] {
           return PageNote(tarn_vault::pages::kStakingPage, staking::request_key(staking::Action::Delegate, vote, 2 * kSol), rpc,
                           cluster(), wallet.address);
         },
         [this](const PageNote& note) {
           return staking::after_clearing(
               rpc, note, staking::Action::Delegate,
               [&] { return staking::run_delegate(rpc, vote, 2 * kSol, wallet, note); }, kQuick);
         },
         [this] { return static_cast<std::uint64_t>(rpc.get_stake_accounts(wallet.address)->size()); }},
    };
  }

  std::vector<outbound::Note> holding() {
    auto notes = outbound::load_notes();
    EXPECT_TRUE(notes.ok());
    return notes.ok() ? outbound::holding(*notes, {}, wallet.address) : std::vector<outbound::Note>{};
  }
  std::size_t noted() { return outbound::load_notes()->size(); }

  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_core::rpc::Rpc rpc = tarn_core::rpc::Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  ctx::Unlocked wallet = tarn_test::ui::key_wallet();
  std::string to = tarn_core::keypair::Keypair::generate().address();
  std::string vote;
};

// The transaction landed but its answer was lost; the page that sent it is
// gone before it could look. The same request from a new page finds it, as
// that request's own success, and signs nothing.
TEST_F(PageNotes, ALostAnswerIsLookedUpBeforeTheSameRequestIsSignedAgain) {
  for (const PageRow& row : rows()) {
    start_row();
    chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
    auto first = row.confirmed(row.fresh_note());
    ASSERT_FALSE(first.ok()) << row.page;
    EXPECT_EQ(row.paid(), 1u) << row.page;
    ASSERT_EQ(holding().size(), 1u) << row.page;
    const std::string landed = holding()[0].sent.signature;
    EXPECT_TRUE(row.fresh_note().must_wait()) << row.page;

    auto again = row.confirmed(row.fresh_note());
    ASSERT_TRUE(again.ok()) << row.page << ": " << again.error().text();
    EXPECT_EQ(*again, landed) << row.page;
    EXPECT_EQ(chain.count("main", "sendTransaction"), 1u) << row.page;
    EXPECT_EQ(row.paid(), 1u) << row.page;
    EXPECT_EQ(noted(), 0u) << row.page;
  }
}

// A transaction the node took under its own signature holds nothing: the
// same request again is a second one, signed at once. Each note stays until
// the chain settles it. A refusal by the node leaves no note.
TEST_F(PageNotes, AnAcceptedRequestHoldsNothingAndARefusedOneLeavesNoNote) {
  for (const PageRow& row : rows()) {
    start_row();
    // A blockhash a slot: the same request signed again is another transaction.
    chain.control("setExpiry", {{"on", true}});
    const PageNote note = row.fresh_note();
    ASSERT_TRUE(row.confirmed(note).ok()) << row.page;
    EXPECT_TRUE(holding().empty()) << row.page;
    EXPECT_FALSE(row.fresh_note().must_wait()) << row.page;
    ASSERT_TRUE(row.confirmed(row.fresh_note()).ok()) << row.page;
    EXPECT_EQ(row.paid(), 2u) << row.page;
    EXPECT_EQ(noted(), 2u) << row.page;

    ASSERT_TRUE(note.open().has_value()) << row.page;
    auto settled = note.settle(rpc, kQuick);
    ASSERT_TRUE(settled.ok()) << row.page << ": " << settled.error().text();
    EXPECT_EQ(settled->landing.state, outbound::Landing::Landed) << row.page;
    EXPECT_TRUE(settled->first) << row.page;
    EXPECT_EQ(noted(), 1u) << row.page;

    chain.fault("main", {{"kind", "rpcError"}, {"method", "sendTransaction"}, {"code", -32005},
                         {"message", "Node is behind"}, {"times", 1}});
    const PageNote refused = row.fresh_note();
    EXPECT_FALSE(row.confirmed(refused).ok()) << row.page;
    EXPECT_FALSE(refused.open().has_value()) << row.page;
    EXPECT_EQ(noted(), 1u) << row.page;
    EXPECT_EQ(row.paid(), 2u) << row.page;
  }
}

}  // namespace
}  // namespace tarn_vault::pages
