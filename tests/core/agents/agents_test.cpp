/*
 * Checks how the agent registry and the task book are read, aged and written back, mostly through
 * real files in a temporary configuration directory. Golden files pin the written form byte for
 * byte, and the aging tests pass their own clock value to expire_and_prune. The plain loaders
 * answer a damaged file with an empty result, while the loaders for a change and the save
 * functions refuse it, and the tests hold both sides so that damage on disk is never replaced by
 * an empty book. Tests that touch files use the fixture, which sets XDG_CONFIG_HOME before the
 * test body runs.
 */
#include "core/agents/agents.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn_core::agents;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

// Every test gets its own configuration directory.
class AgentFiles : public ::testing::Test {
 protected:
  // The order of these members matters: the two below are initialized from home.path(), so `home`
  // must be constructed first.
  TempDir home;
  ScopedEnv xdg{"XDG_CONFIG_HOME", home.path().string()};
  fs::path dir = home.path() / "tarn-wallet";
};

// Reads from the source tree, not from the test's directory, so a test can't alter the golden file
// by saving.
std::string golden(const std::string& name) { return read_text(tarn_test::source_dir() / "tests/core/golden" / name); }

// Builds a task with `created` and `updated` at the same time. The fields not set here keep the
// defaults of Task, and the aging tests vary only the status and the time.
Task task(std::string id, TaskStatus status, std::uint64_t updated) {
  Task t;
  t.id = std::move(id);
  t.agent_id = "ag_1";
  t.agent_name = "bot";
  t.wallet_id = "w";
  t.tool = "wallet_send_sol";
  t.args = nlohmann::json::object();
  t.status = status;
  t.created = updated;
  t.updated = updated;
  return t;
}

// Parsing and saving must give back the same bytes, which pins key order, indentation and number
// format along with the values. The field checks come first, so a misread value shows up by name
// and not just as a text difference.
TEST_F(AgentFiles, GoldenTaskFileReadsBackAndWritesByteEqual) {
  std::string text = golden("agent-tasks.json");
  auto book = parse_tasks(text);
  ASSERT_TRUE(book) << book.error().text();
  ASSERT_EQ(book->tasks.size(), 3u);
  const Task& first = book->tasks[0];
  EXPECT_EQ(first.id, "tk_4fR9xKq2mWbZ7");
  EXPECT_EQ(first.args["memo"], "rent – café");
  EXPECT_EQ(first.sol_out, 0.25);
  EXPECT_EQ(first.status, TaskStatus::Opened);
  EXPECT_EQ(first.created, 1765530000u);
  EXPECT_EQ(first.updated, 1765530042u);
  EXPECT_EQ(first.error, "Transaction simulation failed: insufficient funds");
  EXPECT_TRUE(first.result.is_null());
  // A task without an amount has no value at all, which is different from an amount of 0.
  EXPECT_FALSE(book->tasks[1].sol_out);
  EXPECT_EQ(book->tasks[1].result["lamports"], 1500000000);
  EXPECT_TRUE(book->tasks[1].approved_by_human);
  EXPECT_EQ(book->tasks[2].status, TaskStatus::PendingApproval);

  ASSERT_TRUE(save_tasks(*book));
  EXPECT_EQ(read_text(dir / "agent-tasks.json"), text);
}

TEST_F(AgentFiles, GoldenRegistryReadsBackAndWritesByteEqual) {
  std::string text = golden("agents.json");
  write_text(dir / "agents.json", text);
  Registry reg = load_registry();
  EXPECT_EQ(reg.version, 1u);
  ASSERT_EQ(reg.agents.size(), 2u);
  const Agent& a = reg.agents[0];
  EXPECT_EQ(a.key_hint, "tarnagt_7Hq2…");
  EXPECT_EQ(a.levels.at("wallet_send_sol"), Level::Allowed);
  EXPECT_EQ(a.levels.at("wallet_swap"), Level::Blocked);
  EXPECT_EQ(a.levels.at("wallet_get_balance"), Level::Approval);
  EXPECT_EQ(a.per_tx_cap_sol, 0.5);
  EXPECT_EQ(a.per_day_cap_sol, 2.0);
  EXPECT_EQ(a.last_used, 1765530042u);
  EXPECT_TRUE(reg.agents[1].revoked);

  // The file is removed so that the text compared below can only come from save_registry; left in
  // place, the golden copy would match even if nothing had been written.
  fs::remove(dir / "agents.json");
  ASSERT_TRUE(save_registry(reg));
  EXPECT_EQ(read_text(dir / "agents.json"), text);
}

// Approved and Allowed tasks last 900 seconds without an update, PendingApproval and Opened ones
// 3600, and the limit itself still counts as alive: idle 900 stays Approved, idle 901 becomes
// Expired. Done, Rejected and Failed tasks never turn into Expired.
TEST(TaskExpiry, BoundariesWithAnInjectedClock) {
  // Large enough that the unsigned subtractions in the table can't wrap: the oldest time is
  // 2000000 - 600000 = 1400000.
  const std::uint64_t now = 2'000'000;
  struct Case {
    TaskStatus status;
    std::uint64_t updated;
    TaskStatus after;
  } cases[] = {
      {TaskStatus::Approved, now - 900, TaskStatus::Approved},
      {TaskStatus::Approved, now - 901, TaskStatus::Expired},
      {TaskStatus::Allowed, now - 900, TaskStatus::Allowed},
      {TaskStatus::Allowed, now - 901, TaskStatus::Expired},
      {TaskStatus::PendingApproval, now - 3600, TaskStatus::PendingApproval},
      {TaskStatus::PendingApproval, now - 3601, TaskStatus::Expired},
      {TaskStatus::Opened, now - 3600, TaskStatus::Opened},
      {TaskStatus::Opened, now - 3601, TaskStatus::Expired},
      {TaskStatus::Done, now - 600000, TaskStatus::Done},
      {TaskStatus::Rejected, now - 600000, TaskStatus::Rejected},
      {TaskStatus::Failed, now - 600000, TaskStatus::Failed},
      // A time in the future counts as idle 0.
      {TaskStatus::Approved, now + 100000, TaskStatus::Approved},
      {TaskStatus::Opened, now + 100000, TaskStatus::Opened},
  };
  for (const auto& c : cases) {
    // Each case gets a book of its own, so a task pruned by mistake shows as size 0. The finished
    // cases are 600000 seconds old, just short of the week (604800) after which pruning drops
    // them.
    TaskBook book{{task("tk", c.status, c.updated)}};
    expire_and_prune(book, now);
    ASSERT_EQ(book.tasks.size(), 1u) << status_text(c.status) << " " << c.updated;
    EXPECT_EQ(book.tasks[0].status, c.after) << status_text(c.status) << " " << c.updated;
    // A changed status must carry the time of the change, and an untouched task must keep its old
    // time; restamping every task would keep finished ones from ever growing old enough to prune.
    EXPECT_EQ(book.tasks[0].updated, c.after == c.status ? c.updated : now);
  }
}

// A week is 7 * 86400 = 604800 seconds, and here the limit itself is already too old: 604799
// stays, 604800 goes. This is the reverse of expiry, where a task exactly at its limit survives.
// The time in the future must count as age 0, since a plain unsigned subtraction would wrap to a
// huge age and drop the task.
TEST(TaskPruning, FinishedTasksGoAfterAWeekOthersKeepTheirOrder) {
  const std::uint64_t now = 5'000'000;
  TaskBook book{{
      task("done-keep", TaskStatus::Done, now - 604799),
      task("done-drop", TaskStatus::Done, now - 604800),
      task("rejected-drop", TaskStatus::Rejected, now - 700000),
      task("failed-drop", TaskStatus::Failed, now - 604800),
      task("expired-keep", TaskStatus::Expired, now - 10),
      task("future-keep", TaskStatus::Done, now + 999999),
      task("opened-expires-stays", TaskStatus::Opened, now - 700000),
  }};
  expire_and_prune(book, now);
  std::vector<std::string> ids;
  for (const auto& t : book.tasks) ids.push_back(t.id);
  // Comparing the whole list of ids checks the order of the survivors as well as which ones are
  // left.
  EXPECT_EQ(ids, (std::vector<std::string>{"done-keep", "expired-keep", "future-keep", "opened-expires-stays"}));
  // Expiry sets updated to now, so a task that has just expired stays a week.
  EXPECT_EQ(book.tasks.back().status, TaskStatus::Expired);
  EXPECT_EQ(book.tasks.back().updated, now);
}

// Expiry on loading is a view for the reader. The task is 2000 seconds old, past the 900 allowed
// for Approved, so it loads as Expired, yet the file must keep its bytes: a load that wrote back
// would turn every read into a change.
TEST_F(AgentFiles, LoadTasksAppliesExpiryToTheCopyOnly) {
  TaskBook book{{task("tk_a", TaskStatus::Approved, now() - 2000)}};
  ASSERT_TRUE(save_tasks(book));
  std::string before = read_text(dir / "agent-tasks.json");
  EXPECT_EQ(load_tasks().tasks.at(0).status, TaskStatus::Expired);
  EXPECT_EQ(read_text(dir / "agent-tasks.json"), before);
}

// The record leaves out six keys with defaults and adds an unknown one. The defaults are written
// out in full, "extra" is dropped, and `args` keeps its array although the other records use
// objects.
TEST_F(AgentFiles, MissingKeysTakeTheirDefaultsAndAreAllWrittenBack) {
  write_text(dir / "agent-tasks.json", R"({"tasks":[{"id":"tk_1","agent_id":"ag_1","agent_name":"n",
    "wallet_id":"w","tool":"wallet_ping","args":[1],"status":"done","created":7,"updated":8,"extra":true}]})");
  auto book = parse_tasks(read_text(dir / "agent-tasks.json"));
  ASSERT_TRUE(book) << book.error().text();
  const Task& t = book->tasks.at(0);
  EXPECT_EQ(t.reason, "");
  EXPECT_EQ(t.signature, "");
  EXPECT_EQ(t.error, "");
  EXPECT_TRUE(t.result.is_null());
  EXPECT_FALSE(t.sol_out);
  EXPECT_FALSE(t.approved_by_human);
  // An empty address is not written, so there is no "address" key here. The task also survives
  // with an `updated` of 8, because parse_tasks does no pruning.
  EXPECT_EQ(tasks_text(*book), R"({
  "tasks": [
    {
      "id": "tk_1",
      "agent_id": "ag_1",
      "agent_name": "n",
      "wallet_id": "w",
      "tool": "wallet_ping",
      "args": [
        1
      ],
      "sol_out": null,
      "status": "done",
      "reason": "",
      "created": 7,
      "updated": 8,
      "signature": "",
      "error": "",
      "result": null,
      "approved_by_human": false
    }
  ]
})");
}

// Two stored forms must give the same task: one string with the signature and the address on
// separate lines, and two separate keys. In the first, the carriage return and the trailing space
// must not end up in either value.
TEST_F(AgentFiles, ASignatureWithTheNewAccountOnItsSecondLineReadsAsBoth) {
  const std::string base =
      R"({"id":"tk_n","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"wallet_nonce_create","args":{},"status":"done","created":1,"updated":1,)";
  // Inside the raw string, \r\n stays as typed and reaches the JSON parser as escapes; real line
  // breaks within a JSON string would make the text invalid.
  auto old_book = parse_tasks("{\"tasks\":[" + base + R"("signature":"5igSig\r\nNonceAddr "}]})");
  ASSERT_TRUE(old_book) << old_book.error().text();
  EXPECT_EQ(old_book->tasks.at(0).signature, "5igSig");
  EXPECT_EQ(old_book->tasks.at(0).address, "NonceAddr");
  auto new_book = parse_tasks("{\"tasks\":[" + base + R"("signature":"5igSig","address":"NonceAddr"}]})");
  ASSERT_TRUE(new_book) << new_book.error().text();
  EXPECT_EQ(new_book->tasks.at(0).signature, "5igSig");
  EXPECT_EQ(new_book->tasks.at(0).address, "NonceAddr");
  EXPECT_NE(tasks_text(*new_book).find(R"("address": "NonceAddr")"), std::string::npos);
}

TEST_F(AgentFiles, EmptyBooksAndRegistries) {
  EXPECT_TRUE(load_tasks().tasks.empty());
  EXPECT_EQ(load_registry().version, 0u);
  // An object without "tasks" counts as a readable empty book, so the save that follows may
  // replace it, unlike the damaged files in the tests below.
  write_text(dir / "agent-tasks.json", "{}");
  EXPECT_TRUE(load_tasks().tasks.empty());
  ASSERT_TRUE(save_tasks(TaskBook{}));
  EXPECT_EQ(read_text(dir / "agent-tasks.json"), "{\n  \"tasks\": []\n}");
  EXPECT_EQ(registry_text(Registry{}), "{\n  \"version\": 0,\n  \"agents\": []\n}");
}

// Each bad record stands beside a good one, so an empty result shows that the whole file was
// refused and not just the record. Skipping the bad record would lose it at the next save.
TEST_F(AgentFiles, OneBadRecordMakesTheWholeTaskFileReadAsEmpty) {
  const std::string good =
      R"({"id":"tk_ok","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"done","created":1,"updated":1})";
  // One fault each: no `created`, an unknown status, no `args`, a negative time, a string as
  // amount, null where text belongs, the same key twice, and a record that is no object.
  const std::string bad_records[] = {
      R"({"id":"tk_2","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"done","updated":1})",
      R"({"id":"tk_2","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"finished","created":1,"updated":1})",
      R"({"id":"tk_2","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","status":"done","created":1,"updated":1})",
      R"({"id":"tk_2","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"done","created":-1,"updated":1})",
      R"({"id":"tk_2","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"done","created":1,"updated":1,"sol_out":"1"})",
      R"({"id":"tk_2","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"done","created":1,"updated":1,"reason":null})",
      R"({"id":"tk_2","id":"tk_3","agent_id":"a","agent_name":"n","wallet_id":"w","tool":"t","args":{},"status":"done","created":1,"updated":1})",
      R"("not an object")",
  };
  // The good record has to parse alone, or the refusals below would prove nothing about the bad
  // ones.
  ASSERT_TRUE(parse_tasks("{\"tasks\":[" + good + "]}"));
  for (const auto& bad : bad_records) {
    write_text(dir / "agent-tasks.json", "{\"tasks\":[" + good + "," + bad + "]}");
    EXPECT_TRUE(load_tasks().tasks.empty()) << bad;
    // This is the check that tells a refused file from an empty one: load_tasks can only return a
    // book, while the loader for a change reports the failure, so no change starts from a falsely
    // empty book.
    EXPECT_FALSE(load_tasks_for_change()) << bad;
  }
  // Whole files that must be refused: a wrong top level, a wrong type for "tasks", cut-off text, a
  // byte that is not UTF-8, and a file of no bytes. The last differs from a missing file, which
  // save_tasks simply creates.
  for (const std::string whole : {"[]", "{\"tasks\":{}}", "{\"tasks\":[", "{\"tasks\":[],\"x\":\"\xff\"}", ""}) {
    write_text(dir / "agent-tasks.json", whole);
    EXPECT_TRUE(load_tasks().tasks.empty()) << whole;
    EXPECT_FALSE(load_tasks_for_change()) << whole;
  }
}

TEST_F(AgentFiles, RegistryRecordsAreStrictAboutLevelsAndLenientAboutDefaults) {
  // Holds just the keys an agent can't do without. Version, levels, caps, `revoked` and
  // `last_used` are left out and must read as 0, empty or false.
  const std::string minimal =
      R"({"id":"ag_1","name":"n","key_salt":"s","key_hash":"h","key_hint":"k","wallet_id":"w","wallet_address":"a","created":3})";
  write_text(dir / "agents.json", "{\"agents\":[" + minimal + "]}");
  Registry reg = load_registry();
  ASSERT_EQ(reg.agents.size(), 1u);
  EXPECT_EQ(reg.version, 0u);
  EXPECT_TRUE(reg.agents[0].levels.empty());
  EXPECT_EQ(reg.agents[0].per_tx_cap_sol, 0);
  EXPECT_EQ(reg.agents[0].per_day_cap_sol, 0);
  EXPECT_FALSE(reg.agents[0].revoked);
  EXPECT_EQ(reg.agents[0].last_used, 0u);

  const std::string with_ask =
      R"({"id":"ag_2","name":"n","key_salt":"s","key_hash":"h","key_hint":"k","wallet_id":"w","wallet_address":"a","created":3,"levels":{"wallet_swap":"ask"}})";
  const std::string no_hint =
      R"({"id":"ag_2","name":"n","key_salt":"s","key_hash":"h","wallet_id":"w","wallet_address":"a","created":3})";
  // An unknown level word must not fall back to some other level, and a missing key_hint has no
  // default; either one refuses the whole registry, the good agent included.
  for (const auto& bad : {with_ask, no_hint}) {
    write_text(dir / "agents.json", "{\"version\":1,\"agents\":[" + minimal + "," + bad + "]}");
    EXPECT_TRUE(load_registry().agents.empty()) << bad;
    EXPECT_FALSE(load_registry_for_change()) << bad;
  }
  // 4294967296 is 2^32, one more than 32 bits hold. It must be refused, since cutting it down
  // would read as version 0.
  write_text(dir / "agents.json", "{\"version\":4294967296,\"agents\":[]}");
  EXPECT_FALSE(load_registry_for_change());
}

// A cap the file cannot hold must not make the registry unreadable.
TEST_F(AgentFiles, CapsJsonCannotHoldAreWrittenAsNoCap) {
  Agent a;
  a.id = "ag_1";
  a.created = 1;
  a.per_tx_cap_sol = std::numeric_limits<double>::quiet_NaN();
  a.per_day_cap_sol = std::numeric_limits<double>::infinity();
  // The second agent is a copy with ordinary caps, to show that the neighbour's unusable ones
  // don't affect it. Both 0.5 and 2 are exact in binary, so they can be compared for equality
  // after the round trip.
  Agent b = a;
  b.id = "ag_2";
  b.per_tx_cap_sol = 0.5;
  b.per_day_cap_sol = 2;
  ASSERT_TRUE(save_registry(Registry{1, {a, b}}));
  Registry reg = load_registry();
  ASSERT_EQ(reg.agents.size(), 2u);
  // 0 is also the cautious reading: the admin command line describes a cap of 0 as every spend
  // asking.
  EXPECT_EQ(reg.agents[0].per_tx_cap_sol, 0);
  EXPECT_EQ(reg.agents[0].per_day_cap_sol, 0);
  EXPECT_EQ(reg.agents[1].per_tx_cap_sol, 0.5);
  EXPECT_EQ(reg.agents[1].per_day_cap_sol, 2);
}

// One bad record would otherwise erase every agent or task at the next save.
TEST_F(AgentFiles, AnUnreadableFileIsNeverWrittenOver) {
  const std::string broken = R"({"tasks":[{"id":"tk_1","status":"weird"}]})";
  write_text(dir / "agent-tasks.json", broken);
  TaskBook fresh{{task("tk_new", TaskStatus::Allowed, now())}};
  // The book passed in is valid; what stops the save is the file already on disk. The error has to
  // name that file and say it was left as it is, so the user knows what to repair.
  auto saved = save_tasks(fresh);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().text().find("agent-tasks.json"), std::string::npos) << saved.error().text();
  EXPECT_NE(saved.error().text().find("left as it is"), std::string::npos) << saved.error().text();
  EXPECT_EQ(read_text(dir / "agent-tasks.json"), broken);

  const std::string broken_reg = R"({"agents":[{"id":"ag_1"}]})";
  write_text(dir / "agents.json", broken_reg);
  EXPECT_FALSE(save_registry(Registry{1, {}}));
  EXPECT_EQ(read_text(dir / "agents.json"), broken_reg);
  // Reading still gives an empty registry without an error, so the refusal to save is what keeps
  // the agents on disk from being replaced.
  EXPECT_TRUE(load_registry().agents.empty());

  // Once repaired or removed, saving works again.
  fs::remove(dir / "agent-tasks.json");
  // The same book that was refused above now saves, which shows that only the damaged file stood
  // in the way.
  EXPECT_TRUE(save_tasks(fresh));
  EXPECT_EQ(load_tasks().tasks.size(), 1u);
}

// The lower bound is taken before the call, and the upper one leaves 5 seconds for a slow run. A
// clock in milliseconds would overshoot it about a thousandfold.
TEST(AgentClock, IsUnixSeconds) {
  auto before = static_cast<std::uint64_t>(::time(nullptr));
  std::uint64_t t = now();
  EXPECT_GE(t, before);
  EXPECT_LE(t, before + 5);
}

}  // namespace
