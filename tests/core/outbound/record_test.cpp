// The durable record of what the wallet handed to the network: it reads what
// it writes, a damaged one is refused and left as it is until the person sets
// it aside, the notes that keep a wallet from signing on a network, one run's
// note added then updated, an end applied, recorded and told once however
// many callers find it, and what it keeps of ended notes.
#include "core/outbound/settle.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/store/paths.hpp"
#include "core/store/side.hpp"
#include "tests/support/support.hpp"

namespace tarn_core::outbound {
namespace {

namespace fs = std::filesystem;
using tarn_test::read_text;
using tarn_test::ScopedEnv;
using tarn_test::TempDir;
using tarn_test::write_text;

constexpr const char* kNode = "https://node.example/rpc";
constexpr const char* kNetwork = "GenesisA111";
constexpr const char* kWallet = "Wa11et1111111111111111111111111111111111111";

Note swap_note() {
  Note note;
  note.holder = "swap-page";
  note.node = kNode;
  note.network = kNetwork;
  note.cluster = cluster::Cluster::mainnet();
  note.wallet = kWallet;
  // A gasless swap: the service signs the first slot, so only the wallet's own signature is known.
  note.sent = SentTransaction{"", "Hash1111", 300, "", "", "Own1111", kWallet, 140};
  note.activity = Activity{"", "0.1 SOL", "20 USDC", "So11111111111111111111111111111111111111112",
                           "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"};
  return note;
}

class Notes : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv xdg_config{"XDG_CONFIG_HOME", (home.path() / ".config").string()};
  ScopedEnv xdg_data{"XDG_DATA_HOME", std::nullopt};

  void SetUp() override { fs::create_directories(notes_path().parent_path()); }
  void TearDown() override { set_end_hook({}); }

  static std::uint64_t now() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  }

  std::vector<Note> on_disk() {
    auto notes = load_notes();
    EXPECT_TRUE(notes) << notes.error().text();
    return notes ? *notes : std::vector<Note>{};
  }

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

TEST_F(Notes, TheRecordReadsWhatItWrites) {
  Note staking;
  staking.id = "n2";
  staking.holder = agent_holder("tk_7");
  staking.request = "req-9";
  staking.node = "http://127.0.0.1:8899";
  staking.network = kNetwork;
  staking.cluster = cluster::Cluster::custom("http://127.0.0.1:8899");
  staking.wallet = kWallet;
  staking.noted = 1'800'000'000;
  staking.accepted = true;
  staking.sent = SentTransaction{"Sig1111", "NonceValue111", 0, "NonceAcc111", "NewAcc111", "", "", 0};
  staking.paid = "2 SOL to a stake account";
  staking.book = {{"kind", "nonce"}, {"authority", kWallet}, {"wallet_id", "w1"}};
  staking.end = End::FailedOnChain;
  staking.end_signature = "Sig1111";
  staking.end_detail = R"({"InstructionError":[0,"x"]})";
  staking.ended = 1'800'000'100;
  staking.told = true;
  Note swap = swap_note();
  swap.id = "n1";
  swap.noted = 1'800'000'001;
  swap.let_go = 1'800'000'050;
  swap.sent.place = SentTransaction::Place{5'000, "Before1111"};
  const std::vector<Note> notes{swap, staking};

  auto back = parse_notes(notes_text(notes));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, notes);
  EXPECT_EQ(agent_task_of((*back)[1]), "tk_7");
  EXPECT_EQ(agent_task_of((*back)[0]), "");
}

// Whatever part is wrong, nothing reads it and nothing writes over it: it may
// hold a transaction that was never looked up. Only the person sets it aside.
TEST_F(Notes, ADamagedRecordFailsWholeAndIsSetAsideOnlyByTheChoice) {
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
      {"an end nobody knows", R"([{"id":"a","holder":"h","end":"vanished",)" + good_tail + "]"},
      {"a book value that is not a text", R"([{"id":"a","holder":"h","book":{"kind":1},)" + good_tail + "]"},
      {"neither the id nor the wallet's signature",
       R"([{"id":"a","holder":"h","node":"n","cluster":"Mainnet","wallet":"w","blockhash":"h"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(notes_path(), c.text);
    auto loaded = load_notes();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(is_damaged_record(loaded.error())) << loaded.error().text();
    EXPECT_FALSE(add_note(swap_note()));
    EXPECT_FALSE(update_note("a", swap_note().sent, true));
    EXPECT_FALSE(forget_note("a"));
    EXPECT_FALSE(let_go("a"));
    EXPECT_FALSE(mark_told("a"));
    EXPECT_FALSE(end_note(swap_note(), Landing{Landing::Expired, {}, {}}));
    Noter noter(swap_note());
    EXPECT_FALSE(noter.before_send()(swap_note().sent));
    EXPECT_EQ(read_text(notes_path()), c.text);
  }
  // The person's choice: kept beside it, and the wallet notes again.
  auto aside = set_record_aside();
  ASSERT_TRUE(aside) << aside.error().text();
  EXPECT_EQ(read_text(*aside), cases[std::size(cases) - 1].text);
  EXPECT_EQ(aside->parent_path(), notes_path().parent_path());
  ASSERT_TRUE(add_note(swap_note()));
  EXPECT_EQ(on_disk().size(), 1u);
}

TEST_F(Notes, WhatKeepsAWalletFromSigning) {
  const auto note_with = [](auto change) {
    Note note = swap_note();
    note.sent.signature = "Sig1111";
    change(note);
    return note;
  };
  const struct {
    const char* name;
    Note note;
    const char* network;        // the network of the new signing; "" when the caller does not know it yet
    const char* signing_nonce;  // the nonce account the new signing uses; "" for a recent blockhash
    bool holds;
  } cases[] = {
      {"an open note", note_with([](Note&) {}), kNetwork, "", true},
      {"an open note, and a signing on a nonce", note_with([](Note&) {}), kNetwork, "NonceA111", true},
      {"the same network through another endpoint",
       note_with([](Note& n) { n.node = "http://LOCALHOST:8899/"; }), kNetwork, "", true},
      {"another network", note_with([](Note&) {}), "GenesisB111", "", false},
      {"a caller that does not know its network yet", note_with([](Note&) {}), "", "", true},
      {"a note of an earlier version, without its network", note_with([](Note& n) { n.network.clear(); }),
       "GenesisB111", "", true},
      {"a note the node accepted by its own signature", note_with([](Note& n) { n.accepted = true; }), kNetwork, "",
       false},
      {"another wallet's note", note_with([](Note& n) { n.wallet = "Other111"; }), kNetwork, "", false},
      {"a note that ended", note_with([](Note& n) { n.end = End::Expired; }), kNetwork, "", false},
      {"a note the person let go", note_with([](Note& n) { n.let_go = 1; }), kNetwork, "", false},
      // Only one transaction on a nonce value can land: the other finds it moved on.
      {"a note on the same nonce", note_with([](Note& n) { n.sent.nonce_account = "NonceA111"; }), kNetwork,
       "NonceA111", false},
      {"a note on another nonce", note_with([](Note& n) { n.sent.nonce_account = "NonceB111"; }), kNetwork,
       "NonceA111", true},
      {"a note on a nonce, and a signing on a blockhash",
       note_with([](Note& n) { n.sent.nonce_account = "NonceA111"; }), kNetwork, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto held = holding({c.note}, c.network, kWallet, c.signing_nonce);
    EXPECT_EQ(held.size(), c.holds ? 1u : 0u);
  }
}

TEST_F(Notes, OneRunsNoteIsAddedThenUpdatedAndForgottenAlone) {
  Noter other(swap_note());
  ASSERT_TRUE(other.before_send()(swap_note().sent));

  Note base = swap_note();
  base.holder = "signer";
  base.request = "req-1";
  Noter noter(base);
  EXPECT_FALSE(noter.noted());
  SentTransaction sent = base.sent;
  ASSERT_TRUE(noter.before_send()(sent));
  ASSERT_TRUE(noter.noted());
  const std::string id = noter.noted()->id;
  EXPECT_FALSE(id.empty());
  EXPECT_NE(id, other.noted()->id);

  // The id learned once the service signed its slot: the same note, updated,
  // also through a copy of the noter.
  sent.signature = "Sig2222";
  const Noter copy = noter;
  ASSERT_TRUE(copy.before_send()(sent));
  auto notes = on_disk();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].id, id);
  EXPECT_EQ(notes[1].request, "req-1");
  EXPECT_EQ(notes[1].sent, sent);
  EXPECT_FALSE(notes[1].accepted);

  ASSERT_TRUE(noter.accepted(sent));
  EXPECT_TRUE(on_disk()[1].accepted);
  EXPECT_EQ(holding(on_disk(), kNetwork, kWallet).size(), 1u);  // the other run's note still holds

  auto forgot = noter.forget();
  ASSERT_TRUE(forgot);
  EXPECT_TRUE(*forgot);
  notes = on_disk();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, other.noted()->id);
}

// A note that cannot say which network it holds is not written, and its
// transaction does not leave.
TEST_F(Notes, ANoteWhoseNetworkCannotBeLearnedIsNotWritten) {
  Note base = swap_note();
  base.network.clear();
  base.node = "http://127.0.0.1:1";  // nothing listens
  Noter noter(base);
  EXPECT_FALSE(noter.before_send()(base.sent));
  EXPECT_TRUE(on_disk().empty());
}

// Every caller that finds the landing (the run, a look-up, the start-up, in
// this process or another) ends the same note: one of them is first, only
// that one runs the end hook, and the swap's line is written once.
TEST_F(Notes, AnEndIsAppliedAndRecordedOnceAcrossCallers) {
  constexpr int kCallers = 6;
  for (const bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "processes" : "threads");
    fs::remove(store::config_dir() / "swap-events.jsonl");
    fs::remove(notes_path());
    std::atomic<int> hooked{0};
    set_end_hook([&](const Note& note) {
      EXPECT_EQ(note.end, End::Landed);
      ++hooked;
    });
    Noter noter(swap_note());
    ASSERT_TRUE(noter.before_send()(swap_note().sent));
    const Note noted = *noter.noted();
    const Landing landed{Landing::Landed, {}, "Found1111"};
    int firsts = 0;
    if (processes) {
      int gate[2];
      ASSERT_EQ(::pipe(gate), 0);
      std::vector<pid_t> children;
      for (int i = 0; i < kCallers; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          ::close(gate[1]);
          char byte;
          (void)::read(gate[0], &byte, 1);  // all start once the gate closes
          auto ended = end_note(noted, landed);
          ::_exit(!ended ? 2 : ended->first ? 0 : 1);
        }
        children.push_back(child);
      }
      ::close(gate[0]);
      ::close(gate[1]);
      for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        if (WEXITSTATUS(status) == 0) ++firsts;
      }
    } else {
      std::atomic<bool> go{false};
      std::atomic<int> first_count{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kCallers; ++i) {
        threads.emplace_back([&] {
          while (!go) std::this_thread::yield();
          auto ended = end_note(noted, landed);
          EXPECT_TRUE(ended) << ended.error().text();
          if (ended && ended->first) ++first_count;
        });
      }
      go = true;
      for (auto& t : threads) t.join();
      firsts = first_count;
      EXPECT_EQ(hooked, 1);
    }
    EXPECT_EQ(firsts, 1);
    const auto notes = on_disk();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].end, End::Landed);
    EXPECT_EQ(notes[0].end_signature, "Found1111");
    EXPECT_FALSE(notes[0].told);
    const auto lines = swap_events();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"signature\":\"Found1111\""), std::string::npos) << lines[0];
  }
}

// Two settles of one note in a fixed order: the second learns the first's
// end, whatever it found itself.
TEST_F(Notes, ALaterEndKeepsTheFirst) {
  Noter noter(swap_note());
  ASSERT_TRUE(noter.before_send()(swap_note().sent));
  const Note noted = *noter.noted();
  auto first = end_note(noted, Landing{Landing::Landed, {}, "Found1111"});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->first);
  auto second = end_note(noted, Landing{Landing::Expired, {}, {}});
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->first);
  EXPECT_EQ(second->landing.state, Landing::Landed);
  EXPECT_EQ(second->note.end_signature, "Found1111");
  EXPECT_EQ(swap_events().size(), 1u);
}

TEST_F(Notes, ASwapLineIsWrittenOncePerSignature) {
  const Landing found{Landing::Landed, {}, "Found1111"};
  const auto noted = [] {
    Noter noter(swap_note());
    EXPECT_TRUE(noter.before_send()(swap_note().sent));
    return *noter.noted();
  };
  const struct {
    const char* name;
    Note note;
    Landing landing;
    bool written;
  } cases[] = {
      {"a landed swap", noted(), found, true},
      {"another note of the same transaction", noted(), found, false},
      {"another swap", noted(), Landing{Landing::Landed, {}, "Found2222"}, true},
      {"a swap that failed on chain", noted(), Landing{Landing::FailedOnChain, "{\"InstructionError\":[0,\"x\"]}", "F3"},
       false},
      {"one that expired", noted(), Landing{Landing::Expired, {}, {}}, false},
      {"a send, which has no swap line", [&] {
         Note base = swap_note();
         base.activity.reset();
         Noter noter(base);
         EXPECT_TRUE(noter.before_send()(base.sent));
         return *noter.noted();
       }(), Landing{Landing::Landed, {}, "Send1111"}, false},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ended = end_note(c.note, c.landing);
    ASSERT_TRUE(ended) << ended.error().text();
    if (c.written) ++expected;
    EXPECT_EQ(swap_events().size(), expected);
  }
  EXPECT_NE(swap_events()[0].find("\"pay\":\"0.1 SOL\""), std::string::npos) << swap_events()[0];
}

// The record deleted during the look-up: the end, and the swap's line, are still written.
TEST_F(Notes, AnEndOfANoteTheRecordLostIsStillRecorded) {
  Noter noter(swap_note());
  ASSERT_TRUE(noter.before_send()(swap_note().sent));
  fs::remove(notes_path());
  auto ended = end_note(*noter.noted(), Landing{Landing::Landed, {}, "Found1111"});
  ASSERT_TRUE(ended) << ended.error().text();
  EXPECT_TRUE(ended->first);
  EXPECT_EQ(swap_events().size(), 1u);
  ASSERT_EQ(on_disk().size(), 1u);
  EXPECT_EQ(on_disk()[0].end, End::Landed);
}

TEST_F(Notes, AnEndIsToldOnceAndALetGoNoteStillEnds) {
  Noter noter(swap_note());
  ASSERT_TRUE(noter.before_send()(swap_note().sent));
  const Note noted = *noter.noted();
  // Not ended yet: nothing to tell.
  EXPECT_FALSE(*mark_told(noted.id));
  ASSERT_TRUE(let_go(noted.id));
  EXPECT_TRUE(holding(on_disk(), kNetwork, kWallet).empty());
  EXPECT_NE(on_disk()[0].let_go, 0u);
  // Let go, it still lands and is recorded.
  ASSERT_TRUE(end_note(noted, Landing{Landing::Landed, {}, "Found1111"}));
  EXPECT_EQ(swap_events().size(), 1u);
  ASSERT_EQ(untold(on_disk(), kWallet).size(), 1u);
  EXPECT_TRUE(untold(on_disk(), "Other111").empty());
  EXPECT_TRUE(*mark_told(noted.id));
  EXPECT_FALSE(*mark_told(noted.id));
  EXPECT_TRUE(untold(on_disk(), kWallet).empty());
}

// Open notes stay whatever their age; ended ones (and ones let go) a day,
// and the oldest of them go first when the record is full.
TEST_F(Notes, WhatTheRecordKeepsOfEndedNotes) {
  const std::uint64_t t = now();
  const auto with = [](const char* id, End end, std::uint64_t ended, std::uint64_t let_go_at) {
    Note note = swap_note();
    note.id = id;
    note.noted = 1;  // long ago: an open note is never dropped for its age
    note.end = end;
    note.ended = ended;
    note.let_go = let_go_at;
    return note;
  };
  write_text(notes_path(), notes_text({with("open", End::Open, 0, 0),
                                       with("ended-yesterday", End::Landed, t - kEndedKeptSeconds - 10, 0),
                                       with("ended-now", End::Expired, t - 10, 0),
                                       with("let-go-yesterday", End::Open, 0, t - kEndedKeptSeconds - 10),
                                       with("let-go-now", End::Open, 0, t - 10)}));
  ASSERT_TRUE(add_note(swap_note()));
  std::vector<std::string> kept;
  for (const auto& note : on_disk()) kept.push_back(note.id);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], "open");
  EXPECT_EQ(kept[1], "ended-now");
  EXPECT_EQ(kept[2], "let-go-now");

  // Full: the oldest ended ones make room; open ones never do.
  std::vector<Note> full;
  const std::string padding(900, 'p');
  for (int i = 0; full.size() * 1200 < kMaxNotesBytes; ++i) {
    Note ended = with(("e" + std::to_string(i)).c_str(), End::Landed, t - 100 + i % 50, 0);
    ended.paid = padding;
    full.push_back(ended);
  }
  write_text(notes_path(), notes_text(full));
  ASSERT_TRUE(add_note(swap_note()));
  EXPECT_LT(fs::file_size(notes_path()), kMaxNotesBytes);
  std::vector<Note> open(full.size(), with("o", End::Open, 0, 0));
  for (auto& note : open) note.paid = padding;
  write_text(notes_path(), notes_text(open));
  auto refused = add_note(swap_note());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("Too many transactions"), std::string::npos);
}

// An earlier version kept landings its window could not show apart: they
// come into the record once, as ended notes not told yet.
TEST_F(Notes, AnEarlierVersionsLandingsComeIntoTheRecordOnce) {
  Note landed = swap_note();
  landed.id = "old1";
  landed.holder = "signer";
  landed.request = "req-1";
  landed.sent.signature = "Found1111";
  landed.noted = now() - 60;
  const fs::path earlier = notes_path().parent_path() / "outbound-landed.json";
  write_text(earlier, notes_text({landed}));
  ASSERT_TRUE(add_note(swap_note()));
  EXPECT_FALSE(fs::exists(earlier));
  const auto notes = on_disk();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].id, "old1");
  EXPECT_EQ(notes[0].end, End::Landed);
  EXPECT_EQ(notes[0].end_signature, "Found1111");
  EXPECT_FALSE(notes[0].told);
}

}  // namespace
}  // namespace tarn_core::outbound
