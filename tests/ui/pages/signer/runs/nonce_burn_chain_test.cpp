// The durable-nonce and burn runs on the local chain: what lands, what the
// nonce book remembers, and what is refused before anything is signed.
#include <gtest/gtest.h>

#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/format.hpp"
#include "core/store/paths.hpp"
#include "core/store/side.hpp"
#include "core/tx/system.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/runs/run_chain.hpp"
#include "ui/pages/signer/runs/burn.hpp"
#include "ui/pages/signer/runs/nonce.hpp"
#include "ui/pages/signer/runs/send.hpp"

namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
namespace sv = tarn_core::signer_vars;
using nlohmann::json;
using signer_test::key;
using signer_test::request_of;
using signer_test::kBudget;
using signer_test::kSystem;
using signer_test::kToken;

namespace {

// Fixture whose tests call the signer's run functions directly, with no window, and judge them by
// what the chain then holds: balances, the order of programs in a landed transaction and the count
// of sends. `burn` joins the read and sign steps of a burn, and `age_nonce` rewrites a nonce
// account so that it can be advanced. A refusal is proved by taking `sends()` beforehand and
// finding it unchanged afterwards, so a test must take that count before the first call it expects
// to fail.
class NonceBurn : public signer_test::RunChain {
 protected:
  // A burn as the sheet runs it: read from the chain and shown, then signed.
  tc::Result<std::string> burn(const sg::BurnInputs& in, const tarn_vault::ctx::Unlocked& wallet,
                               const sg::BeforeSend& note = {}) const {
    // An error from the read comes back through the same result as one from the run, so a caller
    // can't tell which step refused. On success the same `shown` goes on to `run_burn`, which
    // checks it against the chain again.
    auto shown = sg::read_burn(rpc(), in, wallet.address);
    if (!shown) return std::move(shown).error();
    return sg::run_burn(*shown, in, rpc(), wallet, request_of({}), note);
  }
  // The local chain's blockhash never moves on, and a nonce advances only
  // past its own: give the account an older one, as a nonce made earlier holds.
  std::string age_nonce(const std::string& address) const {
    auto account = rpc().get_account(address);
    EXPECT_TRUE(account && *account);
    tc::bytes::Bytes data = (*account)->data;
    const auto older = tc::keypair::Keypair::generate().pubkey();
    // In a nonce account the version and state take 4 bytes each and the authority 32, so the
    // stored blockhash is the 32 bytes from offset 40. A fresh public key serves as a random value
    // of the right length.
    std::copy(older.begin(), older.end(), data.begin() + 40);
    chain.control("setAccount", {{"address", address},
                                 {"lamports", (*account)->lamports},
                                 {"owner", kSystem},
                                 {"data", tc::codec::base64_encode(data)}});
    // Returned in base58, the form `blockhash.text()` gives, so a test can check that a later
    // advance replaced it.
    return tc::codec::base58_encode(older);
  }
};

// Splits at the first newline only: "sig\naddr" gives {"sig", "addr"}. Without a newline the
// second part is empty, and further newlines would stay in it.
std::pair<std::string, std::string> two_lines(const std::string& text) {
  const auto cut = text.find('\n');
  if (cut == std::string::npos) return {text, ""};
  return {text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace

TEST_F(NonceBurn, NonceIsCreatedRememberedAdvancedUsedWithdrawnAndClosed) {
  const auto wallet = funded_wallet(3'000'000'000);
  auto created = sg::run_nonce({sg::NonceAction::Create, {}, {}}, rpc(), wallet, request_of({}));
  ASSERT_TRUE(created) << created.error().text();
  const auto [signature, address] = two_lines(*created);
  EXPECT_TRUE(tc::format::looks_like_signature(signature)) << signature;
  // Two compute-budget instructions lead, then two System program ones: the account is created and
  // then initialized as a nonce in one transaction, so it is never left half made.
  EXPECT_EQ(programs_of(signature), (std::vector{kBudget, kBudget, kSystem, kSystem}));
  auto nonce = rpc().get_nonce(address);
  ASSERT_TRUE(nonce) << nonce.error().text();
  // State 1 is an initialized nonce account; 0 would mean that it was allocated but holds no
  // usable nonce.
  EXPECT_EQ(nonce->state, 1u);
  EXPECT_EQ(nonce->authority.text(), wallet.address);
  // The whole list is compared, so a duplicate or a leftover row would fail here as well as a
  // missing one.
  EXPECT_EQ(tc::store::load_nonces().nonces, (std::vector<tc::store::NonceRow>{{address, wallet.address, wallet.id}}));
  EXPECT_EQ(tarn_test::file_mode(tc::store::config_dir() / "nonces.json"), 0600u);

  const std::string older = age_nonce(address);
  auto advanced = sg::run_nonce({sg::NonceAction::Advance, key(address), {}}, rpc(), wallet, request_of({}));
  ASSERT_TRUE(advanced) << advanced.error().text();
  EXPECT_NE(rpc().get_nonce(address)->blockhash.text(), older);

  // A later send signs against the stored nonce and advances it first.
  const std::string held = age_nonce(address);
  const std::string dest = tc::keypair::Keypair::generate().address();
  // The nonce reaches the send only through the request's variables, not its inputs. The amount is
  // in raw units: 1,000,000 at 9 decimals is 0.001 SOL.
  auto sent = sg::run_send({std::nullopt, *tarn_core::tx::PublicKey::parse(dest), std::nullopt, 1'000'000, 9}, rpc(), wallet, request_of({{sv::kSendNonce, address}}));
  ASSERT_TRUE(sent) << sent.error().text();
  // A durable-nonce transaction must have the nonce advance as its very first instruction, so here
  // the System program comes ahead of the compute budget, unlike in the creation above.
  EXPECT_EQ(programs_of(*sent).front(), kSystem);
  EXPECT_EQ(balance(dest), 1'000'000u);
  EXPECT_NE(rpc().get_nonce(address)->blockhash.text(), held);

  // The extra lamports let a partial withdrawal leave the account above its rent minimum. `before`
  // is read after the funding, so the check below sees the withdrawal alone.
  chain.control("fund", {{"address", address}, {"lamports", balance(address) + 50'000'000}});
  const std::uint64_t before = balance(address);
  auto withdrawn = sg::run_nonce({sg::NonceAction::Withdraw, key(address), 10'000'000}, rpc(), wallet, request_of({}));
  ASSERT_TRUE(withdrawn) << withdrawn.error().text();
  // Exactly the amount asked for leaves the nonce account, because the wallet pays the fee.
  EXPECT_EQ(balance(address), before - 10'000'000);

  // "close" takes the whole balance even when an amount is given.
  const std::uint64_t wallet_before = balance(wallet.address);
  // Both balances must be read before the close, since the account is gone afterwards. Had the
  // given 10,000,000 been honoured, the account would still exist and the wallet would have gained
  // less than `last`.
  const std::uint64_t last = balance(address);
  auto closed = sg::run_nonce({sg::NonceAction::Close, key(address), 10'000'000}, rpc(), wallet, request_of({}));
  ASSERT_TRUE(closed) << closed.error().text();
  EXPECT_FALSE(exists(address));
  EXPECT_EQ(balance(wallet.address), wallet_before + last - 7'000);  // 5,000 a signature, 2,000 priority
}

TEST_F(NonceBurn, NonceRefusalsSendNothing) {
  const auto wallet = funded_wallet(1'000'000'000);
  const std::size_t before = sends();
  // Creation is left out because it makes its own account; these three act on an existing one and
  // are refused when none is given.
  for (auto action : {sg::NonceAction::Advance, sg::NonceAction::Withdraw, sg::NonceAction::Close}) {
    auto refused = sg::run_nonce({action, std::nullopt, {}}, rpc(), wallet, request_of({}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Need a nonce account");
  }
  // A creation that cannot pay its rent fails in simulation; the book stays as it was.
  const auto poor = funded_wallet(10'000);
  // 10,000 lamports would cover the 7,000 fee but not the rent of a new account, so the failure
  // comes from the rent. One comparison of `sends()` then covers this attempt and the three
  // refusals above.
  auto failed = sg::run_nonce({sg::NonceAction::Create, {}, {}}, rpc(), poor, request_of({}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(sends(), before);
  EXPECT_TRUE(tc::store::load_nonces().nonces.empty());
}

TEST_F(NonceBurn, PartialBurnKeepsTheAccountAndAFullBurnClosesItForItsRent) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 0}});
  const std::string account = chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 5}})["account"];

  // No token account is named here, so it is found from the mint and the wallet; the second burn
  // names it. With 0 decimals, raw units are whole tokens: 5 - 2 leaves 3.
  auto part = burn({key(mint["mint"]), {}, {}, 2}, wallet);
  ASSERT_TRUE(part) << part.error().text();
  EXPECT_EQ(programs_of(*part), (std::vector{kBudget, kBudget, kToken}));
  EXPECT_EQ(token_amount(account), 3u);

  const std::uint64_t rent = balance(account);
  const std::uint64_t before = balance(wallet.address);
  auto rest = burn({key(mint["mint"]), {}, key(account), 3}, wallet);
  ASSERT_TRUE(rest) << rest.error().text();
  // The second token instruction closes the account. It has to follow the burn, because a token
  // account can be closed only once its token balance is zero.
  EXPECT_EQ(programs_of(*rest), (std::vector{kBudget, kBudget, kToken, kToken}));
  EXPECT_FALSE(exists(account));
  // `rent` was read after the partial burn, which leaves the account's lamports alone. Closing
  // returns them all to the wallet, less the 7,000 fee.
  EXPECT_EQ(balance(wallet.address), before + rent - 7'000);
}

// The sheet's burn comes from the chain: token units in the mint's decimals,
// whether the account closes; a balance that moved before Sign is refused.
TEST_F(NonceBurn, TheBurnShownIsReadFromTheChainAndSignedOnlyWhileItHolds) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 6}});
  const std::string account =
      chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 5'000'000'000}})["account"];
  const sg::BurnInputs whole{key(mint["mint"]), {}, {}, 5'000'000'000};
  auto shown = sg::read_burn(rpc(), whole, wallet.address);
  ASSERT_TRUE(shown) << shown.error().text();
  // 5,000,000,000 raw units over 10^6 is 5000, and 1,500,000 below is 1.5. Only the first equals
  // the whole balance, so only the first closes the account.
  EXPECT_EQ(shown->amount.shown, "5000");
  EXPECT_EQ(shown->asset.decimals, 6);
  EXPECT_EQ(shown->account.text(), account);
  EXPECT_TRUE(shown->closes());
  auto part = sg::read_burn(rpc(), {key(mint["mint"]), {}, {}, 1'500'000}, wallet.address);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->amount.shown, "1.5");
  EXPECT_FALSE(part->closes());

  // More arrives before Sign: the whole balance shown is no longer the whole; nothing leaves.
  auto held = rpc().get_account(account);
  ASSERT_TRUE(held && *held);
  tc::bytes::Bytes data = (*held)->data;
  // A token account starts with the mint and the owner, 32 bytes each, so its amount is the
  // little-endian 64-bit number at offset 64. Adding to the low byte can't carry here.
  data[64] += 1;  // 5,000,000,001 raw units: the low byte of 5,000,000,000 is 0x00
  chain.control("setAccount", {{"address", account},
                               {"lamports", (*held)->lamports},
                               {"owner", (*held)->owner},
                               {"data", tc::codec::base64_encode(data)}});
  const std::size_t before = sends();
  // Calls `run_burn` with the earlier `shown` instead of going through the fixture's `burn`, which
  // would read the chain afresh and so never meet a stale figure.
  auto stale = sg::run_burn(*shown, whole, rpc(), wallet, request_of({}));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "The account now holds 5000.000001, not the 5000 shown. Nothing was burned.");
  EXPECT_EQ(sends(), before);
  EXPECT_EQ(token_amount(account), 5'000'000'001u);
}

TEST_F(NonceBurn, TheDefaultBurnOfOneUnitClosesAnNft) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 0}});
  const std::string account = chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 1}})["account"];
  auto amount = sg::burn_amount("");
  ASSERT_TRUE(amount);
  // The account holds a single unit, so it can be gone at the end only if the amount from
  // `burn_amount` was its whole balance.
  auto burned = burn({key(mint["mint"]), {}, {}, *amount}, wallet);
  ASSERT_TRUE(burned) << burned.error().text();
  EXPECT_FALSE(exists(account));
}

TEST_F(NonceBurn, ZeroOverBalanceAndForeignAccountsAreRefusedWithNothingSent) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 0}});
  const std::string account = chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 5}})["account"];
  const std::size_t before = sends();
  auto over = burn({key(mint["mint"]), {}, {}, 6}, wallet);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Burn amount 6 is more than the 5 this account holds. Nothing was burned.");
  const std::string stranger = tc::keypair::Keypair::generate().address();
  // The stranger's address is newly generated and has no account on the chain. Only the refusal is
  // checked, not its wording.
  auto foreign = burn({key(mint["mint"]), {}, key(stranger), 1}, wallet);
  ASSERT_FALSE(foreign);
  // Nothing of this second mint is ever minted to the wallet, which gives the zero-balance case.
  // Creating it doesn't add to `sends()`, so the count taken earlier still holds.
  const json other = chain.control("createMint", {{"decimals", 0}});
  auto none = burn({key(other["mint"]), {}, {}, 1}, wallet);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "This wallet holds 0 of that mint. Wrong CA, or you already burned it.");
  EXPECT_EQ(sends(), before);
  EXPECT_EQ(token_amount(account), 5u);
}

// An agent task's run notes each transaction before it leaves: after a lost
// answer the note is what is looked up instead of signing again.
TEST_F(NonceBurn, RunsNoteWhatTheySendAndALostCreationIsFoundWithItsAccount) {
  const auto wallet = funded_wallet(2'000'000'000);
  std::vector<tc::outbound::SentTransaction> noted;
  // Returning an empty status lets the send go ahead. `noted` is captured by reference, so it
  // gathers the notes of every run in this test that is given `note`.
  const sg::BeforeSend note = [&](const tc::outbound::SentTransaction& sent) -> tc::Status {
    noted.push_back(sent);
    return {};
  };

  // The node creates the account, and the answer never comes back.
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
  const std::size_t before = sends();
  ASSERT_FALSE(sg::run_nonce({sg::NonceAction::Create, {}, {}}, rpc(), wallet, request_of({}), note));
  // Exactly one more send shows that the run did not retry by itself after the lost answer.
  EXPECT_EQ(sends(), before + 1);
  ASSERT_EQ(noted.size(), 1u);
  // A copy, not a reference: later runs push to `noted`, which may move its elements, and
  // `lost.created` is still needed then.
  tc::outbound::SentTransaction lost = noted[0];
  EXPECT_TRUE(tc::format::looks_like_pubkey(lost.created)) << lost.created;
  // No waiting time is needed, as the node processed the transaction before dropping its reply.
  auto landing = tc::outbound::await_landing(rpc(), lost, tc::outbound::Wait{std::chrono::milliseconds(0), {}});
  ASSERT_TRUE(landing) << landing.error().text();
  EXPECT_EQ(landing->state, tc::outbound::Landing::Landed);
  auto nonce = rpc().get_nonce(lost.created);
  ASSERT_TRUE(nonce) << nonce.error().text();
  EXPECT_EQ(nonce->authority.text(), wallet.address);

  // Advancing and burning note the transaction that lands.
  age_nonce(lost.created);
  auto advanced = sg::run_nonce({sg::NonceAction::Advance, key(lost.created), {}}, rpc(), wallet, request_of({}), note);
  ASSERT_TRUE(advanced) << advanced.error().text();
  EXPECT_EQ(noted.back().signature, *advanced);
  const json mint = chain.control("createMint", {{"decimals", 0}});
  chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 5}});
  auto burned = burn({key(mint["mint"]), {}, {}, 2}, wallet, note);
  ASSERT_TRUE(burned) << burned.error().text();
  EXPECT_EQ(noted.back().signature, *burned);
  // Creation, advance and burn: one note each.
  EXPECT_EQ(noted.size(), 3u);

  // A note that cannot be kept sends nothing.
  const std::size_t kept = sends();
  // The account still holds 3 units, so burning 1 would be valid and the failing note is the only
  // reason to refuse.
  auto refused = burn({key(mint["mint"]), {}, {}, 1}, wallet,
                      [](const tc::outbound::SentTransaction&) -> tc::Status { return tc::Error::message("disk full"); });
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("disk full"), std::string::npos) << refused.error().text();
  EXPECT_EQ(sends(), kept);
}
