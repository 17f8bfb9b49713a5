// The vault rules and the agent task check against real wallet, task and
// agent files: what the review blocks on and what Sign refuses, in order.
#include "ui/pages/signer/review/vault_rules.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/agents/agents.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/signer_vars.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"
#include "tests/ui/pages/signer/request_fixture.hpp"
#include "ui/pages/signer/review/review_model.hpp"

namespace sv = tarn_core::signer_vars;
namespace {

// A fixed, valid address for tests where the payee hardly matters. Where a task must not match, it
// also stands for a payee other than the fixture's own `dest`.
const std::string kPayee = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

namespace ag = tarn_core::agents;
namespace sg = tarn_vault::pages::signer;
using nlohmann::json;
using sg::RequestKind;

// An endpoint nobody answers: these rules must not need the network.
tarn_core::rpc::Rpc no_network() {
  // Loopback port 9 with a short timeout makes each chain read fail quickly. `vault_rules` is
  // handed this function itself, while `collect_review` is handed the `Rpc` it returns.
  return tarn_core::rpc::Rpc::with_endpoints("http://127.0.0.1:9", {}, std::nullopt).with_timeout(1);
}

// Each call makes a new random key, so two calls give two different addresses. Keep the result in
// a variable when a wallet, a task and a request must name the same one.
std::string address() { return tarn_core::keypair::Keypair::generate().address(); }

// Builds agents, tasks and requests that agree with one another by default. A test then changes
// one thing, so a refusal can be traced to that change.
class VaultRules : public signer_test::RequestFixture {
 protected:
  // The payee shared by `send_task` and the requests that should match it. gtest builds a new
  // fixture for each test, so the value differs between tests but holds within one.
  const std::string dest = address();

  // Both wallets are saved but w1 is active, so an agent bound to w2 belongs to a real wallet that
  // is not the one signing.
  void SetUp() override {
    RequestFixture::SetUp();
    save_wallets({wallet("w1", address()), wallet("w2", address())});
    set(sv::kActiveId, "w1");
  }

  // An agent in good standing: SOL sends are allowed, and the caps of 5 and 10 SOL sit far above
  // the 0.5 SOL that `send_task` asks for, so they don't cause the refusals tested here.
  static ag::Agent agent(std::string id, std::string wallet_id) {
    ag::Agent a;
    a.id = std::move(id);
    a.name = "Scout";
    a.wallet_id = std::move(wallet_id);
    a.levels = {{"wallet_send_sol", ag::Level::Allowed}};
    a.per_tx_cap_sol = 5;
    a.per_day_cap_sol = 10;
    a.created = ag::now();
    return a;
  }
  // A task that is allowed and fresh. Its destination, amount and wallet have to agree with what
  // `send_request` sets, or the task check refuses it before the point under test is reached.
  ag::Task send_task(std::string id, std::string agent_id, std::string wallet_id) const {
    ag::Task t;
    t.id = std::move(id);
    t.agent_id = std::move(agent_id);
    t.agent_name = "Scout";
    t.wallet_id = std::move(wallet_id);
    t.tool = "wallet_send_sol";
    // The request's variables are compared with these arguments. The amount is the same text,
    // "0.5", that `send_request` sets, and `sol_out` below gives it as a number.
    t.args = json{{"to", dest}, {"amount", "0.5"}};
    t.sol_out = 0.5;
    t.status = ag::TaskStatus::Allowed;
    t.created = t.updated = ag::now();
    return t;
  }
  // Sets the environment only. Call `request()` afterwards to get a request holding these values;
  // one read earlier still has the old ones, which the task check refuses.
  void send_request(const std::string& to, const std::string& task) {
    set(sv::kSendDest, to);
    set(sv::kSendAmount, "0.5");
    set(sv::kSendMint, "native");
    set(sv::kAgentTask, task);
  }
};

// Each case goes through the task check, the Sign rules and the review, and all three must give
// the same words, so a person isn't told one reason on the sheet and another at Sign.
TEST_F(VaultRules, AgentTasksThatNoLongerMatchAreRefusedWithTheirReason) {
  ag::Agent revoked = agent("ag_revoked", "w1");
  // A revoked agent stays in the registry with this flag set, which lets the refusal say it was
  // revoked instead of that nothing was found.
  revoked.revoked = true;
  ASSERT_TRUE(ag::save_registry(ag::Registry{1, {agent("ag_live", "w1"), revoked, agent("ag_w2", "w2")}}));
  ag::Task expired = send_task("tk_expired", "ag_live", "w1");
  // The status is saved as Allowed, so the expected "agent task is Expired" has to come from the
  // age of `updated`, not from a stored state.
  expired.updated = ag::now() - 3600;  // an allowed task idle for an hour lapses
  ag::Task human = send_task("tk_human", "ag_live", "w1");
  // Changes only the wording of the review's warning: "approved on the desk" in place of "within
  // its caps". Both tasks are accepted.
  human.approved_by_human = true;
  // "tk_missing" is left out of the book on purpose, for the case of a task id that leads nowhere.
  ASSERT_TRUE(ag::save_tasks(ag::TaskBook{{send_task("tk_live", "ag_live", "w1"), human,
                                           send_task("tk_revoked", "ag_revoked", "w1"), expired,
                                           send_task("tk_w2", "ag_w2", "w2")}}));
  // Differs from the `dest` held in the tasks, so a live task is refused, and the refusal names
  // the variable that does not match.
  const std::string other = address();
  struct Case {
    const char* task;
    std::string to;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"tk_live", dest, ""},
      {"tk_human", dest, ""},
      {"tk_revoked", dest, "agent was revoked"},
      {"tk_live", other, "Confirm parameters differ from the agent task (" + std::string(sv::kSendDest) + ")"},
      {"tk_expired", dest, "agent task is Expired"},
      {"tk_w2", dest, "agent is not bound to this wallet"},
      {"tk_missing", dest, "agent task not found"},
  };
  for (const auto& c : cases) {
    send_request(c.to, c.task);
    const auto check = sg::agent_task_check("w1", request());
    const auto rules = sg::vault_rules(RequestKind::Send, false, no_network, request(), {});
    // This wallet shares the id w1 with the saved one but has a new address, so matching the agent
    // to its wallet must rest on the id.
    const auto paint = sg::collect_review(RequestKind::Send, wallet("w1", address()), no_network(), request(), std::nullopt);
    if (c.refusal.empty()) {
      // An ASSERT, because `check.task` is dereferenced next and a refused check may hold no task.
      // A failure here ends the whole test, later cases included.
      ASSERT_EQ(check.outcome, sg::TaskCheck::Accepted) << c.task << ": " << check.refusal;
      EXPECT_EQ(check.task->id, c.task);
      EXPECT_EQ(rules, std::nullopt) << c.task;
      const std::string how = std::string(c.task) == "tk_human" ? "approved on the desk" : "within its caps";
      // The agent's warning must come first. Others may follow it, so the rest of the list is not
      // tested.
      EXPECT_EQ(paint.warnings.front(), std::string("Requested by AI agent \u201cScout\u201d (task ") + c.task +
                                            ", " + how + "). Check every detail before you sign.");
      continue;
    }
    // The whole text is compared, prefix included, so all three paths must word the refusal
    // identically.
    const std::string text = std::string("Blocked by the vault agent policy: ") + c.refusal;
    EXPECT_EQ(check.outcome, sg::TaskCheck::Refused) << c.task;
    EXPECT_EQ(check.refusal, text) << c.task;
    EXPECT_EQ(rules, text) << c.task;
    // The review shows the refusal alone.
    EXPECT_EQ(paint.block, text) << c.task;
    EXPECT_TRUE(paint.risks.empty() && paint.warnings.empty() && paint.infos.empty()) << c.task;
  }
}

// The task and the request stay the same throughout. Both pass at first, so the refusal at the end
// can only come from the changed registry.
TEST_F(VaultRules, ATaskRevokedAfterTheReviewIsRefusedAtSign) {
  ASSERT_TRUE(ag::save_registry(ag::Registry{1, {agent("ag_live", "w1")}}));
  ASSERT_TRUE(ag::save_tasks(ag::TaskBook{{send_task("tk_live", "ag_live", "w1")}}));
  send_request(dest, "tk_live");
  ASSERT_EQ(sg::agent_task_check("w1", request()).outcome, sg::TaskCheck::Accepted);
  ASSERT_EQ(sg::vault_rules(RequestKind::Send, false, no_network, request(), {}), std::nullopt);

  ag::Agent revoked = agent("ag_live", "w1");
  revoked.revoked = true;
  // Saves the same agent id again, now revoked. The rules must read the registry file on each
  // call; a result kept from the review would still let this request through.
  ASSERT_TRUE(ag::save_registry(ag::Registry{1, {revoked}}));
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, no_network, request(), {}),
            "Blocked by the vault agent policy: agent was revoked");
}

// Two sources are in play: the environment, and the request a window read from it earlier. A task
// is accepted only when both agree.
TEST_F(VaultRules, ATaskIsCheckedAgainstTheEnvironmentThePlanWasReadFrom) {
  ASSERT_TRUE(ag::save_registry(ag::Registry{1, {agent("ag_live", "w1")}}));
  ASSERT_TRUE(ag::save_tasks(ag::TaskBook{{send_task("tk_live", "ag_live", "w1")}}));
  send_request(dest, "tk_live");
  // Read straight after the variables were set, so it matches the environment and is accepted.
  // This shows that the refusal below comes from the differing payee.
  const sg::SignerRequest read = request();
  ASSERT_EQ(sg::agent_task_check("w1", read).outcome, sg::TaskCheck::Accepted);
  // The environment now says what the task says, but the plan was read from another.
  const auto stale = signer_test::request_of({{sv::kActiveId, "w1"}, {sv::kSendDest, kPayee},
                                              {sv::kSendAmount, "0.5"}, {sv::kSendMint, "native"},
                                              {sv::kAgentTask, "tk_live"}});
  const auto check = sg::agent_task_check("w1", stale);
  EXPECT_EQ(check.outcome, sg::TaskCheck::Refused);
  // The message says the request changed, not that it differs from the task: the environment still
  // matches the task, and only the copy that was read is out of step.
  EXPECT_EQ(check.refusal, "Blocked by the vault agent policy: the request's " + std::string(sv::kSendDest) +
                               " changed after this window read it");
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, no_network, stale, {}), check.refusal);
}

// The cap is tested on the amount as the run would read it. "1,000" counts as 1000 SOL, not 1, and
// a stake withdrawal of 3 SOL does not count as spending.
TEST_F(VaultRules, CapsTestTheLamportsTheRunWouldSpend) {
  auto capped = wallet("w1", address());
  capped.max_sol_per_tx = 0.5;
  // `vault_rules` takes no wallet and has to find the cap in the saved file, while
  // `collect_review` is given the wallet itself. Both need the same cap for their results to be
  // comparable.
  save_wallets({capped});
  using Vars = std::vector<std::pair<std::string, std::string>>;
  // Left open so that each case can add its amount, shown with four decimals. The cap is
  // inclusive: 0.5 SOL passes and 0.6 is refused as "0.6000 SOL)".
  const std::string sol_cap = "Vault rule: max 0.5 SOL per tx (this is ";
  const std::string twelve = "The request gives 12 decimals, but SOL has 9. Nothing was signed.";
  // Three different payees at 0.2 SOL make 0.6, over the 0.5 cap, although the request claims a
  // count of 1. The case under the cap lists `dest` twice and one other address: the repeated one
  // is paid once, so 2 × 0.2 = 0.4 passes despite a claimed count of 9. Spaces, line breaks,
  // commas and semicolons all separate addresses.
  const std::string three_payees = address() + " " + address() + "\n" + address();
  // The two expectations differ where a token or an account cannot be read: the review blocks
  // because it can't show it, while the rules have nothing against the request itself.
  struct Case {
    const char* name;
    RequestKind kind;
    Vars vars;
    std::string review;  // the review's blocking line; empty: none
    std::string sign;    // the Sign refusal; empty: none
  } cases[] = {
      {"under the cap", RequestKind::Send, {{sv::kSendAmount, "0.5"}}, "", ""},
      {"over the cap", RequestKind::Send, {{sv::kSendAmount, "0.6"}}, sol_cap + "0.6000 SOL)", sol_cap + "0.6000 SOL)"},
      // SOL is always read in 9 decimals: other decimals refuse the request.
      {"SOL send with other decimals", RequestKind::Send, {{sv::kSendAmount, "0.001"}, {sv::kSendDecimals, "12"}},
       "Blocked by the vault: " + twelve, twelve},
      {"thousands separators", RequestKind::Send, {{sv::kSendAmount, "1,000"}}, sol_cap + "1000.0000 SOL)",
       sol_cap + "1000.0000 SOL)"},
      // The token is read from the chain; without one nothing is shown or signed.
      {"token send without a chain", RequestKind::Send, {{sv::kSendAmount, "900"}, {sv::kSendMint, address()}},
       "Blocked by the vault: Can't read the token ", ""},
      {"SOL swap with other decimals", RequestKind::Swap,
       {{sv::kSwapIn, "sol"}, {sv::kSwapAmount, "0.002"}, {sv::kSwapInDecimals, "12"}}, "Blocked by the vault: " + twelve,
       twelve},
      {"SOL swap over the cap", RequestKind::Swap, {{sv::kSwapIn, "sol"}, {sv::kSwapOut, kPayee}, {sv::kSwapAmount, "2"}},
       sol_cap + "2.0000 SOL)", sol_cap + "2.0000 SOL)"},
      {"token swap without a chain", RequestKind::Swap,
       {{sv::kSwapIn, address()}, {sv::kSwapOut, kPayee}, {sv::kSwapAmount, "70"}},
       "Blocked by the vault: Can't read the token ", ""},
      {"new stake", RequestKind::Stake, {{sv::kStakeAmount, "3"}, {sv::kStakeVote, kPayee}}, sol_cap + "3.0000 SOL)",
       sol_cap + "3.0000 SOL)"},
      {"stake withdrawal spends nothing", RequestKind::Stake,
       {{sv::kStakeAction, "withdraw"}, {sv::kStakeAmount, "3"}}, "Blocked by the vault: Invalid stake account", ""},
      // A mass send is capped at what its list pays, whatever count the request claims.
      {"mass list over the cap", RequestKind::Mass,
       {{sv::kSendAmount, "0.2"}, {sv::kMassCount, "1"}, {sv::kMassDests, three_payees}},
       sol_cap + "0.6000 SOL)", sol_cap + "0.6000 SOL)"},
      {"mass list under the cap", RequestKind::Mass,
       {{sv::kSendAmount, "0.2"}, {sv::kMassCount, "9"}, {sv::kMassDests, dest + "," + dest + ";" + address()}},
       "", ""},
      // A token mass send reads its token from the chain, as a single send does.
      {"mass of a token without a chain", RequestKind::Mass,
       {{sv::kSendAmount, "900"}, {sv::kSendMint, address()}, {sv::kSendDecimals, "6"}, {sv::kMassDests, three_payees}},
       "Can't read the token ", ""},
      {"mass without an address", RequestKind::Mass, {{sv::kSendAmount, "0.1"}, {sv::kMassCount, "3"}},
       "No valid addresses", "No valid addresses"},
          // A reclaim gets rent back and spends only its fees; without a chain its accounts can't be shown.
      {"reclaim of much rent", RequestKind::Reclaim,
       {{sv::kReclaimAccounts, R"([{"account": ")" + address() + R"("}])"}, {sv::kReclaimSol, "2"}},
       "Blocked by the vault: rpc:", ""},
  };
  for (const auto& c : cases) {
    // Without this, variables from the case before would leak in, such as a mass list or a swap
    // amount.
    clear_request();
    set(sv::kSendMint, "native");
    set(sv::kSendDest, kPayee);
    // Runs after the defaults above, so a case can replace the native mint with a token of its
    // own.
    for (const auto& [name, value] : c.vars) set(name, value);
    const auto paint = sg::collect_review(c.kind, capped, no_network(), request(), std::nullopt);
    // A starts-with test, since text after the prefix can hold a random address or a network
    // error. An empty prefix matches any text, which is why cases that expect no block get a
    // separate check.
    EXPECT_EQ(paint.block.value_or("").rfind(c.review, 0), 0u) << c.name << ": " << paint.block.value_or("");
    if (c.review.empty()) {
      EXPECT_FALSE(paint.block) << c.name << ": " << *paint.block;
    }
    // The rules receive what the review found, as they would at Sign, and their answer is compared
    // in full.
    EXPECT_EQ(sg::vault_rules(c.kind, false, no_network, request(), paint.reviewed).value_or(""), c.sign) << c.name;
  }
}

// These refusals need no chain, so the review and the rules must give exactly the same words.
// Action names are case-sensitive: "create" passes and "Create" is refused. An empty burn amount
// is not taken as zero, while "0" is refused.
TEST_F(VaultRules, RequestsTheirRunWouldRefuseAreBlockedAndRefused) {
  const std::string mint = address();
  const struct {
    const char* name;
    RequestKind kind;
    std::map<std::string, std::string> vars;
    std::string refusal;  // empty: none
  } cases[] = {
      {"nonce create", RequestKind::Nonce, {{sv::kNonceAction, "create"}}, ""},
      {"nonce word in another case", RequestKind::Nonce, {{sv::kNonceAction, "Create"}},
       "Unknown nonce action \"Create\": nothing was signed"},
      {"token action nobody knows", RequestKind::Mint, {{sv::kMintAction, "airdrop"}},
       "Unknown token action \"airdrop\": nothing was signed"},
      {"token create by default", RequestKind::Mint, {{sv::kMintName, "Tarn"}}, ""},
      {"burn of nothing", RequestKind::Burn, {{sv::kBurnMint, mint}, {sv::kBurnAmount, "0"}},
       "Burn amount is 0: nothing to burn"},
      {"burn of a mint that is no address", RequestKind::Burn, {{sv::kBurnMint, "bonk"}}, "Invalid mint"},
      // Without a chain the token can't be shown: the sheet blocks, the rules have nothing against it.
      {"burn of one unit", RequestKind::Burn, {{sv::kBurnMint, mint}, {sv::kBurnAmount, ""}}, ""},
      {"reclaim of nothing usable", RequestKind::Reclaim, {{sv::kReclaimAccounts, R"([{"account": "x"}])"}},
       "No accounts to close"},
  };
  for (const auto& c : cases) {
    clear_request();
    for (const auto& [name, value] : c.vars) set(name, value);
    const auto paint = sg::collect_review(c.kind, wallet("w1", address()), no_network(), request(), std::nullopt);
    // A burn the rules let through still needs its token read from the chain, which is not here.
    const bool unread_burn = c.kind == RequestKind::Burn && c.refusal.empty();
    // For the burn whose token can't be read, this compares the block with itself. Its error text
    // depends on the network layer, so the check below tests only its opening words.
    EXPECT_EQ(paint.block.value_or(""), unread_burn ? paint.block.value_or("") : c.refusal) << c.name;
    if (unread_burn) {
      EXPECT_EQ(paint.block.value_or("").rfind("Blocked by the vault: rpc:", 0), 0u) << c.name;
    }
    EXPECT_EQ(sg::vault_rules(c.kind, false, no_network, request(), paint.reviewed).value_or(""), c.refusal) << c.name;
  }
}

// Only the value found by the review counts. The request claims 1 dollar, which would pass the 100
// dollar cap, so the refusals below show that the claim is ignored.
TEST_F(VaultRules, TheUsdCapUsesTheMarketsValueAndBlocksWithoutOne) {
  auto capped = wallet("w1", address());
  capped.max_usd_per_tx = 100;
  save_wallets({capped});
  clear_request();
  set(sv::kSendDest, kPayee);
  set(sv::kSendAmount, "2");
  // A value a launcher passes along is not read.
  set(sv::kSendUsd, "1");
  set(sv::kTxUsd, "1");
  sg::Reviewed none;
  // This reason appears in brackets inside the refusal. With a dollar cap set, a missing value
  // refuses the request instead of letting it through untested.
  none.usd_problem = "the market service did not answer";
  const auto refused = sg::vault_rules(RequestKind::Send, false, no_network, request(), none).value_or("");
  EXPECT_EQ(refused, "Blocked by the vault: this wallet has a per-transaction cap of $100.00, and this request could "
                     "not be valued in US dollars (the market service did not answer). Nothing can be signed until "
                     "it can be valued.");
  sg::Reviewed valued;
  // 300 is over the cap of 100 and is refused; 99, set further down, passes. The request is the
  // same both times, so the value alone decides.
  valued.usd = 300;
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, no_network, request(), valued),
            "Vault rule: max $100 per tx (this is about $300.00)");
  valued.usd = 99;
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, no_network, request(), valued), std::nullopt);
  // Without a market the review says why, and blocks.
  const auto paint = sg::collect_review(RequestKind::Send, capped, no_network(), request(), std::nullopt);
  // Searches for the phrase because the sentence also holds the cap and other words. The reason
  // differs from the one above because no market was passed to the review at all.
  EXPECT_NE(paint.block.value_or("").find("could not be valued in US dollars (no market service to ask)"),
            std::string::npos)
      << paint.block.value_or("");
}

// A new mint's power handed to a key that is not the wallet: the review asks
// for the box in words naming that key, and Sign refuses until it is ticked.
// The wallet's own address given as that key asks for nothing.
TEST_F(VaultRules, AMintPowerGivenToAnotherKeyNeedsTheBox) {
  // The saved wallet and the one given to the review must share this address, since the fee key is
  // compared with the wallet's own address.
  const std::string own = address();
  const std::string stranger = address();
  save_wallets({wallet("w1", own)});
  // Both passes send the same request apart from the holder, so the holder alone decides whether
  // the box is needed.
  for (const std::string& holder : {stranger, own}) {
    clear_request();
    set(sv::kMintName, "My Token");
    set(sv::kMintFeeBps, "10000");
    set(sv::kMintFeeAuth, holder);
    const auto paint = sg::collect_review(RequestKind::Mint, wallet("w1", own), no_network(), request(), std::nullopt);
    EXPECT_FALSE(paint.block) << *paint.block;
    const bool other = holder == stranger;
    // The flag and the label go together: a label naming the stranger when the box is needed, an
    // empty one when it is not.
    EXPECT_EQ(paint.needs_ack, other);
    EXPECT_EQ(paint.ack_label,
              other ? "I understand " + stranger + ", not this wallet, can change the transfer fee" : "");
    // The second argument is the state of the box. Unticked, the rules refuse the stranger's key
    // but not the wallet's own; ticked, they accept both.
    EXPECT_EQ(sg::vault_rules(RequestKind::Mint, false, no_network, request(), paint.reviewed).value_or(""),
              other ? "Tick the box: this mint gives a power to a key that is not this wallet" : "");
    EXPECT_EQ(sg::vault_rules(RequestKind::Mint, true, no_network, request(), paint.reviewed), std::nullopt);
  }
}

// The task path does not exist, yet the refusal is about bots and not about a file, so the answer
// does not depend on the task being readable.
TEST_F(VaultRules, TradingBotsAreRefused) {
  set(sv::kBotTask, "/nonexistent/bot.json");
  const auto paint =
      sg::collect_review(RequestKind::Bot, wallet("w1", address()), no_network(), request(), std::nullopt);
  EXPECT_EQ(paint.block.value_or(""), "This wallet does not run trading bots.");
  // The box is passed as ticked here, to show that no confirmation gets a bot request past the
  // rules.
  EXPECT_EQ(sg::vault_rules(RequestKind::Bot, true, no_network, request(), {}).value_or(""),
            "This wallet does not run trading bots.");
}

TEST_F(VaultRules, AnUnknownWalletIsRefused) {
  set(sv::kActiveId, "nobody");
  // No payee or amount is set, yet the refusal is about the wallet, so an unknown wallet is
  // reported ahead of missing request details. The id is quoted as it was given.
  EXPECT_EQ(sg::vault_rules(RequestKind::Send, false, no_network, request(), {}),
            "No wallet in this vault has the id or address \u201cnobody\u201d. Nothing is signed.");
}

// The first rows start with every gate closed and open one more each time, so each refusal must
// win over all those after it. The last two rows can sign: one needs the box and has it ticked,
// the other needs no box.
TEST(SheetGate, RefusesInTheSignStepsOrder) {
  using G = sg::SheetGates;
  struct Case {
    // Filled by position: fee problem, watch-only, rule block, box needed, box ticked. Reordering
    // the fields of `SheetGates` would silently change what each row tests.
    G gates;
    const char* refusal;
  } cases[] = {
      {{true, true, true, true, false}, "Fix the priority fee first"},
      {{false, true, true, true, false}, "Watch-only — cannot sign"},
      {{false, false, true, true, false}, "Vault rule blocked this transaction"},
      {{false, false, false, true, false}, "Tick the extra confirm first"},
      {{false, false, false, true, true}, ""},
      {{false, false, false, false, false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sg::sheet_gate(c.gates).value_or(""), c.refusal);
}

// The sentence is built from the flags of each mint, and an empty one means there is nothing to
// confirm.
TEST(MintPowersWords, NameOnlyThePowersEachMintHas) {
  using R = tarn_core::policy::MintRisks;
  const std::string m1 = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  const std::string m2 = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";
  R mints;
  mints.mint_authority = true;
  R freezes;
  freezes.freeze_authority = true;
  R takes;
  takes.permanent_delegate = true;
  R hooked;
  hooked.transfer_hook = true;
  R fee_only;
  fee_only.transfer_fee = true;
  // Sets the transfer fee flag too, yet the expected sentence names four powers and no fee: a fee
  // adds no words even beside other powers.
  R all{true, true, true, true, true};
  // Two powers in one mint, to test how they are joined: "and" between two, commas before the last
  // "and" when there are more.
  R mints_and_freezes = mints;
  mints_and_freezes.freeze_authority = true;
  struct Case {
    const char* what;
    // Each entry pairs a mint's address with its flags. The address appears in the words only when
    // more than one mint is risky; otherwise "this mint" is enough.
    std::vector<sg::MintFacts> mints;
    const char* words;
  } cases[] = {
      {"mint authority only", {{m1, mints}}, "this mint can mint more tokens"},
      {"freeze only", {{m1, freezes}}, "this mint can freeze your tokens"},
      {"permanent delegate only", {{m1, takes}}, "this mint can take your tokens without your signature"},
      {"transfer hook only", {{m1, hooked}}, "this mint can run its own code on every transfer"},
      {"mint and freeze", {{m1, mints_and_freezes}}, "this mint can mint more tokens and freeze your tokens"},
      {"every power",
       {{m1, all}},
       "this mint can mint more tokens, freeze your tokens, take your tokens without your signature and run its own "
       "code on every transfer"},
      // A transfer fee alone, or nothing, asks for no box.
      {"fee only", {{m1, fee_only}}, ""},
      {"no powers", {{m1, R{}}}, ""},
      {"no mints", {}, ""},
      // A swap's quiet mint is left out; two risky ones are each named.
      {"one of two", {{m1, R{}}, {m2, freezes}}, "this mint can freeze your tokens"},
      {"two risky", {{m1, mints}, {m2, takes}},
       "mint EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v can mint more tokens; mint "
       "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB can take your tokens without your signature"},
  };
  for (const auto& c : cases) EXPECT_EQ(sg::mint_powers_words(c.mints), c.words) << c.what;
}

// Works from the request alone, so no fixture, wallet file or network is needed. Each kind reads
// its own variables: a stake request that carries a send mint gives nothing.
TEST(ReviewMints, DistinctTokenMintsOfTheKindInOrder) {
  // The wrapped SOL mint. It counts as SOL, so a swap from it lists only the token on the other
  // side, just as a send of "SOL" lists no mint.
  const std::string a = "So11111111111111111111111111111111111111112";
  const std::string m1 = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  const std::string m2 = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";
  using Vars = std::map<std::string, std::string>;
  struct Case {
    RequestKind kind;
    Vars vars;
    // Order matters: a swap gives the mint paid in before the one received. A mint on both sides
    // appears once, surrounding spaces are trimmed, and text that is no address is dropped.
    std::vector<std::string> mints;
  } cases[] = {
      {RequestKind::Send, {{sv::kSendMint, m1}}, {m1}},
      {RequestKind::Send, {{sv::kSendMint, "SOL"}}, {}},
      {RequestKind::Mass, {{sv::kSendMint, " " + m2 + " "}}, {m2}},
      {RequestKind::Swap, {{sv::kSwapIn, m2}, {sv::kSwapOut, m1}}, {m2, m1}},
      {RequestKind::Swap, {{sv::kSwapIn, a}, {sv::kSwapOut, m1}}, {m1}},
      {RequestKind::Swap, {{sv::kSwapIn, m1}, {sv::kSwapOut, m1}}, {m1}},
      {RequestKind::Swap, {{sv::kSwapIn, "not-a-mint"}, {sv::kSwapOut, m1}}, {m1}},
      // Burning the wallet's own tokens: the mint's powers are no longer the wallet's concern.
      {RequestKind::Burn, {{sv::kBurnMint, m1}}, {}},
      // Refused before anything of it is read.
      {RequestKind::Bot, {{sv::kBotMint, m2}}, {}},
      {RequestKind::Stake, {{sv::kSendMint, m1}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sg::review_mints(c.kind, signer_test::request_of(c.vars)), c.mints) << sg::kind_name(c.kind);
  }
}

}  // namespace
