// What a killed window left in the record of transactions on their way is
// settled when a wallet window starts, on the local chain: two windows that
// start at once record each landing once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/agents/agents.hpp"
#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/outbound/settle.hpp"
#include "core/store/paths.hpp"
#include "tests/support/chain.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/support/home.hpp"
#include "ui/shell/startup_settle.hpp"

namespace tarn_vault::startup {
namespace {

namespace outbound = tarn_core::outbound;
namespace agents = tarn_core::agents;

const outbound::Wait kQuick{std::chrono::milliseconds(20), {}};

agents::Task open_task(std::string id) {
  agents::Task task;
  task.id = std::move(id);
  task.agent_id = "ag_1";
  task.agent_name = "bot";
  task.wallet_id = "w1";
  task.tool = "wallet_swap";
  task.args = nlohmann::json{{"amount", "0.1"}};
  task.status = agents::TaskStatus::Approved;
  task.created = task.updated = agents::now();
  return task;
}

class StartupSettle : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    ASSERT_TRUE(agents::save_tasks(agents::TaskBook{{open_task("tk_swap"), open_task("tk_send")}}));
  }

  // A note as a run that was killed before its look-up left it.
  void leave(std::string holder, std::string signature, std::uint64_t last_valid_height,
             std::optional<outbound::Activity> activity = std::nullopt) {
    outbound::Note note;
    note.holder = std::move(holder);
    note.node = chain.url();
    note.cluster = tarn_core::cluster::Cluster::custom(chain.url());
    note.wallet = wallet;
    note.sent.signature = std::move(signature);
    note.sent.blockhash = std::string(32, '1');
    note.sent.last_valid_height = last_valid_height;
    note.activity = std::move(activity);
    ASSERT_TRUE(outbound::add_note(note).ok());
  }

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

  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  std::string wallet = tarn_core::keypair::Keypair::generate().address();
};

TEST_F(StartupSettle, TwoWindowsStartingAtOnceSettleEachNoteOnceAndTellTheAgentTasks) {
  const std::string swap = landed_transfer();
  const std::string task_swap = landed_transfer();
  ASSERT_TRUE(agents::claim_run("tk_send").ok());
  chain.control("warp", {{"slots", 20}});
  leave(std::string(outbound::kSwapPage), swap, 1'000'000,
        outbound::Activity{"", "0.1 SOL", "5 USDC", "So11111111111111111111111111111111111111112", "MintOut"});
  leave(outbound::agent_holder("tk_swap"), task_swap, 1'000'000);
  // Never on the chain, and its blockhash has run out.
  const std::string never = tarn_core::codec::base58_encode(std::vector<std::uint8_t>(64, 7));
  leave(outbound::agent_holder("tk_send"), never, 1);

  StartSettled one, two;
  std::thread other([&] { two = settle_open_notes(node_for, kQuick); });
  one = settle_open_notes(node_for, kQuick);
  other.join();

  EXPECT_EQ(one.landed + two.landed, 2u);
  EXPECT_EQ(one.ended + two.ended, 1u);
  EXPECT_EQ(one.unknown + two.unknown, 0u);
  EXPECT_TRUE(outbound::load_notes()->empty());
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

  // A window started later finds nothing left to do.
  const StartSettled later = settle_open_notes(node_for, kQuick);
  EXPECT_EQ(later.landed + later.ended + later.unknown, 0u);
  EXPECT_EQ(swap_lines().size(), 1u);
}

// A node that cannot be reached decides nothing: the note stays for the next start.
TEST_F(StartupSettle, ANoteWhoseNodeCannotBeReachedStays) {
  outbound::Note note;
  note.holder = std::string(outbound::kSendPage);
  note.node = "http://127.0.0.1:9";
  note.cluster = tarn_core::cluster::Cluster::custom(note.node);
  note.wallet = wallet;
  note.sent.signature = landed_transfer();
  note.sent.blockhash = std::string(32, '1');
  note.sent.last_valid_height = 1;
  ASSERT_TRUE(outbound::add_note(note).ok());
  const StartSettled settled = settle_open_notes(node_for, outbound::Wait{std::chrono::milliseconds(1), {}});
  EXPECT_EQ(settled.unknown, 1u);
  EXPECT_EQ(outbound::load_notes()->size(), 1u);
}

}  // namespace
}  // namespace tarn_vault::startup
