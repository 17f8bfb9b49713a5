// What a Sign settles before it signs, on the local chain and without a
// window: every note that may still land and holds the wallet on the Sign's
// network is ended by the chain or left to the person before anything is
// signed; a note the Sign cannot decide is waited for a bounded number of
// looks (counted by the sleep between them, which throws past the bound
// rather than hang); two settles of one note end it once.
#include "ui/pages/signer/sheet/noting.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/keys/keypair.hpp"
#include "core/store/paths.hpp"
#include "core/store/store.hpp"
#include "tests/support/chain.hpp"
#include "tests/ui/support/home.hpp"
#include "ui/pages/signer/runs/end_books.hpp"

namespace {

namespace sg = tarn_vault::pages::signer;
namespace ob = tarn_core::outbound;
namespace tc = tarn_core;

// Well past the bounded looks of one note: a look-up still going is one
// that never ends.
constexpr std::size_t kNeverEnds = 4 * ob::kUnsettledLooks + ob::kLandingMaxFailures;

// The sleep between looks: counts them, runs a row's step at a given look,
// and throws once a look-up would go on for ever.
struct Sleeper {
  std::size_t slept = 0;
  std::map<std::size_t, std::function<void()>> at;
  ob::Wait wait() {
    return ob::Wait{std::chrono::milliseconds(1), [this](std::chrono::milliseconds) {
                      ++slept;
                      if (auto it = at.find(slept); it != at.end()) it->second();
                      if (slept > kNeverEnds) throw std::runtime_error("the look-up did not end");
                    }};
  }
};

// What one Sign decides before it signs.
struct Decision {
  std::optional<ob::Note> landed;  // its own, landed: nothing is signed
  std::vector<std::pair<ob::Note, std::string>> unknown;
  bool go() const { return !landed && unknown.empty(); }
};

class BeforeSigning : public ::testing::Test {
 protected:
  void SetUp() override {
    chain.control("reset");
    ASSERT_TRUE(tc::store::create_private_dirs(tc::store::config_dir()));
  }
  void TearDown() override { ob::set_end_hook({}); }

  tc::rpc::Rpc node(const std::string& url) const { return tc::rpc::Rpc::with_endpoints(url, {}, std::nullopt); }
  std::string genesis() const { return chain.control("info")["genesis"]; }

  // A transfer from a key the chain holds, signed and not sent; the note a
  // holder made of it before it left.
  struct Signed {
    std::string transaction;
    ob::Note note;
  };
  Signed transfer(const std::string& holder, const std::string& wallet, const std::string& request = {}) const {
    auto latest = node(chain.url()).get_latest_blockhash_and_height();
    EXPECT_TRUE(latest);
    const std::string from = chain.keypair();
    chain.control("fund", {{"address", from}, {"lamports", 1'000'000'000}});
    const auto made = chain.control("signedTransfer", {{"from", from},
                                                       {"to", tc::keypair::Keypair::generate().address()},
                                                       {"lamports", 1'000'000 + ++transfers},
                                                       {"blockhash", latest->first}});
    ob::Note note;
    note.holder = holder;
    note.request = request;
    note.node = chain.url();
    note.network = genesis();
    note.cluster = tc::cluster::Cluster::custom(chain.url());
    note.wallet = wallet;
    note.sent = ob::SentTransaction{made["signature"], latest->first, latest->second, "", ""};
    return {made["transaction"], note};
  }
  std::string add(const ob::Note& note) const {
    auto id = ob::add_note(note);
    EXPECT_TRUE(id) << id.error().text();
    return id ? *id : std::string();
  }
  void submit(const std::string& transaction) const { chain.control("submit", {{"transaction", transaction}}); }
  static ob::Note now(const std::string& id) {
    auto found = ob::find_note(id);
    EXPECT_TRUE(found && *found) << id;
    return found && *found ? **found : ob::Note{};
  }

  // What a Sign of `noting` through `url` decides, as the sheet's workers run it.
  Decision decide(sg::Noting noting, const std::string& url, Sleeper& sleeper) const {
    Decision out;
    auto earlier = sg::earlier_notes(node(url), noting);
    EXPECT_TRUE(earlier) << earlier.error().text();
    if (!earlier) return out;
    if (earlier->landed) {
      out.landed = earlier->landed;
      return out;
    }
    noting.network = earlier->network;
    try {
      auto settled = sg::settle_earlier(node(url), noting, earlier->to_settle, sleeper.wait());
      out.landed = settled.own_landed;
      out.unknown = settled.unknown;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << " after " << sleeper.slept << " looks";
    }
    return out;
  }
  // Nothing that may still land keeps the wallet on the network once the Sign goes on.
  static bool nothing_holds(const std::string& network, const std::string& wallet, const std::string& nonce = {}) {
    auto notes = ob::load_notes();
    return notes && ob::holding(*notes, network, wallet, nonce).empty();
  }
  static sg::Noting signing(const std::string& wallet, const std::string& request = "req") {
    sg::Noting n;
    n.holder = std::string(sg::kSignerHolder);
    n.request = request;
    n.wallet = wallet;
    return n;
  }
  // The lines the activity log holds for a signature.
  static std::size_t lines_for(const std::string& signature) {
    std::ifstream in(tc::store::config_dir() / "swap-events.jsonl");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += nlohmann::json::parse(line).value("signature", "") == signature;
    return n;
  }

  tarn_test::ui::TestHome home;
  tarn_test::LocalChain& chain = tarn_test::shared_chain();
  mutable int transfers = 0;
};

// Another holder's transaction that may land keeps the Sign from signing
// until the chain ends it (landed through any endpoint of the network, or
// expired), or, when the chain cannot tell, until the person decides: the
// Sign never goes on while a note that holds the wallet is open. A note of
// another network, one on the Sign's own durable nonce and one the person
// let go are not waited for.
TEST_F(BeforeSigning, TheSignWaitsForEveryNoteThatHoldsTheWalletOnItsNetwork) {
  const std::string elsewhere = "AnotherNetwork1111111111111111111111111111";
  struct Row {
    const char* name;
    // Sets the chain and the note up; its look steps go in the sleeper.
    std::function<void(Signed&, Sleeper&, sg::Noting&, std::string& sign_url)> set;
    enum { Ended, Unknown, NotWaitedFor } expect;
    ob::End end = ob::End::Open;
  } rows[] = {
      {"a page's transfer that lands while it is looked up",
       [&](Signed& s, Sleeper& sleeper, sg::Noting&, std::string&) { sleeper.at[1] = [&, tx = s.transaction] { submit(tx); }; },
       Row::Ended, ob::End::Landed},
      {"a page's transfer that never leaves",
       [&](Signed&, Sleeper& sleeper, sg::Noting&, std::string&) {
         sleeper.at[1] = [&] { chain.control("warp", {{"slots", 300}}); };
       },
       Row::Ended, ob::End::Expired},
      {"a page's transfer sent through another endpoint, signed through the node with a trailing slash",
       [&](Signed& s, Sleeper&, sg::Noting&, std::string& url) {
         s.note.node = chain.node_url("other");
         submit(s.transaction);
         url = chain.url() + "/";
       },
       Row::Ended, ob::End::Landed},
      {"a page's transfer the node shows only processed for ever",
       [&](Signed& s, Sleeper&, sg::Noting&, std::string&) {
         chain.control("setStatus", {{"all", true}, {"status", "processed"}, {"forever", true}});
         submit(s.transaction);
         chain.control("warp", {{"slots", 300}});
       },
       Row::Unknown},
      {"a dropped transaction on a durable nonce that still holds its value, and a Sign without it",
       [&](Signed& s, Sleeper&, sg::Noting&, std::string&) {
         const auto nonce = chain.control("createNonce", {{"authority", chain.keypair()}});
         s.note.sent.nonce_account = nonce["address"];
         s.note.sent.blockhash = nonce["blockhash"];
         s.note.sent.last_valid_height = 0;
       },
       Row::Unknown},
      {"a dropped transaction on the durable nonce the Sign signs on",
       [&](Signed& s, Sleeper&, sg::Noting& n, std::string&) {
         const auto nonce = chain.control("createNonce", {{"authority", chain.keypair()}});
         s.note.sent.nonce_account = nonce["address"];
         s.note.sent.blockhash = nonce["blockhash"];
         s.note.sent.last_valid_height = 0;
         n.nonce_account = nonce["address"];
       },
       Row::NotWaitedFor},
      {"a page's transfer on another network",
       [&](Signed& s, Sleeper&, sg::Noting&, std::string&) { s.note.network = elsewhere; },
       Row::NotWaitedFor},
      {"a page's transfer the person let go", [&](Signed& s, Sleeper&, sg::Noting&, std::string&) {
         s.note.let_go = static_cast<std::uint64_t>(std::time(nullptr));
       },
       Row::NotWaitedFor},
  };
  int n = 0;
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    chain.control("reset");
    chain.control("setExpiry", {{"on", true}});
    const std::string wallet = "Wallet" + std::to_string(++n);
    Signed page = transfer("send-page", wallet);
    Sleeper sleeper;
    sg::Noting noting = signing(wallet);
    std::string url = chain.url();
    row.set(page, sleeper, noting, url);
    const std::string id = add(page.note);
    const Decision decision = decide(noting, url, sleeper);
    EXPECT_FALSE(decision.landed);
    switch (row.expect) {
      case Row::Ended:
        EXPECT_TRUE(decision.go()) << (decision.unknown.empty() ? "" : decision.unknown.front().second);
        EXPECT_EQ(now(id).end, row.end);
        break;
      case Row::Unknown:
        ASSERT_EQ(decision.unknown.size(), 1u);
        EXPECT_EQ(decision.unknown.front().first.id, id);
        EXPECT_EQ(now(id).end, ob::End::Open);
        // A bounded wait: the looks after the lifetime, not for ever.
        EXPECT_LE(sleeper.slept, ob::kUnsettledLooks + 2);
        break;
      case Row::NotWaitedFor:
        EXPECT_TRUE(decision.go());
        EXPECT_EQ(sleeper.slept, 0u);
        EXPECT_EQ(now(id).end, ob::End::Open);
        break;
    }
    if (decision.go()) {
      EXPECT_TRUE(nothing_holds(genesis(), wallet, noting.nonce_account));
    }
  }
}

// The same request launched again, spelled another way or through another
// endpoint: its own transaction landed, and the Sign finds it whether the
// record ended it before (told or not) or its look-up ends it now.
TEST_F(BeforeSigning, TheSameRequestFindsItsOwnLanding) {
  for (const bool ended_before : {true, false}) {
    SCOPED_TRACE(ended_before ? "ended before" : "ended by this look");
    const std::string wallet = ended_before ? "WalletA" : "WalletB";
    Signed own = transfer(std::string(sg::kSignerHolder), wallet, "req");
    submit(own.transaction);
    const std::string id = add(own.note);
    Sleeper sleeper;
    if (ended_before) {
      ASSERT_TRUE(ob::settle_one(node(chain.url()), now(id), sleeper.wait()));
    }
    const Decision decision = decide(signing(wallet), chain.node_url("other") + "/", sleeper);
    ASSERT_TRUE(decision.landed);
    EXPECT_EQ(decision.landed->id, id);
    EXPECT_EQ(decision.landed->end, ob::End::Landed);
    EXPECT_EQ(decision.landed->end_signature, own.note.sent.signature);
  }
}

// Two settles of one note, the sheet's and a page's that read the note
// before the first ended it, in each order: the first ends it, writes its
// one line and runs the end hook; the second finds it ended.
TEST_F(BeforeSigning, TwoSettlesOfOneNoteEndItOnce) {
  int hooked = 0;
  ob::set_end_hook([&](const ob::Note&) { ++hooked; });
  for (const bool sheet_first : {true, false}) {
    SCOPED_TRACE(sheet_first ? "the sheet first" : "the page first");
    hooked = 0;
    sg::Noting noting = signing(sheet_first ? "WalletC" : "WalletD");
    noting.node = chain.url();
    noting.network = genesis();
    noting.activity = ob::Activity{"swap", "0.1 SOL", "~ 200 TOK", "So11111111111111111111111111111111111111112", ""};
    Signed own = transfer(noting.holder, noting.wallet, noting.request);
    const sg::RunNotes notes(noting.note());
    ASSERT_TRUE(notes.before_send()(own.note.sent));
    const ob::Note read_by_page = notes.noted().front();
    submit(own.transaction);

    std::vector<bool> first;
    const auto sheet = [&] {
      const sg::RunSettled settled = sg::settle_run(node(chain.url()), notes);
      ASSERT_TRUE(settled.last);
      EXPECT_EQ(settled.last->landing.state, ob::Landing::Landed);
      first.push_back(settled.last->first);
    };
    const auto page = [&] {
      auto settled = ob::settle_one(node(chain.node_url("other")), read_by_page);
      ASSERT_TRUE(settled) << settled.error().text();
      EXPECT_EQ(settled->landing.state, ob::Landing::Landed);
      first.push_back(settled->first);
    };
    if (sheet_first) {
      sheet();
      page();
    } else {
      page();
      sheet();
    }
    EXPECT_EQ(first, (std::vector<bool>{true, false}));
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(lines_for(own.note.sent.signature), 1u);
  }
}

// The person let a note go that the chain could not tell: the next Sign
// signs; the note is still looked up, and recorded when it lands.
TEST_F(BeforeSigning, ALetGoNoteIsStillRecordedWhenItLands) {
  const std::string wallet = "WalletE";
  Signed page = transfer("swap-page", wallet);
  page.note.activity = ob::Activity{"swap", "0.2 SOL", "~ 400 TOK", "", ""};
  chain.control("setStatus", {{"all", true}, {"status", "processed"}, {"forever", true}});
  submit(page.transaction);
  chain.control("warp", {{"slots", 300}});
  const std::string id = add(page.note);
  Sleeper sleeper;
  Decision decision = decide(signing(wallet), chain.url(), sleeper);
  ASSERT_EQ(decision.unknown.size(), 1u);
  ASSERT_TRUE(sg::let_go(decision.unknown));
  Sleeper again;
  EXPECT_TRUE(decide(signing(wallet), chain.url(), again).go());
  EXPECT_EQ(again.slept, 0u);

  chain.control("setStatus", {{"all", true}, {"status", "finalized"}});
  auto settled = ob::settle_one(node(chain.url()), now(id));
  ASSERT_TRUE(settled) << settled.error().text();
  EXPECT_EQ(now(id).end, ob::End::Landed);
  EXPECT_NE(now(id).let_go, 0u);
  EXPECT_EQ(lines_for(page.note.sent.signature), 1u);
}

}  // namespace
