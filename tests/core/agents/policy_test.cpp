/*
 * Checks the agent policy as a chain. tool_kind sorts a tool name into a kind, level_of turns kind
 * and stored entries into a level, sol_out values the amount in SOL, spent_24h totals the recent
 * tasks, and decide turns level, value and total into a verdict with its reason. The tests need no
 * files or clock: agents, task books and the current time are built in place. Reason texts are
 * compared word for word, so a change of wording in the policy has to be made here too.
 */
#include "core/agents/policy.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarn_core::agents;
using nlohmann::json;

// With no arguments this agent has no level entries, so each tool falls back to the default of its
// kind, and both caps are 0, which decide takes as not set.
Agent agent(std::map<std::string, Level> levels = {}, double per_tx = 0, double per_day = 0) {
  Agent a;
  a.id = "ag_1";
  a.wallet_id = "w";
  a.levels = std::move(levels);
  a.per_tx_cap_sol = per_tx;
  a.per_day_cap_sol = per_day;
  return a;
}

// The amount is built as text because sol_out gives no value for a JSON number.
json send(std::string amount) { return json{{"to", "x"}, {"amount", std::move(amount)}}; }

TEST(AgentToolKind, KnowsTheThirtySevenNamesExactly) {
  // Indexed by the integer value of Kind, so the enumerators have to stay within 0 to 3 for the
  // increments to land inside the array.
  int counts[4] = {};
  const char* names[] = {
      "wallet_ping", "wallet_task_status", "wallet_send_sol", "wallet_swap", "wallet_stake_create",
      "wallet_nonce_create", "wallet_token_create", "wallet_send_token", "wallet_stake_deactivate",
      "wallet_stake_withdraw", "wallet_nonce_advance", "wallet_nonce_withdraw", "wallet_nonce_close",
      "wallet_address", "wallet_list_wallets", "wallet_get_balance", "wallet_get_token_accounts",
      "wallet_inspect_account", "wallet_get_transaction", "wallet_get_blockhash", "wallet_get_stake_accounts",
      "wallet_get_contacts", "wallet_derive_ata", "wallet_decode_instruction", "wallet_info",
      "wallet_get_transactions", "wallet_classify_transaction", "wallet_get_rent_exempt",
      "wallet_get_validators", "wallet_get_validator_info", "wallet_get_priority_fees",
      "wallet_get_network_stats", "wallet_find_contact", "wallet_simulate_transaction",
      "wallet_get_swap_quote", "wallet_encode_base58", "wallet_decode_base58"};
  for (const char* n : names) {
    auto k = tool_kind(n);
    ASSERT_TRUE(k) << n;
    ++counts[static_cast<int>(*k)];
  }
  // The four totals add up to the 37 names: 24 + 6 + 5 + 2. A tool that changes kind shifts two of
  // them, and a new tool needs both its name in the list and a higher total.
  EXPECT_EQ(counts[static_cast<int>(Kind::Read)], 24);
  EXPECT_EQ(counts[static_cast<int>(Kind::Spend)], 6);
  EXPECT_EQ(counts[static_cast<int>(Kind::SelfWrite)], 5);
  EXPECT_EQ(counts[static_cast<int>(Kind::Meta)], 2);
  EXPECT_EQ(tool_kind("wallet_stake_deactivate"), Kind::SelfWrite);
  // The lookup is exact. Case and trailing space are not forgiven, unlike the white space around
  // arguments and keys.
  EXPECT_FALSE(tool_kind("Wallet_ping"));
  EXPECT_FALSE(tool_kind("wallet_ping "));
  EXPECT_FALSE(tool_kind(""));
}

// White space inside a value is kept, only the ends are cut. A missing key, a value that is not a
// string and a blank string all come back as the same empty text, so a caller cannot tell them
// apart.
TEST(AgentArg, TrimmedStringsOnly) {
  json args{{"a", "  x y \n"}, {"n", 5}, {"e", "   "}};
  EXPECT_EQ(arg(args, "a"), "x y");
  EXPECT_EQ(arg(args, "n"), "");
  EXPECT_EQ(arg(args, "e"), "");
  EXPECT_EQ(arg(args, "missing"), "");
  // Arguments that are not a JSON object give an empty text too, instead of throwing.
  EXPECT_EQ(arg(json::array({"a"}), "a"), "");
  // Trimming covers Unicode white space: U+00A0 before the letter and U+3000 after it.
  EXPECT_EQ(arg(json{{"a", "\u00a0z\u3000"}}, "a"), "z");
}

// A comma passes as a thousands separator, as in 1,000.5, but not in 1,2 or 0,5. Nine decimals are
// the finest step, one lamport, so 0.0000000001 has no value. The largest accepted text is
// 18446744073709551615 lamports, the top of an unsigned 64-bit integer.
TEST(AgentSolOut, AmountTexts) {
  struct Case {
    json amount;
    // An empty optional means the amount cannot be valued, which decide turns into a request for
    // approval. Zero belongs here as well.
    std::optional<double> want;
  } cases[] = {
      {"1,000.5", 1000.5}, {"  2 ", 2.0},      {"0.25", 0.25},       {".5", 0.5},          {"5.", 5.0},
      {"0.000000001", 1e-9}, {"18446744073.709551615", 18446744073.709551615},
      // What the signer would refuse, or read another way, is not valued.
      {"1e2", std::nullopt}, {"+3", std::nullopt}, {" 1,2 ", std::nullopt}, {"0,5", std::nullopt},
      {"00.5", std::nullopt}, {"0.0000000001", std::nullopt}, {"0", std::nullopt},
      {"-1", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"1e400", std::nullopt}, {"0x10", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt},
      {"e5", std::nullopt}, {"1e", std::nullopt}, {json(2.5), std::nullopt},
  };
  for (const auto& c : cases) {
    // The doubles are compared exactly, so the parser has to round a text to the same double as
    // the literal in the table.
    EXPECT_EQ(sol_out("wallet_send_sol", json{{"amount", c.amount}}), c.want) << c.amount.dump();
  }
}

TEST(AgentSolOut, OnlySolLeavingToolsAreValued) {
  json amount{{"amount", "1.5"}};
  EXPECT_EQ(sol_out("wallet_stake_create", amount), 1.5);
  // The amount is the one that was just valued at 1.5, so the missing value comes from the tool
  // and not from the text.
  for (const char* tool : {"wallet_send_token", "wallet_nonce_create", "wallet_token_create", "wallet_ping"}) {
    EXPECT_FALSE(sol_out(tool, amount)) << tool;
  }
  // A swap takes SOL out when in_mint is blank, names SOL in some letter case, or is the wrapped
  // SOL mint. Leaving in_mint out has the same effect, as the check after the loop shows.
  for (const char* in : {"", "  ", "sol", "SOL", "Native", "So11111111111111111111111111111111111111112"}) {
    EXPECT_EQ(sol_out("wallet_swap", json{{"amount", "1.5"}, {"in_mint", in}}), 1.5) << in;
  }
  EXPECT_EQ(sol_out("wallet_swap", amount), 1.5);
  EXPECT_FALSE(sol_out("wallet_swap", json{{"amount", "1.5"}, {"in_mint", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"}}));
  // Base58 addresses are case sensitive, so the mint with a small s is another address, although
  // the words sol and SOL are treated alike.
  EXPECT_FALSE(sol_out("wallet_swap", json{{"amount", "1.5"}, {"in_mint", "so11111111111111111111111111111111111111112"}}));
}

TEST(AgentLevelOf, MetaThenEntryThenKindDefault) {
  // One entry for each rule: the Blocked on a meta tool has to be ignored, the Allowed on an
  // unknown name has to be honoured, and the Allowed on a swap has to beat the Approval that
  // spends get by default.
  Agent a = agent({{"wallet_task_status", Level::Blocked}, {"wallet_made_up", Level::Allowed},
                   {"wallet_swap", Level::Allowed}});
  EXPECT_EQ(level_of(a, "wallet_task_status"), Level::Allowed);
  // level_of only reports the entry here. decide still denies an unknown tool whose entry says
  // Allowed, so a level alone is no permission.
  EXPECT_EQ(level_of(a, "wallet_made_up"), Level::Allowed);
  // Without an entry the kind decides: unknown names are Blocked, the spend and the self-write
  // tested below need Approval, and reads are Allowed.
  EXPECT_EQ(level_of(a, "wallet_other_made_up"), Level::Blocked);
  EXPECT_EQ(level_of(a, "wallet_swap"), Level::Allowed);
  EXPECT_EQ(level_of(a, "wallet_send_sol"), Level::Approval);
  EXPECT_EQ(level_of(a, "wallet_nonce_close"), Level::Approval);
  EXPECT_EQ(level_of(a, "wallet_get_balance"), Level::Allowed);
}

TEST(AgentSpent24h, WindowAndStatuses) {
  const std::uint64_t now = 1'000'000;
  auto t = [](std::string agent, TaskStatus s, std::uint64_t created, std::optional<double> sol) {
    Task x;
    x.agent_id = std::move(agent);
    x.status = s;
    x.created = created;
    x.updated = created;
    x.sol_out = sol;
    return x;
  };
  // Rows worth 100 SOL are the ones that must not count, so a wrong one shows up at once in the
  // total. A task exactly 86400 seconds old is already outside the window, one created a little in
  // the future is inside, and a task without a value adds nothing.
  TaskBook book{{
      t("ag_1", TaskStatus::Done, now - 86399, 1.0),
      t("ag_1", TaskStatus::Done, now - 86400, 100.0),
      t("ag_1", TaskStatus::PendingApproval, now, 0.5),
      t("ag_1", TaskStatus::Approved, now, 0.25),
      t("ag_1", TaskStatus::Allowed, now, 0.125),
      t("ag_1", TaskStatus::Opened, now + 500, 2.0),
      t("ag_1", TaskStatus::Rejected, now, 100.0),
      t("ag_1", TaskStatus::Expired, now, 100.0),
      t("ag_1", TaskStatus::Failed, now, 100.0),
      t("ag_1", TaskStatus::Done, now, std::nullopt),
      t("ag_2", TaskStatus::Done, now, 100.0),
  }};
  // 1 + 0.5 + 0.25 + 0.125 + 2 = 3.875 SOL. Tasks still waiting or only opened count like finished
  // ones, so queued spends use up the day cap before they are signed.
  EXPECT_EQ(spent_24h(book, "ag_1", now), 3'875'000'000u);
  EXPECT_EQ(spent_24h(book, "ag_3", now), 0u);
}

// The rows follow the order of the checks: revoked, meta tool, unknown tool, blocked, approval
// level, and only then the caps, which matter just for a spend whose level is Allowed.
TEST(AgentDecide, Table) {
  Agent revoked = agent();
  revoked.revoked = true;
  Agent capped = agent({{"wallet_send_sol", Level::Allowed}, {"wallet_swap", Level::Allowed}}, 1, 2);
  // One cap alone is not enough. With the day cap at 0 even a spend below the per-tx cap needs
  // approval.
  Agent half_capped = agent({{"wallet_send_sol", Level::Allowed}}, 1, 0);
  Agent levels = agent({{"wallet_task_status", Level::Blocked},
                        {"wallet_get_balance", Level::Approval},
                        {"wallet_send_token", Level::Blocked},
                        {"wallet_nonce_close", Level::Allowed},
                        {"wallet_made_up", Level::Allowed}},
                       1, 2);
  // 0.1 + 0.2 is slightly more than 0.3 in doubles, so a comparison in SOL would refuse a spend
  // that hits the cap exactly. In lamports it is 100000000 + 200000000 = 300000000, which passes.
  // One lamport more asks for approval, though the four decimals of the message still show 0.3000.
  Agent fine_caps = agent({{"wallet_send_sol", Level::Allowed}}, 0.1, 0.3);
  json any = json::object();
  struct Case {
    const char* what;
    // A reference, so the rows can share the agents above. The temporary in the read default row
    // lives as long as the array because brace initialisation of an aggregate extends it; a
    // constructor on Case would end that.
    const Agent& a;
    const char* tool;
    json args;
    std::uint64_t spent;  // lamports
    Decision want;
  } cases[] = {
      {"revoked even ping", revoked, "wallet_ping", any, 0, Decision::deny("agent revoked")},
      {"meta beats blocked", levels, "wallet_task_status", any, 0, Decision::allow()},
      {"unknown even with entry", levels, "wallet_made_up", any, 0, Decision::deny("unknown tool wallet_made_up")},
      {"blocked", levels, "wallet_send_token", any, 0, Decision::deny("wallet_send_token is blocked for this agent")},
      {"read approval", levels, "wallet_get_balance", any, 0, Decision::ask("wallet_get_balance needs approval")},
      {"read default", agent(), "wallet_get_balance", any, 0, Decision::allow()},
      {"selfwrite allowed", levels, "wallet_nonce_close", any, 0, Decision::allow()},
      {"selfwrite default", capped, "wallet_nonce_close", any, 0, Decision::ask("wallet_nonce_close needs approval")},
      {"spend default ignores caps", capped, "wallet_stake_create", send("0.1"), 0,
       Decision::ask("wallet_stake_create needs approval")},
      {"no day cap", half_capped, "wallet_send_sol", send("0.1"), 0,
       Decision::ask("no per-tx / per-day cap set, so every spend needs approval")},
      {"not valued", capped, "wallet_swap", json{{"amount", "1"}, {"in_mint", "EPjF"}}, 0,
       Decision::ask("the vault can't value this in SOL, so it needs approval")},
      {"at the tx cap", capped, "wallet_send_sol", send("1"), 0, Decision::allow()},
      {"above the tx cap", capped, "wallet_send_sol", send("1.5"), 0,
       Decision::ask("1.5 SOL is above the per-tx cap of 1 SOL")},
      {"above the day cap", capped, "wallet_send_sol", send("0.75"), 1'500'000'000,
       Decision::ask("0.75 SOL would take today's total to 2.2500 SOL, above the per-day cap of 2 SOL")},
      {"exactly the day cap", capped, "wallet_send_sol", send("0.5"), 1'500'000'000, Decision::allow()},
      {"0.1 + 0.2 is the 0.3 cap, in lamports", fine_caps, "wallet_send_sol", send("0.1"), 200'000'000,
       Decision::allow()},
      {"one lamport over the day cap", fine_caps, "wallet_send_sol", send("0.1"), 200'000'001,
       Decision::ask("0.1 SOL would take today's total to 0.3000 SOL, above the per-day cap of 0.3 SOL")},
      {"one lamport over the tx cap", fine_caps, "wallet_send_sol", send("0.100000001"), 0,
       Decision::ask("0.100000001 SOL is above the per-tx cap of 0.1 SOL")},
      {"shortest decimals", fine_caps, "wallet_send_sol", send("0.3"), 0,
       Decision::ask("0.3 SOL is above the per-tx cap of 0.1 SOL")},
      {"no exponent", fine_caps, "wallet_send_sol", send("18446744073.709551615"), 0,
       Decision::ask("18446744073.709553 SOL is above the per-tx cap of 0.1 SOL")},
      {"an exponent is not an amount", fine_caps, "wallet_send_sol", send("1e21"), 0,
       Decision::ask("the vault can't value this in SOL, so it needs approval")},
  };
  for (const auto& c : cases) {
    // The day's total is passed in, so decide itself never reads the task book. A caller has to
    // work it out first, as spent_24h does.
    Decision d = decide(c.a, c.tool, c.args, c.spent);
    EXPECT_EQ(d.verdict, c.want.verdict) << c.what;
    EXPECT_EQ(d.reason, c.want.reason) << c.what;
  }
}

}  // namespace
