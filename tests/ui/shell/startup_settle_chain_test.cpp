// What a killed window left in the record of transactions on their way is
// settled when a wallet window starts, on the local chain: two windows that
// start at once end each note once, through the window's own endpoint when
// it serves the note's network; what the ends keep (an agent task, the nonce
// book, the last mint) is kept whoever ends them; each end is told once; a
// look-up the chain cannot finish gives up; a damaged record is left alone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/agents/claims.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/settle.hpp"
#include "core/store/paths.hpp"
#include "core/store/side.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/home.hpp"
#include "ui/pages/page_note.hpp"
#include "ui/pages/signer/runs/end_books.hpp"
#include "ui/pages/swap/swap_model.hpp"
#include "ui/shell/startup_settle.hpp"

namespace tarn_vault::startup {
namespace {

namespace outbound = tarn_core::outbound;
namespace agents = tarn_core::agents;
using nlohmann::json;

const outbound::Wait kQuick{std::chrono::milliseconds(20), {}};

agents::Task open_task(std::string id) {
  agents::Task task;
  task.id = std::move(id);
  task.agent_id = "ag_1";
  task.agent_name = "bot";
  task.wallet_id = "w1";
  task.tool = "wallet_swap";
  task.args = json{{"amount", "0.1"}};
  task.status = agents::TaskStatus::Approved;
  task.created = task.updated = agents::now();
  return task;
}

std::string never_landed(std::uint8_t fill) {
  return tarn_core::codec::base58_encode(std::vector<std::uint8_t>(64, fill));
}

class StartupSettle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pages::signer::install_end_hook(); }

  void SetUp() override {
    chain.control("reset");
    ASSERT_TRUE(agents::save_tasks(agents::TaskBook{{open_task("tk_swap"), open_task("tk_send")}}));
  }

  // A note as a run that was killed before its look-up left it.
  outbound::Note left(std::string holder, std::string signature, std::uint64_t last_valid_height = 1'000'000) {
    outbound::Note note;
    note.holder = std::move(holder);
    note.node = chain.url();
    note.network = genesis();
    note.cluster = tarn_core::cluster::Cluster::custom(chain.url());
    note.wallet = wallet;
    note.sent.signature = std::move(signature);
    note.sent.blockhash = std::string(32, '1');
    note.sent.last_valid_height = last_valid_height;
    return note;
  }

  std::string leave(const outbound::Note& note) {
    auto id = outbound::add_note(note);
    EXPECT_TRUE(id.ok()) << id.error().text();
    return id ? *id : std::string();
  }

  std::string genesis() { return chain.control("info")["genesis"]; }

  std::string landed_transfer() { return chain.control("airdrop", {{"address", wallet}, {"lamports", 1'000'000}})["signature"]; }

  std::vector<std::string> swap_lines() {
    const auto path = tarn_core::store::config_dir() / "swap-events.jsonl";
    std::vector<std::string> lines;
    if (!std::filesystem::exists(path)) return lines;
    std::istringstream in(tarn_test::read_text(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  agents::Task task(std::string_view id) {
    const agents::TaskBook book = agents::load_tasks();
    return *std::find_if(book.tasks.begin(), book.tasks.end(), [&](const agents::Task& t) { return t.id == id; });
  }

  outbound::Note note(const std::string& id) {
    auto found = outbound::find_note(id);
    EXPECT_TRUE(found && *found) << id;
    return found && *found ? **found : outbound::Note{};
  }

  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  std::string wallet = tarn_core::keypair::Keypair::generate().address();
};

TEST_F(StartupSettle, TwoWindowsStartingAtOnceEndEachNoteOnceAndKeepWhatItsEndKeeps) {
  const std::string swap = landed_transfer();
  const std::string task_swap = landed_transfer();
  const std::string nonce_run = landed_transfer();
  const std::string mint_run = landed_transfer();
  ASSERT_TRUE(agents::claim_run("tk_send").ok());
  chain.control("warp", {{"slots", 20}});

  outbound::Note swap_note = left(std::string(pages::swap::kSwapPage), swap);
  swap_note.activity = outbound::Activity{"", "0.1 SOL", "5 USDC", "So11111111111111111111111111111111111111112", "MintOut"};
  leave(swap_note);
  leave(left(outbound::agent_holder("tk_swap"), task_swap));
  // Never on the chain, and its blockhash has run out.
  leave(left(outbound::agent_holder("tk_send"), never_landed(7), 1));
  const std::string nonce_account = tarn_core::keypair::Keypair::generate().address();
  outbound::Note nonce_note = left("signer", nonce_run);
  nonce_note.sent.created = nonce_account;
  nonce_note.book = pages::signer::nonce_book(wallet, "w1");
  leave(nonce_note);
  const std::string mint = tarn_core::keypair::Keypair::generate().address();
  outbound::Note mint_note = left("signer", mint_run);
  mint_note.sent.created = mint;
  mint_note.book = pages::signer::mint_book("Tarn Test", "TTT");
  leave(mint_note);

  StartSettled one, two;
  std::thread other([&] { two = settle_open_notes(node_for, kQuick); });
  one = settle_open_notes(node_for, kQuick);
  other.join();

  EXPECT_EQ(one.landed + two.landed, 4u);
  EXPECT_EQ(one.ended + two.ended, 1u);
  EXPECT_EQ(one.unknown + two.unknown, 0u);
  const auto record = outbound::load_notes();
  ASSERT_TRUE(record);
  for (const auto& n : *record) EXPECT_NE(n.end, outbound::End::Open) << n.sent.signature;
  const auto lines = swap_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(swap), std::string::npos) << lines[0];

  const agents::Task done = task("tk_swap");
  EXPECT_EQ(done.status, agents::TaskStatus::Done);
  EXPECT_EQ(done.signature, task_swap);
  const agents::Task expired = task("tk_send");
  EXPECT_EQ(expired.status, agents::TaskStatus::Approved);
  EXPECT_EQ(expired.error, outbound::landing_text(outbound::Landing{outbound::Landing::Expired, {}, {}}));
  // Sign may run it again: its claim was let go, and it is claimed afresh.
  EXPECT_FALSE(*agents::claim_run("tk_send"));

  const auto nonces = tarn_core::store::load_nonces().nonces;
  ASSERT_EQ(nonces.size(), 1u);
  EXPECT_EQ(nonces[0], (tarn_core::store::NonceRow{nonce_account, wallet, "w1"}));
  const json last_mint = json::parse(tarn_test::read_text(tarn_core::store::last_mint_path()));
  EXPECT_EQ(last_mint["mint"], mint);
  EXPECT_EQ(last_mint["signature"], mint_run);
  EXPECT_EQ(last_mint["name"], "Tarn Test");
  EXPECT_EQ(last_mint["symbol"], "TTT");

  // A window started later finds nothing left to do.
  const StartSettled later = settle_open_notes(node_for, kQuick);
  EXPECT_EQ(later.landed + later.ended + later.unknown, 0u);
  EXPECT_EQ(swap_lines().size(), 1u);
  EXPECT_EQ(tarn_core::store::load_nonces().nonces.size(), 1u);
}

// A swap whose answer was lost, the window closed before its look-up ended:
// the next start finds it landed and keeps its end untold, so that the
// first window that shows the wallet tells it, and no other.
TEST_F(StartupSettle, AStartThatFindsASwapLandedLeavesItToBeToldOnceByAWindow) {
  outbound::Note swap_note = left(std::string(pages::swap::kSwapPage), landed_transfer());
  swap_note.request = "So11111111111111111111111111111111111111112>MintOut:100000000";
  swap_note.activity = outbound::Activity{"swap", "0.1 SOL", "5 USDC", "So11111111111111111111111111111111111111112", "MintOut"};
  const std::string id = leave(swap_note);
  const std::string other_wallets = leave([&] {
    outbound::Note n = left(std::string(pages::kSendPage), landed_transfer());
    n.wallet = tarn_core::keypair::Keypair::generate().address();
    return n;
  }());

  const StartSettled settled = settle_open_notes(node_for, kQuick);
  EXPECT_EQ(settled.landed, 2u);
  const outbound::Note ended = note(id);
  EXPECT_EQ(ended.end, outbound::End::Landed);
  EXPECT_EQ(ended.end_signature, swap_note.sent.signature);
  EXPECT_EQ(ended.request, swap_note.request);
  EXPECT_FALSE(ended.told);
  ASSERT_EQ(swap_lines().size(), 1u);

  // Two windows showing the wallet at once: one of them tells it.
  std::vector<outbound::Note> told;
  std::mutex told_lock;
  const auto window = [&] {
    auto taken = take_untold(wallet);
    ASSERT_TRUE(taken) << taken.error().text();
    std::lock_guard guard(told_lock);
    for (auto& n : *taken) told.push_back(std::move(n));
  };
  std::thread other(window);
  window();
  other.join();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].id, id);
  EXPECT_TRUE(told[0].activity.has_value());
  EXPECT_TRUE(note(id).told);
  window();
  EXPECT_EQ(told.size(), 1u);
  // Another wallet's end waits for a window that shows that wallet.
  EXPECT_FALSE(note(other_wallets).told);
  EXPECT_EQ(swap_lines().size(), 1u);
}

// An earlier version kept the landings it found in a file of their own: the
// start reads them into the record, untold, so that a window tells them.
TEST_F(StartupSettle, AnEarlierVersionsLandingsAreToldOnce) {
  outbound::Note landed = left(std::string(pages::swap::kSwapPage), landed_transfer());
  landed.id = "earlier-1";
  landed.noted = static_cast<std::uint64_t>(std::time(nullptr));
  landed.activity = outbound::Activity{"swap", "0.1 SOL", "5 USDC", "So11111111111111111111111111111111111111112", "MintOut"};
  const auto earlier = outbound::notes_path().parent_path() / "outbound-landed.json";
  std::filesystem::create_directories(earlier.parent_path());
  tarn_test::write_text(earlier, outbound::notes_text({landed}));

  const StartSettled settled = settle_open_notes(node_for, kQuick);
  EXPECT_EQ(settled.landed + settled.ended + settled.unknown, 0u);
  EXPECT_FALSE(std::filesystem::exists(earlier));
  auto told = take_untold(wallet);
  ASSERT_TRUE(told) << told.error().text();
  ASSERT_EQ(told->size(), 1u);
  EXPECT_EQ(told->front().end, outbound::End::Landed);
  EXPECT_EQ(told->front().end_signature, landed.sent.signature);
  EXPECT_TRUE(take_untold(wallet)->empty());
}

// The same network through another endpoint: a note handed to a node that
// now fails every request is looked up through the window's node of that
// network; a note of another network, through its own node.
TEST_F(StartupSettle, ANoteIsLookedUpThroughTheWindowsNodeOfItsNetwork) {
  const std::string through_window = leave([&] {
    outbound::Note n = left(std::string(pages::kSendPage), landed_transfer());
    n.node = chain.node_url("gone");
    return n;
  }());
  const std::string elsewhere = leave([&] {
    outbound::Note n = left(std::string(pages::kSendPage), landed_transfer());
    n.node = chain.node_url("other-net");
    n.network = "OtherNetwork1111111111111111111111111111111";
    return n;
  }());
  chain.fault("gone", {{"kind", "status"}, {"status", 503}});
  chain.control("setNode", {{"node", "other-net"}, {"genesis", "OtherNetwork1111111111111111111111111111111"}});
  chain.control("clearLog");

  const auto window_node = tarn_core::rpc::Rpc::with_endpoints(chain.url() + "/", {}, std::nullopt);
  const StartSettled settled = settle_open_notes(through(window_node), kQuick);
  EXPECT_EQ(settled.landed, 2u);
  EXPECT_EQ(settled.unknown, 0u);
  EXPECT_EQ(note(through_window).end, outbound::End::Landed);
  EXPECT_EQ(note(elsewhere).end, outbound::End::Landed);
  EXPECT_EQ(chain.count("gone", "getSignatureStatuses"), 0u);
  EXPECT_EQ(chain.count("other-net", "getSignatureStatuses"), 1u);
  EXPECT_GE(chain.count("main", "getSignatureStatuses"), 1u);
}

// Nothing holds a look-up for ever: a node that cannot be reached and a
// durable nonce that still holds the value its dropped transaction was
// signed with each give up, and the rest of the start is settled.
TEST_F(StartupSettle, LookUpsTheChainCannotFinishGiveUpAndStay) {
  outbound::Note unreachable = left(std::string(pages::kSendPage), landed_transfer(), 1);
  unreachable.node = "http://127.0.0.1:9";
  unreachable.network.clear();
  const std::string unreachable_id = leave(unreachable);
  const json nonce = chain.control("createNonce", {{"authority", wallet}});
  outbound::Note dropped = left("signer", never_landed(9), 0);
  dropped.sent.nonce_account = nonce["address"];
  dropped.sent.blockhash = nonce["blockhash"];
  const std::string dropped_id = leave(dropped);
  const std::string landed_id = leave(left(std::string(pages::kSendPage), landed_transfer()));

  const StartSettled settled = settle_open_notes(node_for, outbound::Wait{std::chrono::milliseconds(1), {}});
  EXPECT_EQ(settled.landed, 1u);
  EXPECT_EQ(settled.unknown, 2u);
  EXPECT_EQ(note(unreachable_id).end, outbound::End::Open);
  EXPECT_EQ(note(dropped_id).end, outbound::End::Open);
  EXPECT_EQ(note(landed_id).end, outbound::End::Landed);
}

// A record that cannot be read is not looked up, not told from and not
// replaced: the start says it is damaged and leaves the file as it was.
TEST_F(StartupSettle, ADamagedRecordIsNamedAndLeftAsItIs) {
  const std::string damaged = "[{\"id\":\"n1\",\"holder\":";
  std::filesystem::create_directories(outbound::notes_path().parent_path());
  tarn_test::write_text(outbound::notes_path(), damaged);

  const StartSettled settled = settle_open_notes(node_for, kQuick);
  ASSERT_TRUE(settled.unreadable.has_value());
  EXPECT_TRUE(outbound::is_damaged_record(*settled.unreadable)) << settled.unreadable->text();
  EXPECT_FALSE(take_untold(wallet));
  EXPECT_EQ(tarn_test::read_text(outbound::notes_path()), damaged);
}

}  // namespace
}  // namespace tarn_vault::startup
