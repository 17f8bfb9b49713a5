// The durable record of what the wallet handed to the network: it reads what
// it writes, a damaged one is refused and left as it is, the notes that keep
// a wallet from signing, one run's note added then updated, and a landing
// settled and recorded once however many callers find it.
#include "core/outbound/settle.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/store/paths.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::outbound {
namespace {

namespace fs = std::filesystem;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

constexpr const char* kNode = "https://node.example/rpc";
constexpr const char* kWallet = "Wa11et1111111111111111111111111111111111111";

// The id and the transaction's signature stay empty, as before a first send. The activity is what
// makes this note a swap: record_landing writes no line for a note without one.
Note swap_note() {
  Note note;
  note.holder = std::string(kSwapPage);
  note.node = kNode;
  note.cluster = cluster::Cluster::mainnet();
  note.wallet = kWallet;
  // A gasless swap: the service signs the first slot, so only the wallet's own signature is known.
  note.sent = SentTransaction{"", "Hash1111", 300, "", "", "Own1111", kWallet, 140};
  note.activity = Activity{"", "0.1 SOL", "20 USDC", "So11111111111111111111111111111111111111112",
                           "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"};
  return note;
}

// The environment is redirected before SetUp runs, because members are built first, so the paths
// worked out there already see the temporary home. The directory is created by hand since some
// tests write the record directly, without going through add_note.
class Notes : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv xdg_config{"XDG_CONFIG_HOME", (home.path() / ".config").string()};
  ScopedEnv xdg_data{"XDG_DATA_HOME", std::nullopt};

  void SetUp() override { fs::create_directories(notes_path().parent_path()); }

  // Reads the file afresh on each call, so a test sees what was stored and not what a Noter holds
  // in memory. A failed load marks the test failed and yields an empty list, so callers never
  // dereference an error.
  std::vector<Note> on_disk() {
    auto notes = load_notes();
    EXPECT_TRUE(notes) << notes.error().text();
    return notes ? *notes : std::vector<Note>{};
  }

  // Only text ended by a newline counts as a line: "a\nb" gives just "a". A missing file means no
  // swap has been recorded, which is not an error.
  std::vector<std::string> swap_events() {
    const fs::path path = store::config_dir() / "swap-events.jsonl";
    std::vector<std::string> lines;
    if (!fs::exists(path)) return lines;
    const std::string text = read_text(path);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
};

// The two notes fill opposite fields: one has a signature, nonce account, request and accepted
// flag, the other an activity and only the wallet's own signature. Comparing whole notes catches a
// field that is written but not read back, and the list order must survive too.
TEST_F(Notes, TheRecordReadsWhatItWrites) {
  Note staking;
  staking.id = "n2";
  staking.holder = agent_holder("tk_7");
  staking.request = "req-9";
  staking.node = "http://127.0.0.1:8899";
  staking.cluster = cluster::Cluster::custom("http://127.0.0.1:8899");
  staking.wallet = kWallet;
  staking.noted = 1'800'000'000;
  staking.accepted = true;
  staking.sent = SentTransaction{"Sig1111", "NonceValue111", 0, "NonceAcc111", "NewAcc111", "", "", 0};
  Note swap = swap_note();
  swap.id = "n1";
  swap.noted = 1'800'000'001;
  const std::vector<Note> notes{swap, staking};

  auto back = parse_notes(notes_text(notes));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, notes);
  EXPECT_EQ(agent_task_of((*back)[1]), "tk_7");
  EXPECT_EQ(agent_task_of((*back)[0]), "");
}

// Whatever part is wrong, nothing reads it and nothing writes over it: it may
// hold a transaction that was never looked up.
TEST_F(Notes, ADamagedRecordFailsWholeAndIsNeverOverwritten) {
  // Completes an entry with valid fields, so the one field before it is the only thing wrong in
  // that row.
  const std::string good_tail =
      R"("node":"n","cluster":"Mainnet","wallet":"w","blockhash":"h","signature":"s"})";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "[{\"id\":"},
      {"not a list", "{}"},
      {"an entry without a blockhash", R"([{"id":"a","holder":"h","node":"n","cluster":"Mainnet","wallet":"w","signature":"s"}])"},
      {"a cluster nobody knows", R"([{"id":"a","holder":"h","node":"n","cluster":"Moonnet","wallet":"w","blockhash":"h","signature":"s"}])"},
      {"accepted that is not true or false", R"([{"id":"a","holder":"h","accepted":"yes",)" + good_tail + "]"},
      {"a negative slot", R"([{"id":"a","holder":"h","noted_slot":-1,)" + good_tail + "]"},
      {"neither the id nor the wallet's signature",
       R"([{"id":"a","holder":"h","node":"n","cluster":"Mainnet","wallet":"w","blockhash":"h"}])"},
  };
  // Each operation is tried on the same damaged text, and the final comparison shows that none of
  // them changed a byte. The id "a" is the one used in the damaged entries, so update and forget
  // aim at an entry that is really there in most rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(notes_path(), c.text);
    auto loaded = load_notes();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().text().find("outbound.json) is damaged"), std::string::npos) << loaded.error().text();
    EXPECT_FALSE(add_note(swap_note()));
    EXPECT_FALSE(update_note("a", swap_note().sent, true));
    EXPECT_FALSE(forget_note("a"));
    Noter noter(swap_note());
    EXPECT_FALSE(noter.before_send()(swap_note().sent));
    EXPECT_FALSE(settle_holding(rpc::Rpc::with_endpoints(kNode, {}, std::nullopt), kNode, kWallet));
    EXPECT_EQ(read_text(notes_path()), c.text);
  }
}

// A note holds only if wallet and node both match and the node has not accepted it. Nonces then
// decide: a note without one holds any signing, while a note on a nonce holds only a signing on
// that same nonce.
TEST_F(Notes, WhatKeepsAWalletFromSigning) {
  const auto note_with = [](auto change) {
    Note note = swap_note();
    // Every row gets a signature, so the accepted row describes a transaction known by its own id.
    note.sent.signature = "Sig1111";
    change(note);
    return note;
  };
  const struct {
    const char* name;
    Note note;
    const char* signing_nonce;  // the nonce account the new signing uses; "" for a recent blockhash
    bool holds;
  } cases[] = {
      {"an open note", note_with([](Note&) {}), "", true},
      {"an open note, and a signing on a nonce", note_with([](Note&) {}), "NonceA111", true},
      {"a note the node accepted by its own signature", note_with([](Note& n) { n.accepted = true; }), "", false},
      {"another wallet's note", note_with([](Note& n) { n.wallet = "Other111"; }), "", false},
      {"a note handed to another node", note_with([](Note& n) { n.node = "https://other.example"; }), "", false},
      {"a note on the same nonce", note_with([](Note& n) { n.sent.nonce_account = "NonceA111"; }), "NonceA111", true},
      {"a note on another nonce", note_with([](Note& n) { n.sent.nonce_account = "NonceB111"; }), "NonceA111", false},
      {"a note on a nonce, and a signing on a blockhash", note_with([](Note& n) { n.sent.nonce_account = "NonceA111"; }),
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One note goes in, so the result has one entry when it holds and none when it does not.
    const auto held = holding({c.note}, kNode, kWallet, c.signing_nonce);
    EXPECT_EQ(held.size(), c.holds ? 1u : 0u);
  }
}

TEST_F(Notes, OneRunsNoteIsAddedThenUpdatedAndForgottenAlone) {
  // This note is added first and so sits at index 0; the run under test is at index 1 in the
  // checks below.
  Noter other(swap_note());
  ASSERT_TRUE(other.before_send()(swap_note().sent));

  Note base = swap_note();
  base.holder = std::string(kSigner);
  base.request = "req-1";
  Noter noter(base);
  EXPECT_FALSE(noter.noted());
  SentTransaction sent = base.sent;
  ASSERT_TRUE(noter.before_send()(sent));
  ASSERT_TRUE(noter.noted());
  const std::string id = noter.noted()->id;
  EXPECT_FALSE(id.empty());
  // Both runs start from nearly the same note, so only the id tells their entries apart.
  EXPECT_NE(id, other.noted()->id);

  // The id learned once the service signed its slot: the same note, updated,
  // also through a copy of the noter.
  sent.signature = "Sig2222";
  const Noter copy = noter;
  ASSERT_TRUE(copy.before_send()(sent));
  auto notes = on_disk();
  // Still two entries: a second before_send from the same run rewrites its own entry instead of
  // adding a third.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].id, id);
  EXPECT_EQ(notes[1].request, "req-1");
  EXPECT_EQ(notes[1].sent, sent);
  EXPECT_FALSE(notes[1].accepted);

  // Acceptance keeps the entry on disk but stops it from holding the wallet, so the note can still
  // be settled later.
  ASSERT_TRUE(noter.accepted(sent));
  EXPECT_TRUE(on_disk()[1].accepted);
  EXPECT_TRUE(holding(on_disk(), kNode, kWallet).size() == 1u);  // the other run's note still holds

  auto forgot = noter.forget();
  ASSERT_TRUE(forgot);
  // True means an entry was removed. Removal goes by id, which is why the other run's note
  // remains.
  EXPECT_TRUE(*forgot);
  notes = on_disk();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, other.noted()->id);
}

// Every caller that finds the landing (the run, a look-up, the start-up, in
// this process or another) settles the same note: one of them is first, and
// only that one records the swap.
TEST_F(Notes, ALandingIsSettledAndRecordedOnceAcrossCallers) {
  // Both rounds race the same call, settled, first between threads sharing one Noter and then
  // between forked processes, where a lock held only in memory could not help.
  constexpr int kCallers = 6;
  for (const bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "processes" : "threads");
    // Both rounds use the signature Found1111. Without this removal the line counted in the second
    // round could be the one left by the first.
    fs::remove(store::config_dir() / "swap-events.jsonl");
    Noter noter(swap_note());
    ASSERT_TRUE(noter.before_send()(swap_note().sent));
    // The note has no id of its own, so the signature in the recorded line has to come from the
    // landing.
    const Landing landed{Landing::Landed, {}, "Found1111"};
    int firsts = 0;
    if (processes) {
      // Nothing is ever written to the pipe. Each child blocks in read until every copy of the
      // write end is closed, so it must first close the copy it inherited, or it would wait for
      // itself.
      int gate[2];
      ASSERT_EQ(::pipe(gate), 0);
      std::vector<pid_t> children;
      for (int i = 0; i < kCallers; ++i) {
        const pid_t child = ::fork();
        // The threads of the earlier round were joined before this, so none of them is running
        // when the process forks.
        ASSERT_GE(child, 0);
        if (child == 0) {
          ::close(gate[1]);
          char byte;
          (void)::read(gate[0], &byte, 1);  // all start once the gate closes
          // The exit code carries the answer: 0 for first, 1 for not first, 2 for an error. _exit
          // skips destructors and exit handlers, so a child does not run the clean-up that belongs
          // to the parent.
          auto first = noter.settled(landed);
          ::_exit(!first ? 2 : *first ? 0 : 1);
        }
        children.push_back(child);
      }
      ::close(gate[0]);
      ::close(gate[1]);
      // Code 2 is checked apart from 1, so a caller that failed is not mistaken for one that
      // merely came second.
      for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        if (WEXITSTATUS(status) == 0) ++firsts;
      }
    } else {
      // The threads spin on go so that their calls overlap. The counter is atomic because they
      // share it, and it is read only after all have joined.
      std::atomic<bool> go{false};
      std::atomic<int> first_count{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kCallers; ++i) {
        threads.emplace_back([&] {
          while (!go) std::this_thread::yield();
          auto first = noter.settled(landed);
          EXPECT_TRUE(first) << first.error().text();
          if (first && *first) ++first_count;
        });
      }
      go = true;
      for (auto& t : threads) t.join();
      firsts = first_count;
    }
    EXPECT_EQ(firsts, 1);
    // Settling also takes the note off the record, whichever caller was first.
    EXPECT_TRUE(on_disk().empty());
    const auto lines = swap_events();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"signature\":\"Found1111\""), std::string::npos) << lines[0];
  }
}

// The rows run in order against one log, so the second is refused only because the first wrote its
// signature. A line needs a landed state, an activity and a signature not yet recorded.
TEST_F(Notes, ASwapLandingIsRecordedOncePerSignature) {
  Note note = swap_note();
  note.id = "n1";
  const Landing found{Landing::Landed, {}, "Found1111"};
  const struct {
    const char* name;
    Note note;
    Landing landing;
    bool written;
  } cases[] = {
      {"a landed swap", note, found, true},
      {"the same signature again", note, found, false},
      {"another swap", note, Landing{Landing::Landed, {}, "Found2222"}, true},
      {"a swap that failed on chain", note, Landing{Landing::FailedOnChain, "{\"InstructionError\":[0,\"x\"]}", "F3"}, false},
      {"one that expired", note, Landing{Landing::Expired, {}, {}}, false},
      {"a send, which has no swap line", [&] {
         // Without an activity the note stands for a plain send, although its landing is a good
         // one with a new signature.
         Note send = note;
         send.activity.reset();
         return send;
       }(), Landing{Landing::Landed, {}, "Send1111"}, false},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wrote = record_landing(c.note, c.landing);
    // Writing nothing is a success holding false, not an error, so the two are checked separately.
    ASSERT_TRUE(wrote) << wrote.error().text();
    EXPECT_EQ(*wrote, c.written);
    if (c.written) ++expected;
    // The running total shows that a row reporting false really left the log alone: it goes 1, 1,
    // 2 and then stays at 2.
    EXPECT_EQ(swap_events().size(), expected);
  }
  EXPECT_NE(swap_events()[0].find("\"pay\":\"0.1 SOL\""), std::string::npos) << swap_events()[0];
}

}  // namespace
}  // namespace tarn_core::outbound
