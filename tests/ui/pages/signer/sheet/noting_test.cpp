// What a Sign notes and what it looks for before it signs, without a chain:
// the request's fingerprint, one note per transaction of a run, and the
// notes and remembered landings a new Sign finds in the record.
#include "ui/pages/signer/sheet/noting.hpp"

#include <gtest/gtest.h>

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

const Vars kSwap{{sv::kSigner, "1"}, {sv::kSwapIn, "SOL"}, {sv::kSwapOut, "Mint111"}, {sv::kSwapAmount, "0.1"}};

// The same request launched again is known by the same fingerprint; any
// value it was read with, changed or added, makes it another request.
TEST(RequestFingerprint, IsTheRequestsValuesAndNothingElse) {
  const std::string swap = sg::request_fingerprint(request_of(kSwap));
  EXPECT_EQ(sg::request_fingerprint(request_of(kSwap)), swap);
  struct Case {
    const char* name;
    std::string variable;
    std::string value;
  } changed[] = {
      {"another amount", sv::kSwapAmount, "0.2"},
      {"another token", sv::kSwapOut, "Mint222"},
      {"an agent task", sv::kAgentTask, "tk_1"},
      {"a value moved between variables", sv::kSwapIn, "Mint111"},
  };
  for (const auto& c : changed) {
    Vars vars = kSwap;
    vars[c.variable] = c.value;
    EXPECT_NE(sg::request_fingerprint(request_of(vars)), swap) << c.name;
  }
  // Another kind with the same values.
  Vars send = kSwap;
  send[sv::kSendAmount] = "0.1";
  EXPECT_NE(sg::request_fingerprint(request_of(send)), swap);
}

class Noting : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(tarn_core::store::wallets_path().parent_path()); }
  static sg::Noting noting(const std::string& holder, const std::string& request) {
    sg::Noting n;
    n.holder = holder;
    n.request = request;
    n.node = "http://127.0.0.1:8899";
    n.wallet = "Wallet111";
    return n;
  }
  static std::string add(const sg::Noting& by, ob::SentTransaction sent, bool accepted = false) {
    ob::Note note = by.note();
    note.sent = std::move(sent);
    note.accepted = accepted;
    return *ob::add_note(note);
  }
  static std::vector<std::string> ids(const std::vector<ob::Note>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.id);
    return out;
  }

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
  const auto noters = notes.noters();
  ASSERT_EQ(noters.size(), 2u);
  EXPECT_EQ(noters[0].noted()->sent, gasless);
  auto record = ob::load_notes();
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 2u);
  EXPECT_EQ((*record)[0].sent.signature, "5found");
  EXPECT_EQ((*record)[1].sent.signature, "6next");
}

// Before a Sign: this request's own notes, answered or not, and the
// wallet's notes whose outcome is not known; not another request's
// answered one, nor another wallet's.
TEST_F(Noting, ASignLooksForItsOwnNotesAndThoseThatHoldTheWallet) {
  const sg::Noting mine = noting(std::string(sg::kSignerHolder), "req");
  const std::string own_answered = add(mine, {"5own", "H", 9, "", ""}, true);
  const std::string held = add(noting(std::string("swap-page"), ""), {"5page", "H", 9, "", ""});
  add(noting(std::string("swap-page"), ""), {"5answered", "H", 9, "", ""}, true);
  add(noting(std::string(sg::kSignerHolder), "other request"), {"5other", "H", 9, "", ""}, true);
  sg::Noting other_wallet = noting(std::string(sg::kSignerHolder), "req");
  other_wallet.wallet = "Wallet222";
  add(other_wallet, {"5theirs", "H", 9, "", ""});
  auto earlier = sg::earlier_notes(mine);
  ASSERT_TRUE(earlier) << earlier.error().text();
  EXPECT_FALSE(earlier->landed);
  EXPECT_EQ(ids(earlier->to_settle), (std::vector<std::string>{own_answered, held}));
}

// This request's transaction that ended landed is what its next Sign finds
// first, told by the one that shows it; another request's is not.
TEST_F(Noting, ALandedRequestIsFoundByItsNextSign) {
  const sg::Noting mine = noting(std::string(sg::kSignerHolder), "req");
  ob::Note note = mine.note();
  note.sent = {"", "H", 9, "", "NewAcc", "8own", "Wallet111"};
  note.id = *ob::add_note(note);
  ASSERT_TRUE(ob::end_note(note, ob::Landing{ob::Landing::Landed, {}, "5found"}));
  ob::Note other = noting(std::string(sg::kSignerHolder), "other").note();
  other.sent = {"5other", "H", 9, "", ""};
  other.id = *ob::add_note(other);
  ASSERT_TRUE(ob::end_note(other, ob::Landing{ob::Landing::Landed, {}, ""}));

  auto first = sg::earlier_notes(mine);
  ASSERT_TRUE(first && first->landed);
  EXPECT_EQ(first->landed->landing.signature, "5found");
  EXPECT_EQ(first->landed->note.sent.created, "NewAcc");
  EXPECT_TRUE(first->landed->first);  // not told yet
  ASSERT_TRUE(*ob::mark_told(first->landed->note.id));
  auto again = sg::earlier_notes(mine);
  ASSERT_TRUE(again && again->landed);
  EXPECT_FALSE(again->landed->first);
  auto theirs = sg::earlier_notes(noting(std::string(sg::kSignerHolder), "nothing yet"));
  ASSERT_TRUE(theirs);
  EXPECT_FALSE(theirs->landed);
}

}  // namespace
