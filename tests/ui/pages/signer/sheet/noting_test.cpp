// What a Sign notes and what it looks for before it signs, without a chain:
// the request's fingerprint, one note per transaction of a run, and what a
// new Sign finds in the record: its own landing, or the notes to settle
// first on its network.
#include "ui/pages/signer/sheet/noting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/model/signer_vars.hpp"
#include "core/store/paths.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/fake_env.hpp"

namespace {

namespace sg = tarn_vault::pages::signer;
namespace sv = tarn_core::signer_vars;
namespace ob = tarn_core::outbound;
using signer_test::request_of;
using signer_test::Vars;

const std::string kMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kOtherMint = "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB";
const std::string kPayee = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
const std::string kNonce = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";

const Vars kSwap{{sv::kSigner, "1"}, {sv::kSwapIn, "SOL"}, {sv::kSwapOut, kMint}, {sv::kSwapAmount, "0.1"}};
const Vars kSend{{sv::kSigner, "1"}, {sv::kSendDest, kPayee}, {sv::kSendAmount, "1.5"}};

// Ended notes stay a day: these ended just now.
std::uint64_t now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

Vars with(Vars vars, const std::string& name, const std::string& value) {
  vars[name] = value;
  return vars;
}

// A request is known by what it signs: the launcher's spelling of the same
// values, and what is only shown or only sets how fast it is paid, make the
// same request; any value that changes what is paid, or to whom, another.
TEST(RequestFingerprint, IsWhatTheRequestSignsNotHowItIsSpelled) {
  struct Case {
    const char* name;
    Vars request;
    Vars again;
    bool same;
  } cases[] = {
      {"an amount with a trailing zero", kSwap, with(kSwap, sv::kSwapAmount, "0.10"), true},
      {"an amount with many trailing zeros", kSend, with(kSend, sv::kSendAmount, "1.5000"), true},
      {"SOL by another of its names", kSwap, with(kSwap, sv::kSwapIn, "native"), true},
      {"a symbol shown", kSwap, with(kSwap, sv::kSwapInSymbol, "Solana"), true},
      {"a dollar value shown", kSend, with(kSend, sv::kSendUsd, "250"), true},
      {"another priority fee", kSend, with(kSend, sv::kPriorityMicrolamports, "5000"), true},
      {"the same request", kSwap, kSwap, true},
      {"another amount", kSwap, with(kSwap, sv::kSwapAmount, "0.11"), false},
      {"an amount ten times as large", kSwap, with(kSwap, sv::kSwapAmount, "1"), false},
      {"another token", kSwap, with(kSwap, sv::kSwapOut, kOtherMint), false},
      {"the tokens the other way round", kSwap, with(with(kSwap, sv::kSwapIn, kMint), sv::kSwapOut, "SOL"), false},
      {"an agent task", kSwap, with(kSwap, sv::kAgentTask, "tk_1"), false},
      {"another payee", kSend, with(kSend, sv::kSendDest, kOtherMint), false},
      {"a memo", kSend, with(kSend, sv::kSendMemo, "invoice 7"), false},
      {"a durable nonce", kSend, with(kSend, sv::kSendNonce, kNonce), false},
      {"a token instead of SOL", kSend, with(kSend, sv::kSendMint, kMint), false},
      {"another kind with the same amount", kSwap, with(kSend, sv::kSendAmount, "0.1"), false},
  };
  for (const auto& c : cases) {
    const std::string first = sg::request_fingerprint(request_of(c.request));
    EXPECT_EQ(sg::request_fingerprint(request_of(c.request)), first) << c.name << ": stable";
    EXPECT_EQ(sg::request_fingerprint(request_of(c.again)) == first, c.same) << c.name;
  }
}

class Noting : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(tarn_core::store::wallets_path().parent_path()); }
  static sg::Noting noting(const std::string& holder, const std::string& request, const std::string& network = "Net1") {
    sg::Noting n;
    n.holder = holder;
    n.request = request;
    n.node = "http://127.0.0.1:8899";
    n.network = network;
    n.wallet = "Wallet111";
    return n;
  }
  static std::string add(const sg::Noting& by, ob::SentTransaction sent, std::function<void(ob::Note&)> change = {}) {
    ob::Note note = by.note();
    note.sent = std::move(sent);
    if (change) change(note);
    return *ob::add_note(note);
  }
  static std::vector<std::string> ids(const std::vector<ob::Note>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.id);
    return out;
  }
  // Never asked: every noting here names its network.
  static tarn_core::rpc::Rpc nowhere() { return tarn_core::rpc::Rpc::with_endpoints("http://127.0.0.1:9", {}, std::nullopt); }

  tarn_test::TempDir home;
  tarn_test::ScopedEnv home_env{"HOME", home.path().string()};
  tarn_test::ScopedEnv xdg{"XDG_CONFIG_HOME", (home.path() / ".config").string()};
};

// Each transaction of a run is a note of its own; a swap's second call (its
// id learned once it left) updates the note it made.
TEST_F(Noting, EachTransactionOfARunIsNotedOnce) {
  const sg::RunNotes notes(noting(std::string(sg::kSignerHolder), "req").note());
  const auto before_send = notes.before_send();
  ob::SentTransaction gasless{"", "Hash1", 100, "", "", "8own", "Wallet111", 7};
  ASSERT_TRUE(before_send(gasless));
  gasless.signature = "5found";
  ASSERT_TRUE(before_send(gasless));
  ASSERT_TRUE(before_send(ob::SentTransaction{"6next", "Hash2", 101, "", ""}));
  const auto noted = notes.noted();
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_EQ(noted[0].sent, gasless);
  auto record = ob::load_notes();
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 2u);
  EXPECT_EQ((*record)[0].sent.signature, "5found");
  EXPECT_EQ((*record)[0].network, "Net1");
  EXPECT_EQ((*record)[1].sent.signature, "6next");
}

// Before a Sign: this request's own open notes, answered or not, and every
// note that holds the wallet on the Sign's network; nothing the person let
// go, nothing answered of another request, nothing of another network or
// wallet, and nothing on the durable nonce the Sign signs on.
TEST_F(Noting, ASignSettlesItsOwnNotesAndThoseThatHoldTheWalletOnItsNetwork) {
  sg::Noting mine = noting(std::string(sg::kSignerHolder), "req");
  mine.nonce_account = kNonce;
  const sg::Noting page = noting("send-page", "");
  struct Row {
    const char* name;
    sg::Noting by;
    std::function<void(ob::Note&)> change;
    bool settled_first;
  } rows[] = {
      {"its own, answered", mine, [](ob::Note& n) { n.accepted = true; }, true},
      {"its own, on its own nonce", mine, [](ob::Note& n) { n.sent.nonce_account = kNonce; }, true},
      {"a page's, not answered", page, {}, true},
      {"a page's, of an earlier version (no network)", page, [](ob::Note& n) { n.network.clear(); }, true},
      {"a page's on another nonce", page, [](ob::Note& n) { n.sent.nonce_account = kPayee; }, true},
      {"a page's on the Sign's nonce", page, [](ob::Note& n) { n.sent.nonce_account = kNonce; }, false},
      {"a page's, answered", page, [](ob::Note& n) { n.accepted = true; }, false},
      {"a page's, let go", page, [](ob::Note& n) { n.let_go = now(); }, false},
      {"its own, let go", mine, [](ob::Note& n) { n.let_go = now(); }, false},
      {"a page's on another network", noting("send-page", "", "Net2"), {}, false},
      {"another request's, answered", noting(std::string(sg::kSignerHolder), "other"),
       [](ob::Note& n) { n.accepted = true; }, false},
      {"a page's that ended", page, [](ob::Note& n) { n.end = ob::End::Expired; n.ended = now(); }, false},
      {"another wallet's", page, [](ob::Note& n) { n.wallet = "Wallet222"; }, false},
  };
  std::vector<std::string> expected;
  int n = 0;
  for (const auto& row : rows) {
    const std::string id = add(row.by, {"5sig" + std::to_string(++n), "H", 9, "", ""}, row.change);
    if (row.settled_first) expected.push_back(id);
  }
  auto earlier = sg::earlier_notes(nowhere(), mine);
  ASSERT_TRUE(earlier) << earlier.error().text();
  EXPECT_FALSE(earlier->landed);
  EXPECT_EQ(earlier->network, "Net1");
  const auto found = ids(earlier->to_settle);
  for (std::size_t i = 0, e = 0; i < std::size(rows); ++i) {
    if (!rows[i].settled_first) continue;
    EXPECT_NE(std::find(found.begin(), found.end(), expected[e++]), found.end()) << rows[i].name;
  }
  EXPECT_EQ(found.size(), expected.size());
}

// The same request whose note ended landed, told or not, is found before
// anything else, and nothing is settled or signed; one that failed or
// expired, another request's landing, another holder's landing of the same
// request text and a landing on another network are not.
TEST_F(Noting, ARequestWhoseNoteLandedFindsItTellingOrNot) {
  const sg::Noting mine = noting(std::string(sg::kSignerHolder), "req");
  const auto ended = [](ob::End end, bool told) {
    return [end, told](ob::Note& n) {
      n.end = end;
      n.ended = now();
      n.told = told;
      n.end_signature = n.sent.signature;
    };
  };
  add(mine, {"5failed", "H", 9, "", ""}, ended(ob::End::FailedOnChain, false));
  add(mine, {"5expired", "H", 9, "", ""}, ended(ob::End::Expired, false));
  add(noting(std::string(sg::kSignerHolder), "other"), {"5other", "H", 9, "", ""}, ended(ob::End::Landed, false));
  add(noting(std::string(sg::kSignerHolder), "req", "Net2"), {"5net2", "H", 9, "", ""}, ended(ob::End::Landed, false));
  // The same request text under another holder is another caller's request.
  add(noting("send-page", "req"), {"5page", "H", 9, "", ""}, ended(ob::End::Landed, false));
  add(noting(ob::agent_holder("tk_1"), "req"), {"5agent", "H", 9, "", ""}, ended(ob::End::Landed, false));
  auto before = sg::earlier_notes(nowhere(), mine);
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_FALSE(before->landed);
  EXPECT_TRUE(before->to_settle.empty());

  for (const bool told : {false, true}) {
    const std::string id = add(mine, {told ? "5told" : "5untold", "H", 9, "", ""}, ended(ob::End::Landed, told));
    add(mine, {"5open", "H", 9, "", ""});
    auto earlier = sg::earlier_notes(nowhere(), mine);
    ASSERT_TRUE(earlier) << earlier.error().text();
    ASSERT_TRUE(earlier->landed) << told;
    EXPECT_EQ(earlier->landed->id, id);
    EXPECT_TRUE(earlier->to_settle.empty());
    // Marked told once: by the sheet that shows it.
    sg::mark_shown({*earlier->landed});
    auto again = ob::find_note(id);
    ASSERT_TRUE(again && *again);
    EXPECT_TRUE((*again)->told);
    std::filesystem::remove(ob::notes_path());
  }
}

// A record that cannot be read is an error the sheet names as damaged: it
// is never read as empty.
TEST_F(Noting, ADamagedRecordIsNamedNotReadAsEmpty) {
  std::ofstream(ob::notes_path()) << "[{\"id\":";
  auto earlier = sg::earlier_notes(nowhere(), noting(std::string(sg::kSignerHolder), "req"));
  ASSERT_FALSE(earlier);
  EXPECT_TRUE(ob::is_damaged_record(earlier.error())) << earlier.error().text();
}

}  // namespace
