// The Send, Staking and Swap pages on the local chain, each as its worker
// runs a confirmed request: what they send is noted until the chain settles
// it, and a request asked again from a page made afresh (the first page
// closed, the window killed) is looked up through the page's node before
// anything is signed, whatever endpoint of the network that node is. Each
// row reads the chain: what was paid, and one History line per landing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>

#include "core/keys/keypair.hpp"
#include "core/net/rpc.hpp"
#include "core/outbound/settle.hpp"
#include "core/outbound/words.hpp"
#include "core/store/paths.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/services.hpp"
#include "tests/ui/support/home.hpp"
#include "tests/ui/support/key_wallet.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/pages/send/send_model.hpp"
#include "ui/pages/staking/staking_model.hpp"
#include "ui/pages/swap/swap_model.hpp"
#include "ui/session/unlocked.hpp"
#include "ui/shell/startup_settle.hpp"

namespace tarn_vault::pages {
namespace {

namespace outbound = tarn_core::outbound;
using nlohmann::json;
using tarn_core::Result;
using tarn_core::rpc::Rpc;

constexpr std::uint64_t kSol = 1'000'000'000;
constexpr std::uint64_t kSwapIn = 10'000'000;

// How a run's answer is lost: the transaction landed, or it never left the
// node (the swap service: it never sent it).
enum class Lost { Landed, Never };

// What a confirmed request did: the look-up's answer, and whether it signed
// and the run went through.
struct Ran {
  Clearance before;
  bool signed_ = false;
  bool ok = false;
};

// One page's request as its confirmation runs it, from a page made afresh
// each time, through `node`.
struct PageRow {
  const char* page;
  Asked asked;
  std::function<Ran(const Rpc& node)> confirmed;
  // The next run's answer is lost.
  std::function<void(Lost)> lose;
  // How often the chain carried the request out.
  std::function<std::uint64_t()> paid;
  bool records_history = false;
};

class PageNotes : public ::testing::Test {
 protected:
  void SetUp() override { vote = chain.control("addValidator", {})["votePubkey"]; }

  // Each row starts from funded wallets, no fault, a blockhash a slot (the
  // same request signed again is another transaction) and an empty record.
  void start_row() {
    chain.control("reset");
    services.control("reset");
    services.control("setOrder", {{"shape", "swap"}});
    services.control("setExecute", {{"madeUp", false}, {"lostAfterLanding", nullptr}});
    chain.control("setExpiry", {{"on", true}});
    wallet = tarn_test::ui::key_wallet();
    taker = tarn_core::keypair::Keypair::generate();
    to = tarn_core::keypair::Keypair::generate().address();
    for (const std::string& a : {wallet.address, taker.address()}) {
      chain.control("fund", {{"address", a}, {"lamports", 5 * kSol}});
    }
    std::filesystem::remove(outbound::notes_path());
    std::filesystem::remove(events_path());
  }

  tarn_core::cluster::Cluster cluster() const { return tarn_core::cluster::Cluster::custom(chain.url()); }

  std::vector<PageRow> rows() {
    const auto sent = send::parse_send(wallet.address, to, kSol / 10, send::fallback_sol());
    EXPECT_TRUE(sent.ok());
    const auto lose_send = [this](Lost lost) {
      chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", lost == Lost::Landed},
                           {"times", 1}});
    };
    const swap::SwapOrder order = swap_order();
    return {
        {"send", {std::string(kSendPage), send::request_key(*sent), wallet.address},
         [this, order = *sent](const Rpc& node) {
           const PageNote note(kSendPage, send::request_key(order), node, cluster(), wallet.address, "0.1 SOL to");
           const send::SendEnd end = send::clear_and_send(
               node, order, [this](std::span<const std::uint8_t> m) { return wallet.sign_message(m); }, note, wait);
           return Ran{end.clearance, end.clearance.state == Clearance::Clear, end.sent.ok()};
         },
         lose_send, [this] { return *rpc.get_balance(to) / (kSol / 10); }},
        {"staking",
         {std::string(kStakingPage), staking::request_key(staking::Action::Delegate, vote, 2 * kSol), wallet.address},
         [this](const Rpc& node) {
           const PageNote note(kStakingPage, staking::request_key(staking::Action::Delegate, vote, 2 * kSol), node,
                               cluster(), wallet.address, "2 SOL staked");
           Ran ran;
           auto done = staking::after_clearing(
               node, note,
               [&] {
                 ran.signed_ = true;
                 return staking::run_delegate(node, vote, 2 * kSol, wallet, note);
               },
               &ran.before, wait);
           ran.ok = done.ok();
           return ran;
         },
         lose_send, [this] { return static_cast<std::uint64_t>(rpc.get_stake_accounts(wallet.address)->size()); }},
        {"swap", swap::asked_of(order.key, taker.address()),
         [this, order](const Rpc& node) {
           const outbound::Noter noter(swap::swap_note(order.key, taker.address(), node.url(),
                                                       tarn_core::cluster::Cluster::mainnet(), "0.01 SOL", "20 USDC"));
           const swap::Signed done = swap::sign_swap(
               client, order, node, taker.pubkey(),
               [this](std::span<const std::uint8_t> m) -> Result<tarn_core::keypair::Signature> { return taker.sign(m); },
               noter, wait);
           const bool landed = done.run && done.run->ok() && std::holds_alternative<swap::SwapLanded>(**done.run);
           return Ran{done.before, done.run.has_value(), landed};
         },
         [this](Lost lost) {
           // Landed and the answer lost, or an answer naming a made-up signature: nothing sent.
           services.control("setExecute", lost == Lost::Landed ? json{{"lostAfterLanding", "reset"}}
                                                               : json{{"madeUp", true}});
         },
         [this] { return usdc() / (2 * kSwapIn); }, true},
    };
  }

  // The stand-in's swap: out = 2 × in, its fees the review's.
  swap::SwapOrder swap_order() {
    using namespace tarn_core::swap_order;
    const auto mint = [](std::string_view m) { return *tarn_core::tx::PublicKey::parse(m); };
    const Shown shown{tarn_core::tx::PublicKey(taker.pubkey()), mint(swap::kWrappedSolMint), kSwapIn, 10'200,
                      ShownOutput{mint(swap::kUsdcMint), 0, 6}, std::nullopt, false};
    return swap::SwapOrder{swap::QuoteKey{std::string(swap::kWrappedSolMint), std::string(swap::kUsdcMint), kSwapIn},
                           taker.address(), std::uint16_t{50}, shown, 6, std::nullopt};
  }

  std::uint64_t usdc() {
    auto account = rpc.get_account(*tarn_core::tx::associated_token_address(taker.address(), swap::kUsdcMint,
                                                                             tarn_core::tx::kTokenProgram));
    if (!account || !*account) return 0;
    return tarn_core::bytes::load_le<std::uint64_t>((*account)->data.data() + 64);
  }

  // The row's first request, its answer lost: it holds the wallet.
  outbound::Note lost(const PageRow& row, Lost how) {
    row.lose(how);
    const Ran first = row.confirmed(rpc);
    services.control("setExecute", {{"madeUp", false}, {"lostAfterLanding", nullptr}});
    EXPECT_TRUE(first.signed_) << row.page;
    EXPECT_FALSE(first.ok) << row.page;
    const auto held = holding();
    EXPECT_EQ(held.size(), 1u) << row.page;
    EXPECT_TRUE(look_up_due(rpc.url(), row.asked).due) << row.page;
    return held.empty() ? outbound::Note{} : held[0];
  }

  std::vector<outbound::Note> notes() { return *outbound::load_notes(); }
  std::vector<outbound::Note> holding() { return outbound::holding(notes(), {}, row_wallet); }
  outbound::Note now(const std::string& id) { return **outbound::find_note(id); }

  // What is still open settled as the next window's start does, through the main node.
  void settle_open_notes() {
    tarn_vault::startup::settle_open_notes([this](const outbound::Note&) { return rpc; }, wait);
  }

  static std::filesystem::path events_path() { return tarn_core::store::config_dir() / "swap-events.jsonl"; }
  std::size_t history_lines() {
    std::size_t lines = 0;
    std::ifstream in(events_path());
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  // One History line per landing of a swap, none for the other pages.
  void expect_history(const PageRow& row, std::size_t landings) {
    EXPECT_EQ(history_lines(), row.records_history ? landings : 0u) << row.page;
  }

  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  tarn_test::LocalServices& services = tarn_test::shared_services();
  Rpc rpc = Rpc::with_endpoints(chain.url(), {}, std::nullopt);
  tarn_core::jupiter::Client client = [this] {
    auto c = tarn_core::jupiter::Client::make(std::nullopt);
    c.base_url = services.url() + "/swap/v2";
    c.referral_account.clear();
    return c;
  }();
  // The chain answers at once, and a look past a lifetime moves the chain
  // past it: no row waits for the wallet's two seconds.
  outbound::Wait wait{std::chrono::milliseconds(1), [this](std::chrono::milliseconds) {
                        chain.control("warp", {{"slots", 200}});
                      }};
  ctx::Unlocked wallet = tarn_test::ui::key_wallet();
  tarn_core::keypair::Keypair taker = tarn_core::keypair::Keypair::generate();
  std::string to;
  std::string vote;
  std::string row_wallet;
};

// The answer was lost after the transaction landed; the page that sent it is
// gone before it could look. The same request from a new page, through the
// same node however it is spelled or another node of the network, or after
// the next window's start settled it, finds it landed: done, not signed
// again, and told once by whoever marks it told.
TEST_F(PageNotes, ALostAnswerThatLandedIsTheSameRequestDoneThroughAnyEndpointOfTheNetwork) {
  struct Case {
    const char* name;
    std::function<Rpc()> node;
    std::function<void()> between;
  } cases[] = {
      {"the same node", [this] { return rpc; }, [] {}},
      {"the same node with a trailing /", [this] { return Rpc::with_endpoints(chain.url() + "/", {}, std::nullopt); },
       [] {}},
      {"another node of the network", [this] { return Rpc::with_endpoints(chain.node_url("other"), {}, std::nullopt); },
       [] {}},
      {"a node failing the status question while the transaction's record answers", [this] { return rpc; },
       [this] {
         chain.fault("main", {{"kind", "rpcError"}, {"method", "getSignatureStatuses"}, {"code", -32603}});
       }},
      {"the next window's start settled it first", [this] { return rpc; }, [this] { settle_open_notes(); }},
  };
  for (const auto& c : cases) {
    start_row();
    for (const PageRow& row : rows()) {
      SCOPED_TRACE(std::string(c.name) + ": " + row.page);
      row_wallet = row.asked.wallet;
      const outbound::Note first = lost(row, Lost::Landed);
      ASSERT_EQ(row.paid(), 1u);
      c.between();
      const Ran again = row.confirmed(c.node());
      EXPECT_FALSE(again.signed_);
      ASSERT_EQ(again.before.state, Clearance::OwnLanded) << again.before.text;
      EXPECT_EQ(again.before.landed->id, first.id);
      EXPECT_EQ(again.before.text, outbound::words::already_landed(*again.before.landed));
      EXPECT_EQ(row.paid(), 1u);
      expect_history(row, 1);
      EXPECT_TRUE(holding().empty());
      // Told by the page that marks it, once; asked again, it is still done.
      EXPECT_TRUE(*outbound::mark_told(first.id));
      EXPECT_FALSE(*outbound::mark_told(first.id));
      EXPECT_EQ(row.confirmed(c.node()).before.state, Clearance::OwnLanded);
      EXPECT_EQ(row.paid(), 1u);
      chain.control("clearFaults");
    }
  }
}

// Where the chain cannot tell, nothing is signed until the person lets the
// earlier transaction go; then the request signs, and the earlier one is
// still looked up and ended, and recorded when it lands.
TEST_F(PageNotes, ANoteTheChainCannotSettleHoldsUntilThePersonLetsItGo) {
  enum class Then { LandsLater, NeverLands };
  struct Case {
    const char* name;
    Lost lost;
    std::function<void()> hide;  // what keeps the chain from telling
    Then then;
  } cases[] = {
      {"a node that holds every status at processed", Lost::Landed,
       [this] { chain.control("setStatus", {{"all", true}, {"status", "processed"}, {"forever", true}}); },
       Then::LandsLater},
      {"a node failing the status question and the transaction's record", Lost::Never,
       [this] {
         for (const char* method : {"getSignatureStatuses", "getTransaction"}) {
           chain.fault("main", {{"kind", "rpcError"}, {"method", method}, {"code", -32603}});
         }
       },
       Then::NeverLands},
  };
  for (const auto& c : cases) {
    start_row();
    for (const PageRow& row : rows()) {
      SCOPED_TRACE(std::string(c.name) + ": " + row.page);
      row_wallet = row.asked.wallet;
      c.hide();
      const outbound::Note first = lost(row, c.lost);
      const std::uint64_t paid_before = row.paid();
      const Ran held = row.confirmed(rpc);
      EXPECT_FALSE(held.signed_);
      ASSERT_EQ(held.before.state, Clearance::Unknown) << held.before.text;
      EXPECT_EQ(held.before.text.rfind(outbound::words::not_known({}), 0), 0u) << held.before.text;
      ASSERT_EQ(held.before.undecided.size(), 1u);
      EXPECT_EQ(held.before.undecided[0].id, first.id);
      EXPECT_EQ(row.paid(), paid_before);

      // The person goes on: the request signs, once.
      ASSERT_TRUE(go_on(held.before.undecided).ok());
      EXPECT_NE(now(first.id).let_go, 0u);
      EXPECT_TRUE(holding().empty());
      chain.control("clearFaults");
      chain.control("setStatus", {{"all", true}, {"status", "finalized"}});
      const Ran went_on = row.confirmed(rpc);
      EXPECT_EQ(went_on.before.state, Clearance::Clear) << went_on.before.text;
      EXPECT_TRUE(went_on.signed_ && went_on.ok);
      EXPECT_EQ(row.paid(), paid_before + 1);

      // The earlier one is still looked up, and ended as the chain tells.
      settle_open_notes();
      const outbound::Note ended = now(first.id);
      EXPECT_EQ(ended.end, c.then == Then::LandsLater ? outbound::End::Landed : outbound::End::Expired);
      expect_history(row, row.paid());
      chain.control("reset");
      chain.control("setExpiry", {{"on", true}});
    }
  }
}

// The pages share one record: another page's landing with the same request
// text, on the same wallet, is not this page's request, and nothing stops
// it; the same note under this page's name does.
TEST_F(PageNotes, AnotherPagesLandingWithTheSameRequestTextIsNotThisRequest) {
  start_row();
  const auto network = outbound::network_of(rpc);
  ASSERT_TRUE(network) << network.error().text();
  const Asked asked{std::string(kSendPage), "req-1", wallet.address};
  struct Case {
    const char* name;
    std::string holder;
    bool own;
  } cases[] = {
      {"the staking page's", std::string(kStakingPage), false},
      {"the send page's own", std::string(kSendPage), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(outbound::notes_path());
    outbound::Note note;
    note.holder = c.holder;
    note.request = asked.request;
    note.wallet = asked.wallet;
    note.node = chain.url();
    note.network = *network;
    note.sent = outbound::SentTransaction{"5Landed1111", "Hash1111", 300, "", ""};
    note.end = outbound::End::Landed;
    note.ended = static_cast<std::uint64_t>(std::time(nullptr));
    note.end_signature = note.sent.signature;
    ASSERT_TRUE(outbound::add_note(note));
    EXPECT_EQ(look_up_due(rpc.url(), asked).due, c.own);
    const Clearance clearance = look_up(rpc, asked, wait);
    EXPECT_EQ(clearance.state, c.own ? Clearance::OwnLanded : Clearance::Clear) << clearance.text;
  }
}

// A transaction the node took under its own signature holds nothing: the
// same request again is a second one, signed at once, and no earlier
// landing of its own answer stops it. Each note stays until the chain
// settles it. A refusal by the node leaves no note.
TEST_F(PageNotes, AnAcceptedRequestHoldsNothingAndARefusedOneLeavesNoNote) {
  start_row();
  for (const PageRow& row : rows()) {
    SCOPED_TRACE(row.page);
    row_wallet = row.asked.wallet;
    ASSERT_TRUE(row.confirmed(rpc).ok);
    EXPECT_TRUE(holding().empty());
    settle_open_notes();
    const Ran again = row.confirmed(rpc);
    EXPECT_EQ(again.before.state, Clearance::Clear) << again.before.text;
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(row.paid(), 2u);
    expect_history(row, 2);

    const std::size_t noted = notes().size();
    services.control("setExecute", {{"body", {{"status", "Failed"}, {"code", -1}, {"error", "no route"}}}});
    chain.fault("main", {{"kind", "rpcError"}, {"method", "sendTransaction"}, {"code", -32005},
                         {"message", "Node is behind"}, {"times", 1}});
    EXPECT_FALSE(row.confirmed(rpc).ok);
    services.control("setExecute", {});
    chain.control("clearFaults");
    // A swap's execute that failed may still have gone: its note stays until settled.
    settle_open_notes();
    EXPECT_TRUE(holding().empty());
    EXPECT_LE(notes().size(), noted + 1);
    EXPECT_EQ(row.paid(), 2u);
  }
}

}  // namespace
}  // namespace tarn_vault::pages
