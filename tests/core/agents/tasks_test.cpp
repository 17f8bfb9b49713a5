/*
 * Checks the life of a queued task, from submit through approval or rejection to opening and its
 * result, all against the real task file in a temporary configuration directory. submit applies
 * the policy to the agent it is given, whereas approve looks the agent up in the saved registry,
 * so a test of approval has to save the registry first. Later tests fill the file to its ceiling
 * to see which tasks may be dropped and that a refused change leaves the file as it was.
 */
#include "core/agents/tasks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "core/agents/lock.hpp"
#include "core/agents/policy.hpp"
#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::agents;
using nlohmann::json;
using tarn_core::Error;
using tarn_core::Result;
using tarn_core::Status;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;

// The order matters: the first four are the open statuses, and the test of the open-task limit
// picks them by index with i % 4.
constexpr TaskStatus kAll[] = {TaskStatus::PendingApproval, TaskStatus::Approved, TaskStatus::Allowed,
                               TaskStatus::Opened,          TaskStatus::Done,     TaskStatus::Failed,
                               TaskStatus::Rejected,        TaskStatus::Expired};

// Has no level entries and no caps, so a spend by this agent needs approval until a test adds
// them. The wallet matches the one task() sets, which approve compares.
Agent agent(std::string id) {
  Agent a;
  a.id = std::move(id);
  a.name = "bot";
  a.wallet_id = "w1";
  return a;
}

// Both times are the present, so the task has not expired and lies inside the 24-hour window.
// sol_out is left alone, so a test about totals has to set it.
Task task(std::string id, std::string agent_id, TaskStatus status) {
  Task t;
  t.id = std::move(id);
  t.agent_id = std::move(agent_id);
  t.agent_name = "bot";
  t.wallet_id = "w1";
  t.tool = "wallet_send_sol";
  t.args = json{{"to", "x"}, {"amount", "0.1"}};
  t.status = status;
  t.created = t.updated = now();
  return t;
}

class AgentTasks : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};

  // approve needs the agent in the registry. A fatal failure here keeps the test body from running
  // on a missing one.
  void SetUp() override { ASSERT_TRUE(save_registry(Registry{1, {agent("ag_1")}})); }

  // Reads the file and not a returned task. An unknown id marks the test as failed, and the Failed
  // it returns is only a filler.
  static TaskStatus status_of(const std::string& id) {
    for (const Task& t : load_tasks().tasks) {
      if (t.id == id) return t.status;
    }
    ADD_FAILURE() << "no task " << id;
    return TaskStatus::Failed;
  }
};

// Every operation from every status: the new status, or the refusal, and the
// file unchanged on a refusal.
TEST_F(AgentTasks, TransitionsFromEveryStatus) {
  struct Op {
    const char* name;
    Result<Task> (*run)(std::string_view);
  };
  // The lambdas give all four operations one signature: mark_opened can take a start function and
  // set_read_result needs a result. Having no captures, they convert to plain function pointers.
  const Op ops[] = {
      {"approve", [](std::string_view id) { return approve(id); }},
      {"reject", [](std::string_view id) { return reject(id); }},
      {"mark_opened", [](std::string_view id) { return mark_opened(id); }},
      {"set_read_result", [](std::string_view id) { return set_read_result(id, json{{"n", 1}}); }},
  };
  for (const Op& op : ops) {
    for (TaskStatus from : kAll) {
      TaskBook book;
      Task t = task("tk_a", "ag_1", from);
      t.updated = now() - 5;  // fresh enough for no expiry, old enough to see the update
      book.tasks.push_back(t);
      // Saving replaces the whole book, so each pair of operation and status starts from a single
      // task and owes nothing to the pair before.
      ASSERT_TRUE(save_tasks(book));
      auto r = op.run("tk_a");

      std::string want_error;
      // Starts out as the old status, which is then the expected one wherever the operation is
      // refused.
      TaskStatus want = from;
      const std::string name(op.name);
      if (name == "approve") {
        if (from == TaskStatus::PendingApproval) want = TaskStatus::Approved;
        else want_error = "task is " + std::string(status_name(from)) + ", not pending";
      } else if (name == "reject") {
        // Rejecting works from each of the open statuses, even after approval or opening, but not
        // once the task has finished.
        if (is_open(from)) want = TaskStatus::Rejected;
        else want_error = "task already finished";
      } else if (name == "mark_opened") {
        if (from == TaskStatus::Approved || from == TaskStatus::Allowed) want = TaskStatus::Opened;
        else want_error = "task is not ready to open";
      } else {
        // A read result is accepted from every status, including finished ones, and always ends in
        // Done.
        want = TaskStatus::Done;
      }
      SCOPED_TRACE(name + " from " + std::string(status_text(from)));
      if (!want_error.empty()) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), want_error);
        EXPECT_EQ(load_tasks().tasks.at(0).updated, t.updated);
      } else {
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->status, want);
        // The stored time was set five seconds back, so this holds only if the operation wrote the
        // present time. It is not an equality because the clock may tick in between.
        EXPECT_GE(r->updated, t.updated + 5);
      }
      EXPECT_EQ(status_of("tk_a"), want);
      // The lock file has to be gone after refusals as well as after successes, or the next change
      // would find it still there.
      EXPECT_FALSE(std::filesystem::exists(lock_path()));
    }
  }
  EXPECT_EQ(approve("tk_none").error().text(), "no such task");
}

TEST_F(AgentTasks, ApprovalRecordsThePersonAndAnIdleTaskHasExpired) {
  Task idle = task("tk_idle", "ag_1", TaskStatus::PendingApproval);
  // One second past an hour without an update. The file still says PendingApproval, so the refusal
  // below shows that expiry is worked out when approve reads the task.
  idle.updated = now() - 3601;
  ASSERT_TRUE(save_tasks(TaskBook{{task("tk_a", "ag_1", TaskStatus::PendingApproval), idle}}));
  auto a = approve("tk_a");
  ASSERT_TRUE(a);
  // Marks a decision by a person. A task that submit allows by itself keeps this flag false.
  EXPECT_TRUE(a->approved_by_human);
  EXPECT_EQ(a->reason, "approved on the desk");
  EXPECT_EQ(approve("tk_idle").error().text(), "task is Expired, not pending");
}

// What stops an approval: the agent gone or revoked, moved to another wallet,
// or the tool blocked since. Caps are not looked at again.
TEST_F(AgentTasks, ApprovalFollowsTheAgentAsItIsNow) {
  Agent revoked = agent("ag_revoked");
  revoked.revoked = true;
  Agent moved = agent("ag_moved");
  // The queued tasks name w1, so approving this one would use a wallet the agent no longer has.
  moved.wallet_id = "w2";
  Agent blocked = agent("ag_blocked");
  blocked.levels["wallet_send_sol"] = Level::Blocked;
  Agent capped = agent("ag_capped");
  capped.levels["wallet_send_sol"] = Level::Allowed;
  // The queued task asks for 0.1 SOL, ten times this cap, and is approved all the same, because a
  // person's approval stands in for the caps.
  capped.per_tx_cap_sol = 0.01;
  ASSERT_TRUE(save_registry(Registry{1, {revoked, moved, blocked, capped}}));
  // The agent here is in order. What has changed is the tool, which the policy does not know and
  // therefore blocks by default.
  Task unknown_tool = task("tk_tool", "ag_capped", TaskStatus::PendingApproval);
  unknown_tool.tool = "wallet_gone";
  ASSERT_TRUE(save_tasks(TaskBook{{task("tk_none", "ag_missing", TaskStatus::PendingApproval),
                                   task("tk_revoked", "ag_revoked", TaskStatus::PendingApproval),
                                   task("tk_moved", "ag_moved", TaskStatus::PendingApproval),
                                   task("tk_blocked", "ag_blocked", TaskStatus::PendingApproval),
                                   unknown_tool,
                                   task("tk_capped", "ag_capped", TaskStatus::PendingApproval)}}));
  const std::string changed = "agent policy changed since this was queued; reject it";
  const std::pair<const char*, std::string> cases[] = {
      {"tk_none", "agent revoked"},  {"tk_revoked", "agent revoked"}, {"tk_moved", changed},
      {"tk_blocked", changed},       {"tk_tool", changed},            {"tk_capped", ""},
  };
  for (const auto& [id, error] : cases) {
    auto r = approve(id);
    EXPECT_EQ(r ? std::string() : r.error().text(), error) << id;
    // A refused approval leaves the task pending, so it can still be rejected as the message
    // advises.
    EXPECT_EQ(status_of(id), error.empty() ? TaskStatus::Approved : TaskStatus::PendingApproval) << id;
  }
}

TEST_F(AgentTasks, AnUnreadableRegistryStopsAnApprovalWithItsReason) {
  ASSERT_TRUE(save_tasks(TaskBook{{task("tk_a", "ag_1", TaskStatus::PendingApproval)}}));
  // Valid JSON, but the agent has nothing except its id. The error has to name the registry; read
  // as an empty list, it would look as if the agent had been revoked.
  tarn_test::write_text(registry_path(), R"({"version":1,"agents":[{"id":"ag_1"}]})");
  auto r = approve("tk_a");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("agents.json cannot be read"), std::string::npos) << r.error().text();
  EXPECT_EQ(status_of("tk_a"), TaskStatus::PendingApproval);
}

TEST_F(AgentTasks, TheStartBeforeOpeningRunsUnderTheLockAndItsFailureKeepsTheTask) {
  ASSERT_TRUE(save_tasks(TaskBook{{task("tk_a", "ag_1", TaskStatus::Allowed), task("tk_p", "ag_1", TaskStatus::PendingApproval)}}));
  int started = 0;
  auto fail = mark_opened("tk_a", [&](const Task& t) -> Status {
    // The start function runs while the lock is held, so no other change can take the same task
    // between the status check and the new status.
    EXPECT_TRUE(std::filesystem::exists(lock_path()));
    EXPECT_EQ(t.id, "tk_a");
    ++started;
    return Error::message("cannot start");
  });
  EXPECT_EQ(fail.error().text(), "cannot start");
  // The new status is written only after the start succeeded, so a failed start can be tried
  // again, as the next call does.
  EXPECT_EQ(status_of("tk_a"), TaskStatus::Allowed);
  ASSERT_TRUE(mark_opened("tk_a", [&](const Task&) -> Status { ++started; return {}; }));
  EXPECT_EQ(status_of("tk_a"), TaskStatus::Opened);
  // Neither an opened task nor one still waiting is started again.
  EXPECT_FALSE(mark_opened("tk_a", [&](const Task&) -> Status { ++started; return {}; }));
  EXPECT_FALSE(mark_opened("tk_p", [&](const Task&) -> Status { ++started; return {}; }));
  // One failed and one successful start. The two refused calls never reached the function, so the
  // status is checked before anything is started.
  EXPECT_EQ(started, 2);
}

TEST_F(AgentTasks, SubmitQueuesUnderThePolicyAndTheOpenTaskLimit) {
  // submit judges this copy and not the saved agent, so the levels and caps below apply without
  // saving the registry.
  Agent a = agent("ag_1");
  a.levels["wallet_send_sol"] = Level::Allowed;
  a.per_tx_cap_sol = 1;
  a.per_day_cap_sol = 100;
  TaskBook book;
  // 19 open tasks, one short of the limit of 20, spread over all four open statuses to show that
  // each of them counts. The finished tasks and the 20 of another agent added below must not.
  for (int i = 0; i < 19; ++i) book.tasks.push_back(task("tk_open" + std::to_string(i), "ag_1", kAll[i % 4]));
  for (TaskStatus s : {TaskStatus::Done, TaskStatus::Failed, TaskStatus::Rejected, TaskStatus::Expired}) {
    book.tasks.push_back(task("tk_done" + std::string(status_text(s)), "ag_1", s));
  }
  for (int i = 0; i < 20; ++i) book.tasks.push_back(task("tk_other" + std::to_string(i), "ag_2", TaskStatus::PendingApproval));
  ASSERT_TRUE(save_tasks(book));

  const json args{{"to", "x"}, {"amount", "0.5"}};
  auto t = submit(a, "wallet_send_sol", args);
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->status, TaskStatus::Allowed);
  EXPECT_EQ(t->reason, "within this agent's level and caps");
  EXPECT_EQ(t->sol_out, 0.5);
  EXPECT_EQ(t->args, args);
  EXPECT_EQ(t->wallet_id, "w1");
  EXPECT_FALSE(t->approved_by_human);
  // The task just queued was the 20th open one, so this would be the 21st.
  EXPECT_EQ(submit(a, "wallet_send_sol", args).error().text(), kTooManyOpenTasks);
  a.levels["wallet_send_sol"] = Level::Blocked;
  // The agent is still at its limit, yet the answer is the policy's: submit decides first and
  // counts open tasks afterwards.
  EXPECT_EQ(submit(a, "wallet_send_sol", args).error().text(),
            "Denied by vault agent policy: wallet_send_sol is blocked for this agent");
  // Four submits' worth of care for one entry: only the accepted task was added, at the end of the
  // book, and the refused ones left no trace.
  EXPECT_EQ(load_tasks().tasks.size(), book.tasks.size() + 1);
  EXPECT_EQ(load_tasks().tasks.back().id, t->id);
}

// The task file has a ceiling: finished tasks go first, least recently
// updated first; when only open tasks fill it, nothing new is queued and
// the file stays as it was.
TEST_F(AgentTasks, TheTaskFileStaysUnderItsCeiling) {
  Agent a = agent("ag_1");
  a.levels["wallet_send_sol"] = Level::Allowed;
  const std::string filler(3000, 'f');
  auto big = [&](std::string id, std::string agent_id, TaskStatus status, std::uint64_t updated) {
    Task t = task(std::move(id), std::move(agent_id), status);
    t.result = filler;
    t.updated = updated;
    return t;
  };
  const std::uint64_t at = now();
  // As many as fit a little under the ceiling.
  auto fill_count = [&](const Task& sample) {
    // The text of two equal tasks less the text of one is what each further task adds, separator
    // included.
    const std::size_t per = tasks_text(TaskBook{{sample, sample}}).size() - tasks_text(TaskBook{{sample}}).size();
    // Leaves out one task's worth of room for longer ids and the enclosing text. With 4 bytes a
    // task and a ceiling of 41 this gives (41 - 4) / 4 = 9 tasks, where 10 would just fit.
    return (kMaxTaskFileBytes - per) / per;
  };
  TaskBook book;
  // Finished tasks, newest first in the file, so that file order and age differ.
  const std::size_t count = fill_count(big("tk_f0", "ag_x", TaskStatus::Done, at));
  for (std::size_t i = 0; i < count; ++i) {
    // The higher the number, the older the task, so tk_f0 comes first in the file and must be the
    // last to go. Pruning by file position would fail the check of the survivors.
    book.tasks.push_back(big("tk_f" + std::to_string(i), "ag_x", TaskStatus::Done, at - i));
  }
  ASSERT_TRUE(save_tasks(book));
  const std::size_t finished = book.tasks.size();

  // The amount is three times as long as the filler, so the little room left cannot hold the task
  // and finished ones have to go. That it cannot be valued only means it waits for approval.
  auto t = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", std::string(9000, '1')}});
  ASSERT_TRUE(t) << t.error().text();
  TaskBook after = load_tasks();
  EXPECT_LE(tasks_text(after).size(), kMaxTaskFileBytes);
  ASSERT_LT(after.tasks.size(), finished + 1);
  EXPECT_EQ(after.tasks.back().id, t->id);
  // The survivors are the newest finished tasks, in their file order.
  for (std::size_t k = 0; k + 1 < after.tasks.size(); ++k) EXPECT_EQ(after.tasks[k].id, "tk_f" + std::to_string(k));

  // Only open tasks: nothing more fits and nothing is written.
  TaskBook open;
  // The open tasks belong to another agent, so the limit on open tasks is not reached and the
  // refusal can only come from the full file.
  const std::size_t open_count = fill_count(big("tk_o0", "ag_x", TaskStatus::PendingApproval, at));
  for (std::size_t k = 0; k < open_count; ++k) {
    open.tasks.push_back(big("tk_o" + std::to_string(k), "ag_x", TaskStatus::PendingApproval, at));
  }
  ASSERT_TRUE(save_tasks(open));
  const std::string before = tarn_test::read_text(tasks_path());
  auto refused = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", std::string(9000, '1')}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("task file is full"), std::string::npos) << refused.error().text();
  EXPECT_EQ(tarn_test::read_text(tasks_path()), before);

  // Arguments over their own bound are refused before anything is read or written.
  auto huge = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", std::string(kMaxTaskArgsBytes, '1')}});
  ASSERT_FALSE(huge);
  // The amount alone is as long as the bound, so the key names and quotes push the arguments over
  // it.
  EXPECT_NE(huge.error().text().find("nothing was queued"), std::string::npos) << huge.error().text();
  EXPECT_EQ(tarn_test::read_text(tasks_path()), before);
}

// Junk that fills the file makes room by going itself: the agent's spends of
// the last 24 hours stay, however old their last update, so the per-day cap
// still counts them; a day later they may go like any finished task.
TEST_F(AgentTasks, PruningNeverWearsTheDayCapDown) {
  Agent a = agent("ag_1");
  a.levels["wallet_send_sol"] = Level::Allowed;
  a.per_tx_cap_sol = 1;
  // The day cap leaves 0.1 SOL beside the two spends inside the window, 2 x 0.45 = 0.9. If pruning
  // dropped one of them, the agent would get 0.45 SOL of its cap back.
  a.per_day_cap_sol = 1;
  const std::uint64_t at = now();
  auto spend = [&](std::string id, std::uint64_t created) {
    Task t = task(std::move(id), "ag_1", TaskStatus::Done);
    t.sol_out = 0.45;
    t.created = t.updated = created;
    t.signature = "sig";
    return t;
  };
  TaskBook book;
  book.tasks.push_back(spend("tk_spent_a", at - 3600));
  // 400 seconds inside the window, so that a slow run does not push it out. The next one, at
  // 86400, is just outside.
  book.tasks.push_back(spend("tk_spent_b", at - 86'000));
  book.tasks.push_back(spend("tk_old", at - 86'400));
  // The agent's own rejected junk, each updated after the spends.
  const std::string filler(3000, 'j');
  Task junk = task("tk_j", "ag_1", TaskStatus::Rejected);
  junk.result = filler;
  const std::size_t per = tasks_text(TaskBook{{junk, junk}}).size() - tasks_text(TaskBook{{junk}}).size();
  const std::size_t count = (kMaxTaskFileBytes - tasks_text(book).size()) / per;
  for (std::size_t i = 0; i < count; ++i) {
    junk.id = "tk_j" + std::to_string(i);
    // Times run from at - 60 to at - 1, all later than the spends. By age alone the spends would
    // go first, which is exactly what must not happen.
    junk.created = junk.updated = at - 60 + i % 60;
    book.tasks.push_back(junk);
  }
  // Ids and times differ in length a little: the real text decides.
  while (tasks_text(book).size() > kMaxTaskFileBytes) book.tasks.pop_back();
  ASSERT_TRUE(save_tasks(book));
  // Fewer than two junk tasks' worth of room is left, so the book really is full when submit is
  // called.
  ASSERT_GT(tasks_text(book).size(), kMaxTaskFileBytes - 2 * per);
  EXPECT_EQ(spent_24h(load_tasks(), "ag_1", at), 900'000'000u);

  // The new task has to make room: more than the oldest finished task frees.
  auto t = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", "0.05"}, {"pad", filler}});
  ASSERT_TRUE(t) << t.error().text();
  // A rejected task no longer counts, so the total returns from 0.95 to 0.9 SOL before the checks
  // below.
  ASSERT_TRUE(reject(t->id));
  TaskBook after = load_tasks();
  EXPECT_LE(tasks_text(after).size(), kMaxTaskFileBytes);
  std::set<std::string> kept;
  for (const Task& t : after.tasks) kept.insert(t.id);
  EXPECT_TRUE(kept.count("tk_spent_a") && kept.count("tk_spent_b"));
  // It goes first as the least recently updated finished task. Having no filler it frees too
  // little, so tk_j0, the first of the oldest junk, has to follow.
  EXPECT_FALSE(kept.count("tk_old")) << "outside the window it is an ordinary finished task";
  EXPECT_FALSE(kept.count("tk_j0"));
  EXPECT_EQ(spent_24h(after, "ag_1", now()), 900'000'000u);
  auto over = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", "0.2"}});
  ASSERT_TRUE(over) << over.error().text();
  // 0.9 + 0.2 = 1.1 SOL is above the cap of 1. With one spend lost it would be 0.65, and the task
  // would have been allowed.
  EXPECT_EQ(over->status, TaskStatus::PendingApproval);
  EXPECT_EQ(over->reason, "0.2 SOL would take today's total to 1.1000 SOL, above the per-day cap of 1 SOL");

  // Spends alone fill the file: nothing of them goes, and nothing new is queued.
  TaskBook spends;
  Task big = spend("tk_s", at - 10);
  big.result = filler;
  const std::size_t spend_count = (kMaxTaskFileBytes - per) / per;
  for (std::size_t i = 0; i < spend_count; ++i) {
    big.id = "tk_s" + std::to_string(i);
    spends.tasks.push_back(big);
  }
  while (tasks_text(spends).size() > kMaxTaskFileBytes) spends.tasks.pop_back();
  ASSERT_TRUE(save_tasks(spends));
  const std::string before = tarn_test::read_text(tasks_path());
  // These spends put the day's total far above the cap, but that alone would only make the new
  // task wait for approval. It is refused because none of the finished tasks may be dropped.
  auto full = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", "0.05"}, {"pad", filler}});
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().text().find("task file is full"), std::string::npos) << full.error().text();
  EXPECT_EQ(tarn_test::read_text(tasks_path()), before);
}

// A task file past every bound (an older version let one grow without
// limit) is moved aside by the next change instead of locking every agent out.
TEST_F(AgentTasks, ARunawayTaskFileIsSetAsideByTheNextChange) {
  // Well-formed JSON, so its size is the only thing wrong with it. The padding alone reaches the
  // reading bound, and the text around it goes past that.
  std::string runaway = "{\"tasks\": [], \"pad\": \"" + std::string(kMaxTaskFileReadBytes, 'p') + "\"}";
  tarn_test::write_text(tasks_path(), runaway);
  // Loading gives an empty book and leaves the file where it is. It is moved by the submit below,
  // the first call that writes.
  EXPECT_TRUE(load_tasks().tasks.empty());
  Agent a = agent("ag_1");
  auto t = submit(a, "wallet_send_sol", json{{"to", "x"}, {"amount", "0.1"}});
  ASSERT_TRUE(t) << t.error().text();
  ASSERT_EQ(load_tasks().tasks.size(), 1u);
  fs::path aside = tasks_path();
  // The += joins the suffix to the file name itself, where /= would add a path component.
  aside += ".oversize";
  // The same size shows that the old file was moved whole and not cut short.
  EXPECT_EQ(fs::file_size(aside), runaway.size());
}

TEST_F(AgentTasks, IdsAreRandomAndTheViewHidesTheAgentAndWallet) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const std::string id = random_id("tk_", 9);
    EXPECT_EQ(id.rfind("tk_", 0), 0u);
    EXPECT_GE(id.size(), 3u + 11u);
    ids.insert(id);
  }
  // The set drops duplicates, so 50 entries mean that all 50 ids differ.
  EXPECT_EQ(ids.size(), 50u);

  Task t = task("tk_v", "ag_1", TaskStatus::PendingApproval);
  // JSON has no NaN, so the view has to carry null for it.
  t.sol_out = std::numeric_limits<double>::quiet_NaN();
  t.approved_by_human = true;
  const json view = task_json(t);
  // Compares the whole object, so an extra key fails as surely as a missing one. The agent appears
  // by name and not by id, and neither the wallet id nor the approval flag set above is shown.
  EXPECT_EQ(view, (json{{"address", ""}, {"agent", "bot"}, {"args", t.args}, {"created", t.created}, {"error", ""}, {"reason", ""},
                        {"result", nullptr}, {"signature", ""}, {"sol_out", nullptr}, {"status", "pending_approval"},
                        {"task_id", "tk_v"}, {"tool", "wallet_send_sol"}, {"updated", t.updated}}));
}

}  // namespace
