/*
 * Tests the record of claimed runs, which notes that a task's run has begun so that a second
 * attempt learns of the first. claim_run answers with nothing when the task had no claim and with
 * the earlier claim when it had one; release_run takes the claim away. What a run sent is kept in
 * the separate outbound record and joined to the claim through the task's holder name, while older
 * claims that carry a transaction themselves can still be read and moved there. Each claim also
 * prunes the file against the task book, so the tests write both files by hand and then look at
 * what is left on disk.
 */
#include "core/agents/claims.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/support.hpp"

namespace {

namespace fs = std::filesystem;
namespace outbound = tarn_core::outbound;
using namespace tarn_core::agents;
using tarn_core::outbound::SentTransaction;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

// The values are positional: signature, blockhash and last valid height come first. In the
// examples below the fourth holds a nonce account and the fifth a new account, both empty here.
const SentTransaction kSent{"5sig", "Hash111", 1234, "", ""};

// The default time is evaluated at each call, not once, so tasks made later are still fresh.
// Passing an older time sets both created and updated back.
Task task(std::string id, TaskStatus status, std::uint64_t updated = now()) {
  Task t;
  t.id = std::move(id);
  t.agent_id = "ag";
  t.agent_name = "bot";
  t.wallet_id = "w1";
  t.tool = "wallet_send_sol";
  t.args = {{"to", "Dest111"}, {"amount", "0.5"}};
  t.status = status;
  t.created = t.updated = updated;
  return t;
}

// Both HOME and XDG_CONFIG_HOME point into the temporary folder, so that paths built from either
// one stay inside it. home has to be declared first because the two guards read its path.
class RunClaims : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / ".config").string()};

  // The tests write these files themselves before calling the code under test, so the folders have
  // to exist beforehand.
  void SetUp() override {
    fs::create_directories(run_claims_path().parent_path());
    fs::create_directories(tasks_path().parent_path());
  }
  void write_tasks(const TaskBook& book) { write_text(tasks_path(), tasks_text(book)); }
  // Parses the file directly, because asking through claim_run would add a claim and prune others.
  // If the text cannot be read, the test is marked as failed and an empty list is returned, so
  // callers can go on without touching a missing value.
  std::vector<RunClaim> claims_on_disk() {
    auto claims = parse_run_claims(read_text(run_claims_path()));
    EXPECT_TRUE(claims) << claims.error().text();
    return claims ? *claims : std::vector<RunClaim>{};
  }
};

TEST_F(RunClaims, TheRecordReadsWhatItWritesAndEarlierBareIds) {
  // One claim for each shape a transaction can take: none yet, a plain one, one on a nonce with
  // height 0, one without a signature, one that makes an account, and one known by the wallet's
  // signature.
  const std::vector<RunClaim> claims{{"tk_a", 17, std::nullopt},
                                     {"tk_b", 18, kSent},
                                     {"tk_c", 19, SentTransaction{"6sig", "Nonce111", 0, "NonceAcc111", ""}},
                                     {"tk_d", 20, SentTransaction{"", "Hash222", 99, "", ""}},
                                     {"tk_e", 21, SentTransaction{"7sig", "Hash333", 42, "", "NewAcc111"}},
                                     // Another party signs its first slot: found by the wallet's own signature.
                                     {"tk_f", 22, SentTransaction{"", "Hash444", 43, "", "", "8own", "Wallet111"}}};
  auto back = parse_run_claims(run_claims_text(claims));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, claims);

  // A bare string reads as a claim at time 0, and an object without transaction fields as one with
  // no transaction. Both forms may stand in the same list.
  auto earlier = parse_run_claims(R"(["tk_old", {"task": "tk_new", "claimed": 5}])");
  ASSERT_TRUE(earlier) << earlier.error().text();
  EXPECT_EQ(*earlier, (std::vector<RunClaim>{{"tk_old", 0, std::nullopt}, {"tk_new", 5, std::nullopt}}));

  // One bad entry fails the whole parse and is not skipped: a dropped claim would make its task
  // look as if it had never run. Empty text is an error too, not an empty list.
  for (const char* bad : {R"({"task": "tk"})", R"([3])", R"([{"claimed": 1}])", R"([{"task": 7}])",
                          R"([{"task": "tk", "claimed": -1}])", R"([{"task": "tk", "blockhash": "H"}])",
                          R"([{"task": "tk", "signature": "5sig", "blockhash": "H", "last_valid_height": "9"}])",
                          R"([{"task": "tk", "signature": "", "blockhash": "H", "wallet_signature": 8}])",
                          "[", ""}) {
    EXPECT_FALSE(parse_run_claims(bad)) << bad;
  }
}

// What a task's run sent is read from the one record of what left: the
// task's newest note, never another holder's; the claims file keeps none.
TEST_F(RunClaims, AClaimReadsWhatItsTaskSentFromTheRecord) {
  write_tasks(TaskBook{{task("tk_a", TaskStatus::Opened)}});
  auto first = claim_run("tk_a");
  ASSERT_TRUE(first) << first.error().text();
  // There are two layers here: the outer result says that the call worked, the inner one is empty
  // because no claim existed before.
  EXPECT_FALSE(*first);

  const SentTransaction later{"6sig", "Hash222", 1300, "", ""};
  // The task's own note sits between two others that hold a different transaction. Picking the
  // first or the last note in the record would give the wrong one, so the holder must decide.
  for (const auto& [holder, sent] : {std::pair{std::string("signer"), later},
                                     std::pair{outbound::agent_holder("tk_a"), kSent},
                                     std::pair{outbound::agent_holder("tk_other"), later}}) {
    outbound::Note note;
    note.holder = holder;
    note.node = "http://127.0.0.1:8899";
    note.wallet = "Wallet111";
    note.sent = sent;
    ASSERT_TRUE(outbound::add_note(note));
  }
  auto again = claim_run("tk_a");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->sent, kSent);
  // Claiming again returns the existing claim and does not add a second entry.
  EXPECT_EQ(claims_on_disk().size(), 1u);
  EXPECT_EQ(read_text(run_claims_path()).find("blockhash"), std::string::npos);

  ASSERT_TRUE(release_run("tk_a"));
  EXPECT_TRUE(claims_on_disk().empty());
  // After the release the task counts as unclaimed once more, although its note is still in the
  // outbound record.
  EXPECT_FALSE(*claim_run("tk_a"));
  EXPECT_EQ(tarn_test::file_mode(run_claims_path()), 0600u);
}

// An earlier version's claim kept its transaction itself: it still reads,
// and Sign moves it into the record as the task's note, once.
TEST_F(RunClaims, AnEarlierClaimsTransactionMovesToTheRecord) {
  write_tasks(TaskBook{{task("tk_a", TaskStatus::Opened), task("tk_b", TaskStatus::Opened)}});
  // The first signature is empty, so the wallet's own signature in the sixth place has to survive
  // the move as well.
  const SentTransaction gasless{"", "Hash444", 43, "", "", "8own", "Wallet111"};
  write_text(run_claims_path(), run_claims_text({{"tk_a", 7, gasless}, {"tk_b", 8, std::nullopt}}));
  // What Sign reads of it: the task is claimed, with that transaction.
  EXPECT_EQ((*claim_run("tk_a"))->sent, gasless);

  outbound::Note base;
  // The holder given here must not reach the stored note: it is replaced by the holder for tk_a,
  // while the node is kept.
  base.holder = "signer";
  base.node = "http://127.0.0.1:8899";
  base.wallet = "Wallet111";
  // The second round shows that repeating the move adds no second note. tk_b has no transaction,
  // so it succeeds without leaving a note at all.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(move_claim_to_record("tk_a", base));
    ASSERT_TRUE(move_claim_to_record("tk_b", base));
  }
  auto notes = outbound::load_notes();
  ASSERT_TRUE(notes) << notes.error().text();
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ(notes->front().holder, outbound::agent_holder("tk_a"));
  EXPECT_EQ(notes->front().node, base.node);
  EXPECT_EQ(notes->front().sent, gasless);
  // The claim itself stays, with its time of 7, and loses just the transaction. Dropping it
  // altogether would let the task be claimed as new.
  EXPECT_EQ(claims_on_disk(), (std::vector<RunClaim>{{"tk_a", 7, std::nullopt}, {"tk_b", 8, std::nullopt}}));
  EXPECT_EQ((*claim_run("tk_a"))->sent, gasless);
}

TEST_F(RunClaims, ClaimsOfFinishedTasksArePrunedSoTheRecordNeverFills) {
  // An earlier version's record: one bare id per task ever signed, over the old 1 MiB read cap.
  TaskBook book;
  std::vector<RunClaim> claims;
  // The loop below cycles through these four, giving 500 tasks of each status.
  const TaskStatus finished[] = {TaskStatus::Done, TaskStatus::Failed, TaskStatus::Rejected, TaskStatus::Expired};
  for (int i = 0; i < 2000; ++i) {
    const std::string id = "tk_finished_" + std::to_string(i);
    book.tasks.push_back(task(id, finished[i % 4]));
    claims.push_back({id, 0, std::nullopt});
  }
  // These ids have no task in the book, so their claims must go as well.
  for (int i = 0; i < 40000; ++i) claims.push_back({"tk_pruned_long_ago_" + std::to_string(i), 0, std::nullopt});
  // Opened and idle past the expiry rules: it can never be signed again.
  book.tasks.push_back(task("tk_idle", TaskStatus::Opened, now() - 3601));
  // The claim carries a transaction and is still dropped, because its task is past expiry even
  // though its stored status says Opened.
  claims.push_back({"tk_idle", 1, kSent});
  book.tasks.push_back(task("tk_pending", TaskStatus::Opened));
  // The one old claim that must survive, since its task is open and fresh.
  claims.push_back({"tk_pending", 2, kSent});
  book.tasks.push_back(task("tk_new", TaskStatus::Allowed));
  write_tasks(book);
  write_text(run_claims_path(), run_claims_text(claims));
  // Makes sure the file really is over 1,048,576 bytes; with a smaller one the test would pass
  // without showing that large records can be read.
  ASSERT_GT(fs::file_size(run_claims_path()), std::size_t{1} << 20);

  auto claimed = claim_run("tk_new");
  ASSERT_TRUE(claimed) << claimed.error().text();
  EXPECT_FALSE(*claimed);
  const auto kept = claims_on_disk();
  // Of 42,002 claims just tk_pending is left, plus the one made by this call.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (RunClaim{"tk_pending", 2, kSent}));
  EXPECT_EQ(kept[1].task_id, "tk_new");
  EXPECT_LT(fs::file_size(run_claims_path()), 1024u);
}

TEST_F(RunClaims, ClaimsStayWhileTheTaskFileCannotBeRead) {
  write_text(run_claims_path(), run_claims_text({{"tk_done", 1, kSent}}));
  // With an unreadable book nothing can be judged finished, so the old claim is kept beside the
  // new one, which makes two.
  write_text(tasks_path(), "{not json");
  ASSERT_TRUE(claim_run("tk_b"));
  EXPECT_EQ(claims_on_disk().size(), 2u);

  // Without any task file no task can be signed: only the claim being made stays.
  fs::remove(tasks_path());
  // A missing file differs from an unreadable one: it counts as a book with no tasks, so tk_done
  // and tk_b are both pruned.
  ASSERT_TRUE(claim_run("tk_c"));
  const auto left = claims_on_disk();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].task_id, "tk_c");
}

TEST_F(RunClaims, ADamagedRecordIsNeverReplaced) {
  write_tasks(TaskBook{{task("tk_a", TaskStatus::Opened)}});
  // The blockhash is a number where text is expected, which makes the whole record unreadable,
  // even for a claim on another task.
  write_text(run_claims_path(), "[{\"task\": \"tk_a\", \"blockhash\": 5}]");
  auto claimed = claim_run("tk_b");
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().text().find("damaged"), std::string::npos);
  // Releasing must fail as well, because taking one claim out means rewriting a file that could
  // not be understood.
  EXPECT_FALSE(release_run("tk_a"));
  EXPECT_EQ(read_text(run_claims_path()), "[{\"task\": \"tk_a\", \"blockhash\": 5}]");
}

}  // namespace
