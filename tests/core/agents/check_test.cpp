/*
 * Checks that a Confirm request matches the agent task it claims to carry out, and that the
 * outcome of a run is written back to that task. The fixture saves a registry of agents and a book
 * of tasks under a temporary configuration folder, so verify_for_confirm and record_result work on
 * real files. The helper check turns a list of variables into the two things the verifier takes,
 * the names that are set and a lookup of their values, and gives back the refusal text or an empty
 * string. Tests that need another state save a new book or overwrite a file before they call it
 * again. The expected texts are compared whole in most places, so a reworded refusal has to be
 * changed here too.
 */
#include "core/agents/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/agents/policy.hpp"
#include "core/model/signer_vars.hpp"
#include "tests/support/support.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

namespace fs = std::filesystem;
using namespace tarn_core::agents;
using nlohmann::json;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using Vars = std::vector<std::pair<std::string, std::string>>;

// Builds the refusal for one mismatched variable. The variable's name is part of the text, so a
// row also proves which variable was found to differ, not just that one did.
std::string differ(std::string_view variable) {
  return "Confirm parameters differ from the agent task (" + std::string(variable) + ")";
}

// Gives levels for two tools only, and caps of 1 SOL per transaction and 2 SOL per day. The
// amounts in the tasks below are chosen around these caps, so changing a cap here shifts which
// rows pass.
Agent agent(std::string id, std::string wallet) {
  Agent a;
  a.id = std::move(id);
  a.name = "bot";
  a.wallet_id = std::move(wallet);
  a.levels = {{"wallet_send_sol", Level::Allowed}, {"wallet_swap", Level::Allowed}};
  a.per_tx_cap_sol = 1;
  a.per_day_cap_sol = 2;
  return a;
}

// Sets both times to now(), so a task is fresh unless a test moves updated back. The wallet is
// fixed to w1 whatever the agent is bound to, so tasks for w2 must overwrite wallet_id afterwards.
// The human approval flag and sol_out keep their defaults.
Task task(std::string id, std::string agent_id, std::string tool, json args, TaskStatus status) {
  Task t;
  t.id = std::move(id);
  t.agent_id = std::move(agent_id);
  t.agent_name = "bot";
  t.wallet_id = "w1";
  t.tool = std::move(tool);
  t.args = std::move(args);
  t.status = status;
  t.created = t.updated = now();
  return t;
}

// The fixture gives each test its own folder and a freshly saved registry and book, so a test may
// damage or replace either file without touching the next one.
class AgentTaskCheck : public ::testing::Test {
 protected:
  TempDir home;
  // Must stay declared after home: members are initialised in order and this one reads
  // home.path(). Destruction runs the other way, so the variable's guard goes before the folder
  // does.
  ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};

  void SetUp() override {
    Agent revoked = agent("ag_revoked", "w1");
    revoked.revoked = true;
    Agent blocked = agent("ag_blocked", "w1");
    // The task tk_blocked is stored as Allowed, but its agent's level for the tool is Blocked. The
    // check has to look at the level as it stands in the registry now, not at what the task was
    // granted earlier.
    blocked.levels["wallet_send_sol"] = Level::Blocked;
    // ag_missing is left out here although tk_gone names it; that gap is what produces "agent no
    // longer exists". Adding an agent of that name would make the row fail.
    ASSERT_TRUE(save_registry(Registry{1, {agent("ag_live", "w1"), agent("ag_live2", "w1"), revoked, blocked, agent("ag_w2", "w2")}}));

    json send{{"to", "Dest111"}, {"amount", "0.5"}};
    Task old = task("tk_old", "ag_live", "wallet_send_sol", send, TaskStatus::Opened);
    // The stored status stays Opened, yet the table expects "agent task is Expired" for it. Expiry
    // is therefore worked out from updated and the present time, and does not depend on somebody
    // having written the Expired status first.
    old.updated = now() - 3601;
    Task human = task("tk_human", "ag_live", "wallet_send_sol", json{{"to", "Dest111"}, {"amount", "5"}},
                      TaskStatus::Approved);
    // 5 SOL is above both the per-transaction cap of 1 and the daily cap of 2. Without this flag
    // the row for tk_human would be refused by the policy.
    human.approved_by_human = true;
    Task other_wallet = task("tk_w2", "ag_w2", "wallet_send_sol", send, TaskStatus::Allowed);
    // Here task and agent agree on w2, so confirming from w2 passes. It is the counterpart of the
    // next task.
    other_wallet.wallet_id = "w2";
    // Its agent ag_live is bound to w1 while the task says w2. Confirming from w2 matches the task
    // but is still refused, which shows that the agent's own wallet is compared as well.
    Task task_wallet_differs = task("tk_task_w2", "ag_live", "wallet_send_sol", send, TaskStatus::Allowed);
    task_wallet_differs.wallet_id = "w2";
    TaskBook book{{
        // Tasks the policy sends for approval reach the wallet approved by a person.
        task("tk_send", "ag_live", "wallet_send_sol", send, TaskStatus::Allowed),
        task("tk_swap", "ag_live", "wallet_swap", json{{"amount", "0.25"}, {"out_mint", "MintOut"}},
             TaskStatus::Opened),
        task("tk_stake", "ag_live", "wallet_stake_create", json{{"vote", "Vote1"}, {"amount", "0.1"}},
             TaskStatus::Approved),
        task("tk_unstake", "ag_live", "wallet_stake_deactivate", json{{"stake_account", "Acc1"}},
             TaskStatus::Opened),
        task("tk_token", "ag_live", "wallet_token_create",
             json{{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}}, TaskStatus::Approved),
        task("tk_pending", "ag_live", "wallet_send_sol", send, TaskStatus::PendingApproval),
        task("tk_rejected", "ag_live", "wallet_send_sol", send, TaskStatus::Rejected),
        task("tk_done", "ag_live", "wallet_send_sol", send, TaskStatus::Done),
        old,
        task("tk_revoked", "ag_revoked", "wallet_send_sol", send, TaskStatus::Allowed),
        task("tk_blocked", "ag_blocked", "wallet_send_sol", send, TaskStatus::Allowed),
        task("tk_gone", "ag_missing", "wallet_send_sol", send, TaskStatus::Allowed),
        other_wallet,
        task_wallet_differs,
        human,
        task("tk_big", "ag_live2", "wallet_send_sol", json{{"to", "Dest111"}, {"amount", "1.5"}},
             TaskStatus::Allowed),
    }};
    for (auto& t : book.tasks) {
      // agent() lists no level for the tools of these three tasks, so they are marked as approved
      // by a person. The stake and mint rows can then fail on their variables alone.
      if (t.id == "tk_stake" || t.id == "tk_unstake" || t.id == "tk_token") t.approved_by_human = true;
      // Only these count towards the agents' day; each check below fits under the cap.
      if (t.id == "tk_send" || t.id == "tk_swap" || t.id == "tk_big") t.sol_out = sol_out(t.tool, t.args);
    }
    ASSERT_TRUE(save_tasks(book));
  }

  // Returns the refusal text, or an empty string when the request passes, so that a table row
  // needs just one expected string. On a pass it also expects the verified task to be the one
  // asked for.
  std::string check(const std::string& id, const std::string& wallet, const std::string& flow, const Vars& vars) {
    SetNames set;
    // The names are handed over apart from the values because the lookup below answers an empty
    // string both for a variable set to nothing and for one not set. The tests of TARN_ names need
    // that difference.
    for (const auto& [name, value] : vars) set.push_back(name);
    // The last value of a variable wins, as in an environment.
    auto r = verify_for_confirm(id, wallet, flow, set, [&vars](std::string_view name) {
      // Searches from the back, so a pair appended later overrides an earlier one of the same
      // name. A name that is not found gives an empty string, not an error.
      auto it = std::find_if(vars.rbegin(), vars.rend(), [&](const auto& kv) { return kv.first == name; });
      return it == vars.rend() ? std::string() : it->second;
    });
    if (!r) return r.error().text();
    EXPECT_EQ(r->id, id);
    return "";
  }
};

// The blanks around 0.5 are deliberate: the task holds "0.5" and the request must still pass, so
// outer white space is dropped before comparing. The comparison is of text, not of numbers, since
// the table expects "0.50" to be refused. The task names no mint, and the request has to say
// native for it; an empty value is refused.
const Vars kSend{{sv::kSendDest, "Dest111"}, {sv::kSendAmount, " 0.5 \t"}, {sv::kSendMint, "native"}};
// The task tk_swap has no in_mint, so the request must carry the wrapped SOL address in full. The
// table shows that the short word "sol" is not taken in its place.
const Vars kSwap{{sv::kSwapIn, "So11111111111111111111111111111111111111112"},
                 {sv::kSwapOut, "MintOut"},
                 {sv::kSwapAmount, "0.25"}};

// Takes the list by value, so the shared constants stay as they are. It replaces values of a key
// already present and adds nothing: with a key that is absent, the list comes back unchanged and
// the row would test the plain request.
Vars with(Vars vars, const std::string& key, const std::string& value) {
  for (auto& [k, v] : vars) {
    if (k == key) v = value;
  }
  return vars;
}

// Each row runs one stored task against a wallet, a flow and a set of variables. Some rows also
// pin the order of the checks: tk_swap sent through the send flow carries the wrong variables too,
// yet the flow is what gets reported. Likewise the row with Vote2 also lacks the amount, and the
// vote is named.
TEST_F(AgentTaskCheck, Table) {
  struct Case {
    const char* id;
    const char* wallet;
    const char* flow;
    Vars vars;
    std::string want;  // "" passes
  } cases[] = {
      {"tk_send", "w1", "send", kSend, ""},
      {"tk_nope", "w1", "send", kSend, "agent task not found"},
      {"tk_swap", "w1", "send", kSend, "this Confirm (send) is not the agent task's flow (wallet_swap)"},
      {"tk_swap", "w1", "other", kSend, "this Confirm (other) is not the agent task's flow (wallet_swap)"},
      {"tk_pending", "w1", "send", kSend, "agent task is PendingApproval"},
      {"tk_rejected", "w1", "send", kSend, "agent task is Rejected"},
      {"tk_done", "w1", "send", kSend, "agent task is Done"},
      {"tk_old", "w1", "send", kSend, "agent task is Expired"},
      {"tk_gone", "w1", "send", kSend, "agent no longer exists"},
      {"tk_revoked", "w1", "send", kSend, "agent was revoked"},
      {"tk_send", "w2", "send", kSend, "agent is not bound to this wallet"},
      {"tk_task_w2", "w2", "send", kSend, "agent is not bound to this wallet"},
      {"tk_w2", "w2", "send", kSend, ""},
      {"tk_blocked", "w1", "send", kSend, "wallet_send_sol is now blocked for this agent"},
      {"tk_send", "w1", "send", with(kSend, sv::kSendAmount, "0.50"),
       differ(sv::kSendAmount)},
      {"tk_send", "w1", "send", with(kSend, sv::kSendDest, "Other"),
       differ(sv::kSendDest)},
      {"tk_send", "w1", "send", with(kSend, sv::kSendMint, ""),
       differ(sv::kSendMint)},
      {"tk_swap", "w1", "swap", kSwap, ""},
      {"tk_swap", "w1", "swap", with(kSwap, sv::kSwapIn, "sol"),
       differ(sv::kSwapIn)},
      {"tk_swap", "w1", "swap", with(kSwap, sv::kSwapOut, "MintOther"),
       differ(sv::kSwapOut)},
      // The Staking page's words and the task's words name the same actions.
      {"tk_stake", "w1", "stake",
       {{sv::kStakeAction, "delegate"}, {sv::kStakeVote, "Vote1"}, {sv::kStakeAmount, "0.1"}}, ""},
      {"tk_stake", "w1", "stake",
       {{sv::kStakeAction, "stake"}, {sv::kStakeVote, "Vote1"}, {sv::kStakeAmount, "0.1"}}, ""},
      {"tk_stake", "w1", "stake",
       {{sv::kStakeAction, "unstake"}, {sv::kStakeVote, "Vote1"}, {sv::kStakeAmount, "0.1"}},
       differ(sv::kStakeAction)},
      {"tk_stake", "w1", "stake", {{sv::kStakeAction, "stake"}, {sv::kStakeVote, "Vote2"}},
       differ(sv::kStakeVote)},
      {"tk_unstake", "w1", "stake", {{sv::kStakeAction, "deactivate"}, {sv::kUnstakeAccount, "Acc1"}}, ""},
      {"tk_unstake", "w1", "stake", {{sv::kStakeAction, " unstake "}, {sv::kUnstakeAccount, "Acc1"}}, ""},
      {"tk_unstake", "w1", "stake", {{sv::kStakeAction, "withdraw"}, {sv::kUnstakeAccount, "Acc1"}},
       differ(sv::kStakeAction)},
      {"tk_unstake", "w1", "stake", {{sv::kStakeAction, "stake"}, {sv::kUnstakeAccount, "Acc1"}},
       differ(sv::kStakeAction)},
      {"tk_token", "w1", "mint",
       {{sv::kMintSymbol, "TRN"}, {sv::kMintName, "Tarn"}, {sv::kMintSupply, "1000"}, {sv::kMintDecimals, "6"}}, ""},
      {"tk_token", "w1", "mint", {{sv::kMintSymbol, "TRN"}, {sv::kMintName, "Tarn"}, {sv::kMintDecimals, "6"}},
       differ(sv::kMintSupply)},
      // The supply is read in the decimals the task named, 6 when it named none.
      {"tk_token", "w1", "mint",
       {{sv::kMintSymbol, "TRN"}, {sv::kMintName, "Tarn"}, {sv::kMintSupply, "1000"}, {sv::kMintDecimals, "0"}},
       differ(sv::kMintDecimals)},
      {"tk_token", "w1", "mint", {{sv::kMintSymbol, "TRN"}, {sv::kMintName, "Tarn"}, {sv::kMintSupply, "1000"}},
       differ(sv::kMintDecimals)},
      // A person's approval stands even above the caps; a policy-allowed task is judged again.
      {"tk_human", "w1", "send", with(kSend, sv::kSendAmount, "5"), ""},
      {"tk_big", "w1", "send", with(kSend, sv::kSendAmount, "1.5"),
       "agent policy: 1.5 SOL is above the per-tx cap of 1 SOL"},
  };
  // check reads the stored files afresh and changes nothing, so the rows do not depend on each
  // other. The id and flow are printed on failure because several rows share a task.
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.id, c.wallet, c.flow, c.vars), c.want) << c.id << " as " << c.flow;
  }
}

TEST_F(AgentTaskCheck, DayCapCountsOtherTasksButNotItself) {
  TaskBook book = load_tasks();
  // The task is already Done, and its spending still has to count towards the day: finishing a
  // task does not give the agent its allowance back.
  Task spent = task("tk_spent", "ag_live", "wallet_send_sol", json{{"amount", "1.2"}}, TaskStatus::Done);
  // The daily total comes from this field, so it is set by hand; task() does not derive it from
  // the amount in args.
  spent.sol_out = 1.2;
  book.tasks.push_back(spent);
  ASSERT_TRUE(save_tasks(book));
  // tk_swap's 0.25 + 1.2 + 0.5 fits under 2; counting tk_send's own 0.5 again would not.
  EXPECT_EQ(check("tk_send", "w1", "send", kSend), "");

  // The spent task was appended last, so back() is that one. Now 0.25 + 1.3 + 0.5 = 2.05, just
  // over the cap of 2, and the refusal shows the total with four decimals.
  book.tasks.back().sol_out = 1.3;
  ASSERT_TRUE(save_tasks(book));
  EXPECT_EQ(check("tk_send", "w1", "send", kSend),
            "agent policy: 0.5 SOL would take today's total to 2.0500 SOL, above the per-day cap of 2 SOL");
}

TEST_F(AgentTaskCheck, AnUnreadableRegistryRefuses) {
  // The entry has an id and nothing else, which is not enough to read the registry. The id does
  // match the task's agent, so the refusal shows that a half-read agent is not used and that a
  // damaged registry blocks the Confirm.
  tarn_test::write_text(registry_path(), R"({"agents":[{"id":"ag_live"}]})");
  EXPECT_EQ(check("tk_send", "w1", "send", kSend), "agent no longer exists");
}

// What the hand-off writes for a task is all a request of that task may set:
// the same request with one variable more is not the task's, whatever it adds.
TEST_F(AgentTaskCheck, ARequestSettingAVariableTheHandOffNeverWritesIsRefused) {
  // Stands for a mint other than SOL. Rows with it and rows without it cover the same tool on both
  // paths, since the variables a request may set differ between them.
  const std::string token_mint = "MintT1";
  struct Case {
    const char* tool;
    json args;
    const char* flow;
    std::vector<std::string_view> extras;  // each refused alone
  } cases[] = {
      {"wallet_send_sol", {{"to", "Dest111"}, {"amount", "0.5"}}, "send",
       {sv::kSendMemo, sv::kPriorityMicrolamports, sv::kComputeUnits, sv::kMintDecimals, sv::kSendDecimals,
        sv::kSendNonce, sv::kTxUsd, sv::kWcResult}},
      {"wallet_send_token", {{"to", "Dest111"}, {"mint", token_mint}, {"amount", "2"}}, "send",
       {sv::kSendMemo, sv::kSendSymbol, sv::kSendProgram, sv::kPriorityMode}},
      {"wallet_swap", {{"out_mint", "MintOut"}, {"amount", "0.25"}}, "swap",
       {sv::kSwapInDecimals, sv::kSwapOutDecimals, sv::kSwapOutAmount, sv::kSwapFee, sv::kPriorityMicrolamports}},
      {"wallet_swap", {{"in_mint", token_mint}, {"out_mint", "MintOut"}, {"amount", "3"}}, "swap",
       {sv::kSwapOutDecimals, sv::kSwapInSymbol}},
      {"wallet_stake_create", {{"vote", "Vote1"}, {"amount", "0.1"}}, "stake", {sv::kUnstakeAccount, sv::kSendNonce}},
      {"wallet_nonce_withdraw", {{"nonce_account", "N1"}, {"amount", "0.1"}}, "nonce", {sv::kSendDest, sv::kComputeUnits}},
      {"wallet_token_create", {{"symbol", "TRN"}, {"name", "Tarn"}, {"supply", "1000"}}, "mint",
       {sv::kMintFeeBps, sv::kMintFeeAuth, sv::kMintFeeWithdraw, sv::kMintDelegate, sv::kMintFrozen, sv::kMintSecret,
        sv::kMintProgram, sv::kPriorityMicrolamports}},
  };
  for (const auto& c : cases) {
    // One id serves for every row because save_tasks replaces the whole book, leaving this task
    // alone in it.
    Task t = task("tk_table", "ag_live", c.tool, c.args, TaskStatus::Approved);
    // Approval by a person keeps levels and caps out of the result, so the refusals below can come
    // from the variables alone. Several of these tools have no level in agent().
    t.approved_by_human = true;
    ASSERT_TRUE(save_tasks(TaskBook{{t}}));
    // The request as the hand-off writes it, a chain-read decimals given as the chain would.
    Vars request;
    for (const auto& [variable, value] : env_expectations(c.tool, c.args)) request.emplace_back(variable, value);
    // These names may be set although the task has no value of its own for them. That is why
    // kSwapInDecimals is an extra in the SOL swap row but is not listed as one in the token swap
    // row.
    for (std::string_view variable : chain_read_variables(c.tool, c.args)) request.emplace_back(variable, "6");
    request.emplace_back(sv::kActiveId, "w1");
    request.emplace_back(sv::kAgentTask, "tk_table");
    // The plain request must pass first. If it were refused for some other reason, the refusals
    // expected below would prove little about the added variable.
    EXPECT_EQ(check("tk_table", "w1", c.flow, request), "") << c.tool;
    for (std::string_view extra : c.extras) {
      Vars more = request;
      // Even "0" counts as a value. Each round starts from a new copy of the request, so one extra
      // cannot hide behind another.
      more.emplace_back(extra, "0");
      EXPECT_EQ(check("tk_table", "w1", c.flow, more),
                "the request sets " + std::string(extra) + ", which the agent task never had")
          << c.tool << " with " << extra;
      // White space is no value: the wallet reads it as unset.
      more.back().second = " \t";
      EXPECT_EQ(check("tk_table", "w1", c.flow, more), "") << c.tool << " with a blank " << extra;
    }
    // Any other TARN_ variable, whatever its name, is refused set at all: a
    // file the wallet writes, an endpoint, a data folder, a mode.
    for (const char* extra : {"TARN_SCREENSHOT", "TARN_LAST_MINT_PATH", "TARN_RPC_URL", "TARN_RPC_FALLBACKS",
                              "TARN_DATA_DIR", "TARN_BRAND_DIR", "TARN_DEV", "TARN_CLUSTER", "TARN_REVEAL",
                              "TARN_NOT_A_NAME_ANYONE_READS"}) {
      // The empty value is refused as well, unlike the blank extras above. For these names being
      // set is enough, which the verifier can tell just from the list of names.
      for (const char* value : {"/home/u/.local/share/tarn-wallet/wallets.json", ""}) {
        Vars more = request;
        more.emplace_back(extra, value);
        EXPECT_EQ(check("tk_table", "w1", c.flow, more),
                  "the request sets " + std::string(extra) + ", which the agent task never had")
            << c.tool << " with " << extra << "=" << value;
      }
    }
    // The first in name order is named; the mode flag the hand-off sets, and
    // names that only look alike, are not the task's concern.
    Vars more = request;
    // Pushed in reverse name order on purpose: if the first one added were reported, the text
    // would name TARN_SCREENSHOT and the test would fail.
    for (const char* name : {"TARN_SCREENSHOT", "TARN_LAST_MINT_PATH"}) more.emplace_back(name, "x");
    EXPECT_EQ(check("tk_table", "w1", c.flow, more),
              "the request sets TARN_LAST_MINT_PATH, which the agent task never had");
    more = request;
    // The match is on the exact prefix: no underscore, a letter in front or lower case all keep a
    // name out of the rule.
    for (const char* name : {sv::kSigner, "TARN", "XTARN_SCREENSHOT", "tarn_screenshot"}) more.emplace_back(name, "1");
    EXPECT_EQ(check("tk_table", "w1", c.flow, more), "") << c.tool;
  }
}

// Vectors are compared, so the order of the pairs is part of what is tested.
TEST(AgentEnvExpectations, TableOrderAndWrappedSolDefault) {
  // The blanks around 3 are cut off, and a mint given as the number 7 becomes an empty string, not
  // "7". With no in_mint the wrapped SOL address is filled in.
  EXPECT_EQ(env_expectations("wallet_swap", json{{"amount", " 3 "}, {"out_mint", 7}}),
            (std::vector<EnvPair>{{sv::kSwapIn, "So11111111111111111111111111111111111111112"},
                                  {sv::kSwapOut, ""},
                                  {sv::kSwapAmount, "3"}}));
  EXPECT_EQ(env_expectations("wallet_nonce_withdraw", json{{"nonce_account", "N"}, {"amount", "1"}}),
            (std::vector<EnvPair>{{sv::kNonceAction, "withdraw"}, {sv::kNonceAccount, "N"},
                                  {sv::kNonceAmount, "1"}}));
  EXPECT_EQ(env_expectations("wallet_nonce_create", json::object()),
            (std::vector<EnvPair>{{sv::kNonceAction, "create"}}));
  // A tool without variables gives an empty list, not an error.
  EXPECT_TRUE(env_expectations("wallet_get_balance", json::object()).empty());
  EXPECT_EQ(confirm_kind("wallet_send_token"), "send");
  EXPECT_EQ(confirm_kind("wallet_stake_withdraw"), "stake");
  EXPECT_EQ(confirm_kind("wallet_nonce_close"), "nonce");
  EXPECT_EQ(confirm_kind("wallet_token_create"), "mint");
  // A tool that belongs to no flow gives an empty kind; callers must be ready for that.
  EXPECT_EQ(confirm_kind("wallet_ping"), "");
}

// Uses tk_old, whose time has run out, so that the recording has to win over expiry.
TEST_F(AgentTaskCheck, RecordSuccessMakesTheTaskDone) {
  std::uint64_t before = now();
  // A run whose answer was lost, found landed later: the task's earlier error is not its outcome.
  ASSERT_TRUE(record_result("tk_old", RunOutcome::failed("the answer was lost; nothing was paid")));
  auto r = record_result("tk_old", RunOutcome::signed_with("5igSig", "NewAccount"));
  ASSERT_TRUE(r) << r.error().text();
  // Even a task that expired meanwhile becomes done.
  EXPECT_EQ(r->status, TaskStatus::Done);
  // The error of the failed run recorded above must be gone, or the task would show a failure next
  // to its signature.
  EXPECT_EQ(r->error, "");
  EXPECT_EQ(r->signature, "5igSig");
  EXPECT_EQ(r->address, "NewAccount");
  // Equality is allowed because the recording may fall within the same tick of now() as the line
  // that took before.
  EXPECT_GE(r->updated, before);
  // The lock file must not outlive the call, since a leftover would hold up the next change to the
  // agent files.
  EXPECT_FALSE(fs::exists(registry_path().parent_path() / "agents.lock"));

  // A second success replaces the first completely. It carries no address, so the address of the
  // earlier run is cleared and not kept beside a signature it does not belong to.
  auto again = record_result("tk_old", RunOutcome::signed_with("other"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->signature, "other");
  EXPECT_EQ(again->address, "");
  // Read back from disk: the returned task alone would not show that the change was saved.
  TaskBook book = load_tasks();
  auto it = std::find_if(book.tasks.begin(), book.tasks.end(), [](const Task& t) { return t.id == "tk_old"; });
  ASSERT_NE(it, book.tasks.end());
  EXPECT_EQ(it->signature, "other");
  EXPECT_EQ(it->status, TaskStatus::Done);
}

TEST_F(AgentTaskCheck, RecordFailureKeepsTheFirst300Characters) {
  std::string multi;
  // The letter takes two bytes in UTF-8, so this text is 300 characters but 600 bytes. It must be
  // stored whole, which a limit counted in bytes would not do; one more character is then dropped
  // without splitting any.
  for (int i = 0; i < 300; ++i) multi += "é";
  struct Case {
    std::string error;
    std::string stored;
  } cases[] = {
      {std::string(500, 'x'), std::string(300, 'x')},
      {multi, multi},
      {multi + "✓", multi},
      {"short", "short"},
  };
  // The same task takes each failure in turn, so the short text at the end also shows that nothing
  // of the longer ones remains.
  for (const auto& c : cases) {
    auto r = record_result("tk_unstake", RunOutcome::failed(c.error));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->error, c.stored);
    // A failed run keeps the status as it was; the error is recorded, but the task is not closed.
    EXPECT_EQ(r->status, TaskStatus::Opened);
    EXPECT_EQ(r->signature, "");
  }
}

TEST_F(AgentTaskCheck, RecordLeavesTheFileAsItWasOnFailure) {
  // Compared as text, so even a rewrite with the same tasks in another layout would be noticed.
  std::string before = read_text(tasks_path());
  auto r = record_result("tk_nope", RunOutcome::signed_with("sig"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no such task");
  EXPECT_EQ(read_text(tasks_path()), before);

  // The id exists but its status is not one that can be read. Saving after a partial read would
  // lose what was not understood, so record_result has to refuse and leave the text untouched.
  const std::string broken = R"({"tasks":[{"id":"tk_send","status":"weird"}]})";
  tarn_test::write_text(tasks_path(), broken);
  auto refused = record_result("tk_send", RunOutcome::signed_with("sig"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("left as it is"), std::string::npos) << refused.error().text();
  EXPECT_EQ(read_text(tasks_path()), broken);
}

}  // namespace
