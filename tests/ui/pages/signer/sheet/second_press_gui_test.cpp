// The second press after a lost answer, in a real signer window on the local
// chain. The node carries a send out and drops its answer; the first look-up
// of it cannot reach the node, and Sign comes back. Pressed again, Sign looks
// the transaction up instead of signing anew: the payee is paid once, for a
// person's send and for an agent task whose transaction already left.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/agents/agents.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/signer_vars.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/signer_chain.hpp"
#include "tests/ui/support/signer_window.hpp"

namespace sv = tarn_core::signer_vars;
namespace ag = tarn_core::agents;
namespace tc = tarn_core;
using namespace signer_gui;
using tarn_test::ui::kPassword;

namespace {

constexpr std::uint64_t kSol = 1'000'000'000;
const std::string kTask = "tk_second_press";

struct Press {
  const char* name;
  bool agent;  // the request carries an agent task
};

class SecondPress : public SheetTest, public ::testing::WithParamInterface<Press> {
 protected:
  void SetUp() override {
    open_test_home();
    ASSERT_NO_FATAL_FAILURE(sign_with_main(chain.url(), [&](tc::store::WalletRecord& r) { wallet_id = r.id; }));
    chain.control("fund", {{"address", kMainAddress}, {"lamports", 10 * kSol}});
  }
  void TearDown() override {
    chain.control("clearFaults");
    SheetTest::TearDown();
  }

  // An agent bound to "Main" whose send task a person approved.
  void approve_agent_send(const std::string& payee) const {
    ag::Agent agent;
    agent.id = "ag_scout";
    agent.name = "Scout";
    agent.wallet_id = wallet_id;
    agent.wallet_address = kMainAddress;
    agent.levels = {{"wallet_send_sol", ag::Level::Allowed}};
    agent.per_tx_cap_sol = 5;
    agent.per_day_cap_sol = 10;
    agent.created = ag::now();
    ASSERT_TRUE(ag::save_registry(ag::Registry{1, {agent}}));
    ag::Task task;
    task.id = kTask;
    task.agent_id = agent.id;
    task.agent_name = agent.name;
    task.wallet_id = wallet_id;
    task.tool = "wallet_send_sol";
    task.args = nlohmann::json{{"to", payee}, {"amount", "1"}};
    task.sol_out = 1;
    task.status = ag::TaskStatus::Approved;
    task.approved_by_human = true;
    task.created = task.updated = ag::now();
    ASSERT_TRUE(ag::save_tasks(ag::TaskBook{{task}}));
  }

  void press(GtkWidget* sheet, GtkWidget* sign) {
    gtk_editable_set_text(GTK_EDITABLE(of_type(sheet, GTK_TYPE_PASSWORD_ENTRY)), kPassword);
    g_signal_emit_by_name(sign, "clicked");
  }

  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  std::string wallet_id;
};

TEST_P(SecondPress, TheTransactionIsLookedUpAgainAndThePayeeIsPaidOnce) {
  const Press& p = GetParam();
  const std::string payee = tc::keypair::Keypair::generate().address();
  std::map<std::string, std::string> vars{{sv::kSendAmount, "1"}, {sv::kSendDest, payee}};
  if (p.agent) {
    ASSERT_NO_FATAL_FAILURE(approve_agent_send(payee));
    // As the tool server starts it: the node comes from the settings, since a
    // task's request refuses any TARN_ variable the hand-off did not write.
    tarn_test::set_env("TARN_RPC_URL", std::nullopt);
    tc::store::Settings settings;
    settings.cluster = "Custom";
    settings.custom_rpc = chain.url();
    ASSERT_TRUE(tc::store::save_settings(tc::store::settings_path(), settings));
    vars.emplace(sv::kSendMint, "native");
    vars.emplace(sv::kAgentTask, kTask);
  }
  GtkWidget* sheet = open(vars);
  GtkWidget* sign = button_labelled(sheet, "Sign");
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_sensitive(sign); }, 60)) << status_text(sheet);

  // The node carries the send out and drops the answer; neither its status
  // nor its record can be read.
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
  chain.fault("main", {{"kind", "rpcError"}, {"method", "getSignatureStatuses"}, {"code", -32005}});
  chain.fault("main", {{"kind", "rpcError"}, {"method", "getTransaction"}, {"code", -32005}});
  press(sheet, sign);
  const std::string look_again = "Look again, or go on if you accept the risk.";
  ASSERT_TRUE(wait_for(
      [&] {
        return status_text(sheet).find(look_again) != std::string::npos && gtk_widget_get_sensitive(sign);
      },
      120))
      << status_text(sheet);
  shot(std::string("second-press-unknown-") + p.name);
  EXPECT_EQ(lamports(chain, payee), kSol);
  const std::size_t sends = chain.count("main", "sendTransaction");

  // The node answers again; the second press finds the first transaction.
  chain.control("clearFaults");
  press(sheet, sign);
  ASSERT_TRUE(wait_for([&] { return status_text(sheet).rfind("This was sent before", 0) == 0; }, 90))
      << status_text(sheet);
  EXPECT_EQ(chain.count("main", "sendTransaction"), sends);
  EXPECT_EQ(lamports(chain, payee), kSol);
  if (p.agent) {
    const auto book = ag::load_tasks();
    ASSERT_EQ(book.tasks.size(), 1u);
    EXPECT_EQ(book.tasks[0].status, ag::TaskStatus::Done);
    EXPECT_FALSE(book.tasks[0].signature.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, SecondPress,
                         ::testing::Values(Press{"PersonsSend", false}, Press{"AgentTaskWhoseSendLeft", true}),
                         [](const ::testing::TestParamInfo<Press>& info) { return std::string(info.param.name); });

}  // namespace
