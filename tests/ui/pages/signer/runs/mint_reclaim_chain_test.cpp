// The token mint studio and the token-account reclaim on the local chain:
// Token-2022 mints read back with spl-token's own readers, the classic
// metadata instructions against the Token Metadata program's own builders
// (that program is not on this chain), and reclaims that close, skip and
// report what they could not close.
#include <tuple>

#include <gtest/gtest.h>

#include "core/model/codec.hpp"
#include "core/model/signer_vars.hpp"
#include "core/model/format.hpp"
#include "core/store/paths.hpp"
#include "core/tx/metadata.hpp"
#include "core/tx/token.hpp"
#include "tests/support/support.hpp"
#include "tests/ui/pages/signer/runs/run_chain.hpp"
#include "ui/pages/signer/runs/mint.hpp"
#include "ui/pages/signer/runs/reclaim.hpp"

namespace sg = tarn_vault::pages::signer;
namespace tc = tarn_core;
namespace sv = tarn_core::signer_vars;
using nlohmann::json;
using signer_test::request_of;
using signer_test::kAta;
using signer_test::kBudget;
using signer_test::kSystem;
using signer_test::kToken;
using signer_test::kToken22;

namespace {

// Runs the node script with the job as its one JSON argument and parses what it prints. A failed
// run is reported with its stderr and gives a null value, so the caller's comparison fails too and
// nothing tries to parse empty output.
json oracle(const json& job) {
  auto r = tarn_test::run_process(
      {"node", (tarn_test::source_dir() / "tests/ui/pages/signer/runs/mint_oracle.mjs").string(), job.dump()});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.status == 0 ? json::parse(r.out) : json();
}

// Puts an instruction in the form the oracle prints, so the two can be compared whole. Accounts
// stay an array in their own order, because a program finds its accounts by position; a swapped
// pair or a changed signer or writable flag shows up as a difference.
json ix_json(const tc::tx::Instruction& ix) {
  json accounts = json::array();
  for (const auto& a : ix.accounts) {
    accounts.push_back({{"pubkey", a.pubkey.text()}, {"is_signer", a.is_signer}, {"is_writable", a.is_writable}});
  }
  return {{"program_id", ix.program_id.text()}, {"accounts", accounts}, {"data", tc::codec::base64_encode(ix.data)}};
}

// The fixture adds helpers to the local chain: some read state back or alter it behind the
// wallet's back, and run() drives the studio. They are const because what they change lives on the
// chain, not in the fixture.
class MintReclaim : public signer_test::RunChain {
 protected:
  // The mint as spl-token reads it.
  json read_mint(const std::string& mint) const {
    // Two things can go wrong and both are caught here: the call itself may fail, or it may
    // succeed and find no account. Either one records a failure and returns null.
    auto account = rpc().get_account(mint);
    if (!account || !*account) {
      ADD_FAILURE() << "no mint " << mint;
      return json();
    }
    return oracle({{"op", "mint_2022"}, {"address", mint}, {"data", tc::codec::base64_encode((*account)->data)}});
  }
  // The token program is part of the address derivation, so the same owner and mint give one
  // account under the classic program and another under Token-2022. Callers must pass the program
  // that owns the mint.
  std::string ata(const std::string& owner, const std::string& mint, const std::string& program) const {
    return *tc::tx::associated_token_address(owner, mint, program);
  }
  // Rewrites bytes of an account's data in place.
  void patch(const std::string& address, std::size_t at, const tc::bytes::Bytes& bytes) const {
    // Reads the account, overlays the bytes and writes it all back with the same lamports and
    // owner, so nothing but the chosen bytes changes. The data is not resized: at plus the length
    // of bytes must stay within what the account already holds.
    auto account = rpc().get_account(address);
    ASSERT_TRUE(account && *account);
    tc::bytes::Bytes data = (*account)->data;
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    chain.control("setAccount", {{"address", address},
                                 {"lamports", (*account)->lamports},
                                 {"owner", (*account)->owner},
                                 {"data", tc::codec::base64_encode(data)}});
  }
  // `n` empty token accounts of `owner`, each of a new mint: the reclaim's
  // list of them, and their addresses in that order.
  std::pair<json, std::vector<std::string>> empty_accounts(const std::string& owner, int n) const {
    json listed = json::array();
    std::vector<std::string> accounts;
    for (int i = 0; i < n; ++i) {
      const json mint = chain.control("createMint", {{"decimals", 0}});
      accounts.push_back(chain.control("createTokenAccount", {{"mint", mint["mint"]}, {"owner", owner}})["account"]);
      // No amount or program is listed, so reclaim_rows falls back to an amount of 0 and the
      // classic token program, which is right for these accounts.
      listed.push_back({{"account", accounts.back()}, {"mint", mint["mint"]}});
    }
    return {listed, accounts};
  }
  // Returns the text of a successful run, which for a create is the signature, a newline and the
  // mint address. A failure is recorded under the action's word and gives an empty string, so the
  // checks that follow still run.
  std::string run(const sg::MintPlan& plan, const tarn_vault::ctx::Unlocked& wallet) const {
    auto done = sg::run_mint(plan, rpc(), wallet, request_of({}));
    EXPECT_TRUE(done) << sg::mint_action_word(plan.action) << ": " << (done ? "" : done.error().text());
    return done ? *done : "";
  }
};

// The studio's plan of these request variables, as the sheet reads them.
sg::MintPlan plan_of(const signer_test::Vars& vars) {
  // The error text is only evaluated when the expectation fails, so a good plan is never asked for
  // its error. After a failure an empty plan goes back and the test carries on.
  auto plan = sg::mint_plan(request_of(vars));
  EXPECT_TRUE(plan) << plan.error().text();
  return plan ? *plan : sg::MintPlan{};
}

// The supply variable carries the amount for mintmore and burn as well; actions that need no
// amount leave it at "0".
sg::MintPlan on_mint(const char* action, const std::string& mint, const std::string& supply = "0") {
  return plan_of({{sv::kMintAction, action}, {sv::kMintMint, mint}, {sv::kMintSupply, supply}});
}

}  // namespace

// The empty string means create, and every other word must match letter for letter: "Create" and
// "mint_more" are refused rather than guessed at, since the action decides what gets signed.
TEST_F(MintReclaim, ActionWordsAreExact) {
  const struct {
    const char* text;
    std::optional<sg::MintAction> action;
  } cases[] = {{"", sg::MintAction::Create},          {"create", sg::MintAction::Create},
               {"update", sg::MintAction::Update},    {"mintmore", sg::MintAction::MintMore},
               {"burn", sg::MintAction::Burn},        {"close", sg::MintAction::Close},
               {"revoke_mint", sg::MintAction::RevokeMint}, {"revoke_freeze", sg::MintAction::RevokeFreeze},
               {"revoke_update", sg::MintAction::RevokeUpdate}, {"Create", std::nullopt},
               {"mint_more", std::nullopt},           {"delete", std::nullopt}};
  for (const auto& c : cases) {
    auto action = sg::mint_action(c.text);
    // The result is turned into an optional so that accepted and refused words are compared the
    // same way, with nullopt standing for a refusal.
    EXPECT_EQ(action ? std::optional(*action) : std::nullopt, c.action) << c.text;
  }
  EXPECT_EQ(sg::mint_action("Create").error().text(), "Unknown token action \"Create\": nothing was signed");
}

TEST_F(MintReclaim, Token2022CreateWithEveryExtensionThenEachLaterAction) {
  const auto wallet = funded_wallet(5'000'000'000);
  // The two fee authorities are fresh keys, different from the wallet and from each other. Had
  // they all been the wallet, swapped fields would go unnoticed when the mint is read back.
  const std::string fee_config = tc::keypair::Keypair::generate().address();
  const std::string fee_withdraw = tc::keypair::Keypair::generate().address();
  const sg::MintPlan in = plan_of({{sv::kMintName, "Tarn Test"},
                                   {sv::kMintSymbol, "TTT"},
                                   {sv::kMintUri, "https://example.invalid/ttt.json"},
                                   {sv::kMintDesc, "a test token"},
                                   {sv::kMintWebsite, "https://example.invalid"},
                                   {sv::kMintTags, "test"},
                                   {sv::kMintSupply, "1000"},
                                   {sv::kMintDecimals, "6"},
                                   {sv::kMintFeeBps, "150"},
                                   {sv::kMintFeeMax, "5"},
                                   {sv::kMintFeeAuth, fee_config},
                                   {sv::kMintFeeWithdraw, fee_withdraw},
                                   {sv::kMintInterest, "250"},
                                   {sv::kMintClose, "1"},
                                   {sv::kMintDelegate, "1"},
                                   // the wallet's own account is thawed before the supply arrives
                                   {sv::kMintFrozen, "1"}});
  const std::string created = run(in, wallet);
  // The first line of the result is the signature and the second the new mint. The mint is checked
  // for an address shape before later steps use it, so a failed create stops the test here.
  const std::string signature = created.substr(0, created.find('\n'));
  const std::string mint = created.substr(created.find('\n') + 1);
  ASSERT_TRUE(tc::format::looks_like_pubkey(mint)) << created;

  json read = read_mint(mint);
  EXPECT_EQ(read["decimals"], 6);
  // 1,000 tokens at 6 decimals are 1,000,000,000 raw units. The oracle gives 64-bit amounts as
  // strings, and this compares them as such.
  EXPECT_EQ(read["supply"], "1000000000");
  EXPECT_EQ(read["mint_authority"], wallet.address);
  EXPECT_EQ(read["freeze_authority"], wallet.address);
  // JSON arrays compare in order, so this pins the sequence of the extensions as well as which
  // ones are there.
  EXPECT_EQ(read["extensions"], json({"MetadataPointer", "TransferFeeConfig", "MintCloseAuthority",
                                      "PermanentDelegate", "DefaultAccountState", "InterestBearingConfig",
                                      "TokenMetadata"}));
  // 150 basis points are 1.5 percent. The cap of 5 was given in tokens and is stored raw, as
  // 5,000,000 at 6 decimals.
  EXPECT_EQ(read["transfer_fee"], json({{"bps", 150}, {"max", "5000000"}, {"config_authority", fee_config},
                                        {"withdraw_authority", fee_withdraw}}));
  EXPECT_EQ(read["close_authority"], wallet.address);
  EXPECT_EQ(read["permanent_delegate"], wallet.address);
  // State 2 is "frozen" in the token program: each new account of this mint starts out frozen.
  EXPECT_EQ(read["default_state"], 2);
  EXPECT_EQ(read["interest"], json({{"rate", 250}, {"authority", wallet.address}}));
  // The pointer names the mint itself, because the metadata is kept in the mint account and not in
  // a separate one.
  EXPECT_EQ(read["metadata_pointer"], json({{"authority", wallet.address}, {"address", mint}}));
  EXPECT_EQ(read["metadata"], json({{"update_authority", wallet.address},
                                    {"name", "Tarn Test"},
                                    {"symbol", "TTT"},
                                    {"uri", "https://example.invalid/ttt.json"},
                                    {"additional", json::array({json::array({"description", "a test token"}),
                                                                json::array({"website", "https://example.invalid"}),
                                                                json::array({"tags", "test"})})}}));
  const std::string account = ata(wallet.address, mint, kToken22);
  // The full supply arrived in an account that starts out frozen. The token program mints nothing
  // into a frozen account, so this also proves that the thaw came first.
  EXPECT_EQ(token_amount(account), 1'000'000'000u);
  const auto programs = programs_of(signature);
  // The first two instructions set the compute budget, so index 2 is the first one of the create
  // proper: the system program making the mint account.
  EXPECT_EQ(programs[2], kSystem);

  // A URI alone changes the URI alone.
  run(plan_of({{sv::kMintAction, "update"}, {sv::kMintMint, mint}, {sv::kMintUri, "https://example.invalid/v2.json"}}),
      wallet);
  read = read_mint(mint);
  EXPECT_EQ(read["metadata"]["name"], "Tarn Test");
  EXPECT_EQ(read["metadata"]["symbol"], "TTT");
  EXPECT_EQ(read["metadata"]["uri"], "https://example.invalid/v2.json");

  // The review says each amount in the mint's own units and symbol, as the run then signs it.
  const auto review = [&](const sg::MintPlan& plan) {
    // A refusal is folded into a one-line list, so accepted reviews and refused ones can be
    // checked by the same kind of comparison below.
    auto lines = sg::mint_review_lines(plan, rpc(), wallet.address);
    return lines ? *lines : std::vector<std::string>{lines.error().text()};
  };
  EXPECT_EQ(review(on_mint("mintmore", mint, "500")),
            std::vector<std::string>{"Mints 500 TTT into this wallet's own token account."});
  run(on_mint("mintmore", mint, "500"), wallet);
  // 1,000 plus 500 tokens at 6 decimals are 1,500,000,000 raw units.
  EXPECT_EQ(token_amount(account), 1'500'000'000u);
  EXPECT_EQ(review(on_mint("burn", mint, "200.5")),
            std::vector<std::string>{"Burns 200.5 TTT of the 1500 this wallet holds."});
  // One raw unit too many: 1500.000001 is 1,500,000,001 raw against 1,500,000,000 held. The
  // comparison has to be made on whole raw units for so small a difference to count.
  EXPECT_EQ(review(on_mint("burn", mint, "1500.000001")),
            std::vector<std::string>{"Burn amount 1500.000001 is more than this wallet holds (1500). Nothing was burned."});
  run(on_mint("burn", mint, "200.5"), wallet);
  // 1,500,000,000 less 200,500,000 leaves 1,299,500,000. The account is not empty, so it stays
  // open.
  EXPECT_EQ(token_amount(account), 1'299'500'000u);
  // Burning exactly what is held changes the review, since that run also closes the account. This
  // only shows the review; the burn itself comes after the authorities are gone.
  EXPECT_EQ(review(on_mint("burn", mint, "1299.5")),
            std::vector<std::string>{"Burns 1299.5 TTT of the 1299.5 this wallet holds; the emptied account is "
                                     "closed and its rent comes back."});

  // The three authorities go only after the update and the extra mint, which need them. Burning
  // and closing still work afterwards: a burn needs the account's owner, and the mint's close
  // authority is a separate one that stays with the wallet.
  run(on_mint("revoke_mint", mint), wallet);
  run(on_mint("revoke_freeze", mint), wallet);
  run(on_mint("revoke_update", mint), wallet);
  read = read_mint(mint);
  EXPECT_TRUE(read["mint_authority"].is_null());
  EXPECT_TRUE(read["freeze_authority"].is_null());
  EXPECT_TRUE(read["metadata"]["update_authority"].is_null());

  // Burning the rest empties and closes the account; then the mint itself closes.
  run(on_mint("burn", mint, "1299.5"), wallet);
  EXPECT_FALSE(exists(account));
  // Token-2022 closes a mint only once its supply is zero, so the burn of the last 1,299.5 tokens
  // has to come first.
  run(on_mint("close", mint), wallet);
  EXPECT_FALSE(exists(mint));
}

TEST_F(MintReclaim, Token2022CreateThatGivesUpItsAuthoritiesAtOnce) {
  const auto wallet = funded_wallet(5'000'000'000);
  // No name or symbol is given, so the metadata read back below shows the defaults "Token" and
  // "TOKEN".
  const std::string created = run(plan_of({{sv::kMintSoulbound, "1"},
                                           {sv::kMintSupply, "7"},
                                           {sv::kMintDecimals, "0"},
                                           {sv::kMintRevokeMint, "1"},
                                           {sv::kMintRevokeFreeze, "1"},
                                           {sv::kMintRevokeUpdate, "1"}}),
                                  wallet);
  const std::string mint = created.substr(created.find('\n') + 1);
  json read = read_mint(mint);
  // The supply is 7 although nobody can mint any more: within the create the tokens have to be
  // minted before the mint authority is given up. With the steps the other way round the mint
  // would be refused.
  EXPECT_EQ(read["supply"], "7");
  EXPECT_TRUE(read["mint_authority"].is_null());
  EXPECT_TRUE(read["freeze_authority"].is_null());
  EXPECT_TRUE(read["non_transferable"].get<bool>());
  EXPECT_EQ(read["metadata"]["name"], "Token");
  EXPECT_EQ(read["metadata"]["symbol"], "TOKEN");
  EXPECT_TRUE(read["metadata"]["update_authority"].is_null());

  // Takes the create's whole result text, signature line included, and the mint must be found in
  // the stored file. Mode 0600 keeps that file readable and writable by its owner alone.
  ASSERT_TRUE(sg::record_last_mint(created, "Token", "TOKEN"));
  EXPECT_EQ(tarn_test::file_mode(tc::store::last_mint_path()), 0600u);
  EXPECT_NE(tarn_test::read_text(tc::store::last_mint_path()).find(mint), std::string::npos);
}

TEST_F(MintReclaim, StudioRefusalsSendNothing) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json mint = chain.control("createMint", {{"decimals", 0}});
  // The wallet holds 5 of a classic mint with no decimals, so the amounts in the cases are raw
  // units as well.
  chain.control("mintTo", {{"mint", mint["mint"]}, {"owner", wallet.address}, {"amount", 5}});
  // The send counter is taken once here and compared once at the end, so it covers all the
  // refusals, the moved balance included.
  const std::size_t before = sends();
  const struct {
    const char* name;
    sg::MintPlan in;
    std::string error;
  } cases[] = {
      {"burn nothing", on_mint("burn", mint["mint"], "0"), "Burn amount is 0: nothing to burn"},
      {"burn over", on_mint("burn", mint["mint"], "6"),
       "Burn amount 6 is more than this wallet holds (5). Nothing was burned."},
      {"mint nothing", on_mint("mintmore", mint["mint"], "0"), "Enter an amount to mint"},
      {"update a classic mint as Token-2022", on_mint("update", mint["mint"]),
       "This mint has no Token-2022 on-chain metadata. Update only works for tokens minted in this studio."},
  };
  for (const auto& c : cases) {
    auto done = sg::run_mint(c.in, rpc(), wallet, request_of({}));
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().text(), c.error) << c.name;
  }
  // The sheet showed 4 held: burning 4 would have closed the account; it now holds 5.
  auto moved = sg::run_mint(on_mint("burn", mint["mint"], "4"), rpc(), wallet, request_of({}), {}, 4);
  // The last argument is the balance the sheet showed. Burning 4 of 5 would be possible, but the
  // user agreed to emptying the account; with 5 held the run would do something else, so any
  // difference from the shown balance stops it.
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), "The account now holds 5, not the 4 shown. Nothing was burned.");
  EXPECT_EQ(sends(), before);
}

TEST_F(MintReclaim, ClassicCreateMatchesTheMetadataProgramAndItsMintSideLands) {
  const auto wallet = funded_wallet(2'000'000'000);
  const sg::MintPlan in = plan_of({{sv::kMintProgram, "spl"},
                                   {sv::kMintName, "Classic"},
                                   {sv::kMintSymbol, "CLS"},
                                   {sv::kMintUri, "https://example.invalid/c.json"},
                                   {sv::kMintSupply, "42"},
                                   {sv::kMintDecimals, "2"},
                                   {sv::kMintRevokeFreeze, "1"}});
  // The mint's key is made up front because its address goes into the instructions and the key
  // itself must sign the transaction that creates the account.
  const auto key = tc::keypair::Keypair::generate();
  const std::string mint = key.address();
  auto ixs = sg::mint_instructions(in, rpc(), wallet.address, mint);
  ASSERT_TRUE(ixs) << ixs.error().text();
  // The five are: create the account, initialize the mint, write the metadata, create the wallet's
  // token account, mint the supply. Revoking freeze takes no instruction of its own, as the mint
  // is initialized without that authority.
  ASSERT_EQ(ixs->size(), 5u);
  // Index 2 is the metadata instruction, which cannot run on this chain, so it is compared with
  // the oracle's bytes and accounts instead.
  EXPECT_EQ(ix_json((*ixs)[2]), oracle({{"op", "metaplex_create"}, {"mint", mint}, {"mint_authority", wallet.address},
                                       {"payer", wallet.address}, {"update_authority", wallet.address},
                                       {"name", "Classic"}, {"symbol", "CLS"},
                                       {"uri", "https://example.invalid/c.json"}, {"is_mutable", true}}));
  std::vector<tc::tx::Instruction> mint_side = *ixs;
  // With the metadata instruction taken out, the other four can be sent and really land. None of
  // them depends on it, so their order is kept as it was.
  mint_side.erase(mint_side.begin() + 2);
  auto sig = sg::send_signed_extra(rpc(), wallet, mint_side, key, request_of({}));
  ASSERT_TRUE(sig) << sig.error().text();
  EXPECT_EQ(programs_of(*sig), (std::vector{kBudget, kBudget, kSystem, kToken, kAta, kToken}));
  auto account = rpc().get_account(mint);
  ASSERT_TRUE(account && *account);
  // A classic mint's data starts with 4 bytes of option tag, the 32-byte mint authority and the
  // 8-byte supply, which puts the decimals at 44. Byte 45 marks the mint as initialized, and 46
  // starts the freeze authority's tag, where 0 means none.
  EXPECT_EQ((*account)->data.at(44), 2u);  // decimals
  EXPECT_EQ((*account)->data.at(46), 0u);  // no freeze authority
  // 42 tokens at 2 decimals are 4,200 raw units.
  EXPECT_EQ(token_amount(ata(wallet.address, mint, kToken)), 4200u);
}

TEST_F(MintReclaim, ClassicUpdateKeepsTheNameAndSymbolItIsNotGiven) {
  const std::string owner = tc::keypair::Keypair::generate().address();
  const std::string mint = tc::keypair::Keypair::generate().address();
  // The oracle builds the record and its derived address. It is placed on the chain as an account
  // owned by the metadata program, so the code under test can read it although that program cannot
  // run here.
  const json record = oracle({{"op", "metaplex_account"}, {"mint", mint}, {"update_authority", owner},
                              {"name", "Old Name"}, {"symbol", "OLD"}, {"uri", "https://example.invalid/old"}});
  chain.control("setAccount", {{"address", record["address"]}, {"lamports", 10'000'000},
                               {"owner", std::string(tc::tx::kTokenMetadataProgram)}, {"data", record["data"]}});
  // Only the URI is given; the name and symbol have to come from the record on the chain.
  sg::MintPlan in = plan_of({{sv::kMintAction, "update"},
                             {sv::kMintProgram, "spl"},
                             {sv::kMintMint, mint},
                             {sv::kMintUri, "https://example.invalid/new"}});
  auto ixs = sg::mint_instructions(in, rpc(), owner, "");
  ASSERT_TRUE(ixs) << ixs.error().text();
  ASSERT_EQ(ixs->size(), 1u);
  // The update instruction writes name, symbol and URI together. Leaving two of them blank would
  // erase them, which is why the old name and symbol are expected next to the new URI.
  EXPECT_EQ(ix_json((*ixs)[0]), oracle({{"op", "metaplex_update"}, {"mint", mint}, {"update_authority", owner},
                                       {"name", "Old Name"}, {"symbol", "OLD"},
                                       {"uri", "https://example.invalid/new"}}));

  // Without a readable record only a full set of texts may be written.
  in.mint = *tc::tx::PublicKey::parse(tc::keypair::Keypair::generate().address());
  auto unread = sg::mint_instructions(in, rpc(), owner, "");
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().text().rfind("Can't read this token's current name, symbol and URI", 0), 0u)
      << unread.error().text();
  in.name = "New";
  in.symbol = "NEW";
  // With the name and symbol added to the URI from before, nothing has to be carried over from the
  // chain, so the same unreadable mint is now accepted.
  EXPECT_TRUE(sg::mint_instructions(in, rpc(), owner, ""));
  sg::MintPlan nothing = in;
  // The record is still unreadable here, yet the answer is "Nothing to update": a plan with no
  // text at all is turned down for that reason and not for the missing record.
  nothing.name = nothing.symbol = nothing.uri = "";
  EXPECT_EQ(sg::mint_instructions(nothing, rpc(), owner, "").error().text(), "Nothing to update");
}

TEST_F(MintReclaim, ReclaimRowsChunksAndFees) {
  const auto key = [](const std::string& text) { return *tc::tx::PublicKey::parse(text); };
  const std::string a = tc::keypair::Keypair::generate().address();
  const std::string b = tc::keypair::Keypair::generate().address();
  const std::string c = tc::keypair::Keypair::generate().address();
  const std::string d = tc::keypair::Keypair::generate().address();
  const std::string m = tc::keypair::Keypair::generate().address();
  const std::string too_long(44, 'z');  // shaped like an address, more than 32 bytes
  // The first account is listed again as it was: it is closed once.
  auto rows = sg::reclaim_rows(R"([
    {"account": ")" + a + R"(", "amount": "12", "mint": ")" + m + R"("},
    {"account": ")" + b + R"(", "amount": 12, "program": ")" + kToken22 + R"(", "mint": ""},
    {"account": ")" + a + R"(", "amount": 12, "mint": ")" + m + R"(", "program": null},
    {"account": ")" + c + R"(", "amount": -5, "mint": null, "program": ""},
    {"account": ")" + d + R"(", "amount": 1.5},
    {"account": "short"}, {"account": ")" + too_long + R"("}, {"mint": "x"}, 7])");
  ASSERT_TRUE(rows) << rows.error().text();
  // Nine entries give four rows. The repeat of the first account is merged, and the four at the
  // end name no usable account and are dropped without failing the list.
  ASSERT_EQ(rows->size(), 4u);
  // The amount "12" as text equals 12 as a number, and a null program equals a missing one. That
  // is why the repeat counts as the same entry and not as a contradiction.
  EXPECT_EQ((*rows)[0], (sg::ReclaimRow{key(a), tc::tx::ids::kTokenProgram, key(m), 12, 0}));
  EXPECT_EQ((*rows)[1], (sg::ReclaimRow{key(b), key(kToken22), std::nullopt, 12, 0}));
  // Amounts that are not whole and not negative become 0: here -5, and 1.5 in the next row. As the
  // amount limits what may be burned, falling back to 0 permits no burn. A null mint and an empty
  // program read as not given.
  EXPECT_EQ((*rows)[2], (sg::ReclaimRow{key(c), tc::tx::ids::kTokenProgram, std::nullopt, 0, 0}));
  EXPECT_EQ((*rows)[3].amount, 0u);
  // Listed again with another amount, mint or program, which one was meant cannot be told.
  for (const json& again : {json{{"account", a}, {"amount", 13}, {"mint", m}}, json{{"account", a}, {"amount", 12}},
                            json{{"account", a}, {"amount", 12}, {"mint", m}, {"program", kToken22}}}) {
    // Against the first entry of 12 under mint m, the variants change the amount to 13, leave out
    // the mint, and name the other token program. Each alone is enough to refuse the whole list.
    const json listed = json::array({{{"account", a}, {"amount", 12}, {"mint", m}}, again});
    auto refused = sg::reclaim_rows(listed.dump());
    ASSERT_FALSE(refused) << again;
    EXPECT_EQ(refused.error().text(), "Token account " + tc::format::shorten_address(a) +
                                          " is listed twice with different values. Nothing was signed.")
        << again;
  }
  // Text that does not parse, a value that is no list, an empty list and a list whose only entry
  // is unusable all end in the same refusal.
  for (const char* bad : {"", "{}", "[]", "[{\"account\": 5}]", "not json"}) {
    EXPECT_EQ(sg::reclaim_rows(bad).error().text(), "No accounts to close") << bad;
  }
  // A mint or program that is no key could never be checked against the chain: the list is refused.
  const std::string named = tc::format::shorten_address(a);
  // An entry without a usable account is dropped, but a usable account with a bad mint or program
  // fails the whole list. The oversized key is tried as a program to show that an address shape is
  // not enough.
  for (const auto& [field, value, refusal] : {std::tuple{"mint", json("m"), "Invalid mint"},
                                              std::tuple{"mint", json(5), "Invalid mint"},
                                              std::tuple{"program", json(too_long), "Invalid program"}}) {
    const json listed = json::array({{{"account", a}, {field, value}}});
    EXPECT_EQ(sg::reclaim_rows(listed.dump()).error().text(), std::string(refusal) + " for token account " + named)
        << listed;
  }

  // The heavy account needs three instructions and the plain one only its close. They stand for
  // the two ends of what can be packed into one transaction.
  const sg::ReclaimAccount heavy{key(a), key(kToken22), key(a), "", 0, 1, 1, 0};
  const sg::ReclaimAccount plain{key(a), key(kToken), key(a), "", 0, 0, 0, 0};
  const auto sizes = [](const std::vector<std::vector<sg::ReclaimAccount>>& chunks) {
    std::vector<std::size_t> out;
    for (const auto& c : chunks) out.push_back(c.size());
    return out;
  };
  // Both splits come to 12 instructions in the first transaction: 4 heavy accounts at 3 each, or
  // 12 plain ones at 1 each. The fifth heavy or thirteenth plain account starts a second one.
  EXPECT_EQ(sizes(sg::reclaim_chunks(std::vector(5, heavy))), (std::vector<std::size_t>{4, 1}));
  EXPECT_EQ(sizes(sg::reclaim_chunks(std::vector(13, plain))), (std::vector<std::size_t>{12, 1}));
  EXPECT_EQ(sg::reclaim_chunk_instructions({heavy}, a)->size(), 3u);
  // Two transactions at 5,000 a signature and 2,000 of priority each: the rent coming back is not spent.
  EXPECT_EQ(sg::reclaim_fee_lamports(std::vector(13, sg::ReclaimRow{key(a), key(kToken), std::nullopt, 0, 0}), 25'000,
                                     80'000),
            14'000u);
}

TEST_F(MintReclaim, ReclaimHarvestsBurnsAndClosesAndSkipsFrozenAccounts) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json empty_mint = chain.control("createMint", {{"decimals", 0}});
  const std::string empty = chain.control("createTokenAccount", {{"mint", empty_mint["mint"]}, {"owner", wallet.address}})["account"];
  const json dust_mint = chain.control("createMint", {{"decimals", 0}});
  const std::string dust = chain.control("mintTo", {{"mint", dust_mint["mint"]}, {"owner", wallet.address}, {"amount", 7}})["account"];
  const json frozen_mint = chain.control("createMint", {{"decimals", 0}});
  const std::string frozen = chain.control("mintTo", {{"mint", frozen_mint["mint"]}, {"owner", wallet.address}, {"amount", 3}})["account"];
  // Byte 108 of a token account is its state, after mint (32), owner (32), amount (8) and the
  // optional delegate (36). The value 2 marks it frozen, and a frozen account can be neither
  // burned from nor closed.
  patch(frozen, 108, {2});
  const json fee_mint = chain.control("createMint", {{"decimals", 0}, {"program", "token-2022"}, {"extensions", {"transferFeeConfig"}}});
  const std::string sender = chain.keypair();
  chain.control("mintTo", {{"mint", fee_mint["mint"]}, {"owner", sender}, {"amount", 1'000'000}});
  // The transfer leaves part of the amount withheld as a fee inside the wallet's account.
  // Token-2022 will not close an account with withheld fees, so they must first be harvested to
  // the mint.
  const std::string withheld = chain.control("transferTokens", {{"mint", fee_mint["mint"]}, {"from", sender}, {"to", wallet.address}, {"amount", 100'000}})["destination"];
  auto withheld_data = rpc().get_account(withheld);
  ASSERT_TRUE(withheld_data && *withheld_data);
  // Makes sure the setup did what the test relies on: 500 of the 100,000 sent are withheld, so the
  // wallet can use 99,500. Without a withheld fee the harvest would go untested.
  ASSERT_EQ(tc::tx::token_account_withheld((*withheld_data)->data), 500u);

  // Amounts and programs as a stale list gives them; the chain corrects them.
  const json listed = json::array({
      {{"account", empty}, {"mint", empty_mint["mint"]}, {"amount", 4}},
      {{"account", dust}, {"mint", dust_mint["mint"]}, {"amount", 7}},
      {{"account", frozen}, {"mint", frozen_mint["mint"]}},
      {{"account", withheld}, {"mint", fee_mint["mint"]}, {"program", kToken}, {"amount", 100'000}},
  });
  auto rows = sg::reclaim_rows(listed.dump());
  ASSERT_TRUE(rows);
  const std::uint64_t before = balance(wallet.address);
  // The rent is read before the run, since closed accounts have no balance left to ask for. The
  // frozen account is left out because its rent stays where it is.
  const std::uint64_t rent = balance(empty) + balance(dust) + balance(withheld);
  const auto shown = sg::read_reclaim(rpc(), *rows, wallet.address);
  ASSERT_TRUE(shown) << shown.error().text();
  EXPECT_EQ(shown->lamports_back(), rent);
  // The run gets both the plan that was shown and the rows asked for, so it can compare the chain
  // with the first and keep to the limits of the second.
  const auto report = sg::run_reclaim(*shown, *rows, rpc(), wallet, request_of({}));
  EXPECT_EQ(report.closed, (std::vector<std::string>{empty, dust, withheld}));
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].account, frozen);
  EXPECT_EQ(report.skipped[0].reason, "frozen");
  EXPECT_TRUE(report.failed.empty());
  auto result = report.result();
  ASSERT_TRUE(result) << result.error().text();
  // After the two budget instructions come one for the empty account (close), two for the dust
  // (burn, close) and three for the account with fees (harvest, burn, close). Those three go to
  // Token-2022 although the list named the classic program.
  EXPECT_EQ(programs_of(*result),
            (std::vector{kBudget, kBudget, kToken, kToken, kToken, kToken22, kToken22, kToken22}));
  for (const auto& gone : {empty, dust, withheld}) EXPECT_FALSE(exists(gone)) << gone;
  EXPECT_TRUE(exists(frozen));
  // Everything fits in one transaction, so the cost is 5,000 for its signature and 2,000 of
  // priority.
  EXPECT_EQ(balance(wallet.address), before + rent - 7'000);
}

TEST_F(MintReclaim, ReclaimWhoseSecondTransactionFailsReportsWhatItClosed) {
  const auto wallet = funded_wallet(1'000'000'000);
  // Thirteen empty accounts split into 12 and 1, which leaves the last one alone in the second
  // transaction. Its failure therefore cannot take the other twelve down with it.
  const auto [listed, accounts] = empty_accounts(wallet.address, 13);
  // The last account's close authority is someone else's: the wallet cannot close it.
  const auto other = tc::keypair::Keypair::generate().pubkey();
  // An optional key is stored as a 4-byte little-endian tag, where 1 means present, followed by
  // the 32 bytes of the key.
  tc::bytes::Bytes close_authority{1, 0, 0, 0};
  close_authority.insert(close_authority.end(), other.begin(), other.end());
  // Offset 129 is where the close authority starts, the last field of a 165-byte token account.
  // Once it is set, the owner alone can no longer close the account.
  patch(accounts.back(), 129, close_authority);

  const auto rows = *sg::reclaim_rows(listed.dump());
  const auto report = sg::run_reclaim(*sg::read_reclaim(rpc(), rows, wallet.address), rows, rpc(), wallet,
                                      request_of({}));
  EXPECT_EQ(report.closed, std::vector<std::string>(accounts.begin(), accounts.end() - 1));
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].account, accounts.back());
  EXPECT_TRUE(report.partial());
  auto result = report.result();
  // A partial reclaim is an error to the caller even though twelve accounts are gone. The text
  // therefore has to say what was closed as well as what was not.
  ASSERT_FALSE(result);
  const std::string text = result.error().text();
  EXPECT_EQ(text.rfind("Closed 12 of 13 token accounts (last transaction " + report.last_signature + ").", 0), 0u)
      << text;
  EXPECT_NE(text.find("Not closed: " + tc::format::shorten_address(accounts.back()) + " ("), std::string::npos) << text;
  // Two budget instructions and twelve closes make 14. This shows that last_signature belongs to
  // the transaction that landed and not to the one that failed.
  EXPECT_EQ(programs_of(report.last_signature).size(), 14u);
  EXPECT_TRUE(exists(accounts.back()));
}

// A reclaim burns no more than the request allows, shows each account as the
// chain holds it, and signs only what it showed.
TEST_F(MintReclaim, ReclaimShowsEachAccountFromTheChainAndBurnsNoMoreThanTheRequestAllows) {
  const auto wallet = funded_wallet(1'000'000'000);
  const json held_mint = chain.control("createMint", {{"decimals", 6}});
  // At 6 decimals these raw units are 5,000 tokens, which is the figure the refusals below must
  // show.
  const std::string held =
      chain.control("mintTo", {{"mint", held_mint["mint"]}, {"owner", wallet.address}, {"amount", 5'000'000'000}})["account"];
  const json dust_mint = chain.control("createMint", {{"decimals", 6}});
  const std::string dust =
      chain.control("mintTo", {{"mint", dust_mint["mint"]}, {"owner", wallet.address}, {"amount", 1'500}})["account"];

  // A whole balance under an amount of 0 (or less than it holds) is refused, and nothing leaves.
  struct Case {
    json amount;
    const char* holds;
  };
  // The amount in the request is the most that may be burned. The three cases give 0, one raw unit
  // less than is held, and no amount at all, which counts as 0.
  for (const Case& c : {Case{0, "5000"}, Case{"4999999999", "5000"}, Case{json(), "5000"}}) {
    json entry = {{"account", held}, {"mint", held_mint["mint"]}};
    if (!c.amount.is_null()) entry["amount"] = c.amount;
    const auto rows = *sg::reclaim_rows(json::array({entry}).dump());
    auto plan = sg::read_reclaim(rpc(), rows, wallet.address);
    ASSERT_FALSE(plan) << c.amount;
    EXPECT_NE(plan.error().text().find("holds " + std::string(c.holds) + " of mint"), std::string::npos)
        << plan.error().text();
  }
  EXPECT_EQ(token_amount(held), 5'000'000'000u);

  // Another wallet's account, and a listed mint that is not the account's, are refused.
  const auto stranger = tc::keypair::Keypair::generate().address();
  // The account has the dust mint but a stranger as its owner. The second entry below turns this
  // around: the wallet's own account, listed under a mint it does not belong to.
  const std::string theirs =
      chain.control("createTokenAccount", {{"mint", dust_mint["mint"]}, {"owner", stranger}})["account"];
  for (const json& entry : {json{{"account", theirs}}, json{{"account", dust}, {"mint", held_mint["mint"]}, {"amount", 1'500}}}) {
    auto plan = sg::read_reclaim(rpc(), *sg::reclaim_rows(json::array({entry}).dump()), wallet.address);
    EXPECT_FALSE(plan) << entry;
  }

  // The dust account's row: its amount in token units and the SOL it gives
  // back. Listed twice, it is shown, counted and closed once.
  const json dust_entry{{"account", dust}, {"mint", dust_mint["mint"]}, {"amount", 2'000}};
  // The request allows 2,000 while the account holds 1,500. The amount is a ceiling, so the plan
  // burns what the chain shows and not the number in the list.
  const auto rows = *sg::reclaim_rows(json::array({dust_entry, dust_entry}).dump());
  auto plan = sg::read_reclaim(rpc(), rows, wallet.address);
  ASSERT_TRUE(plan) << plan.error().text();
  ASSERT_EQ(plan->accounts.size(), 1u);
  const std::uint64_t rent = balance(dust);
  EXPECT_EQ(plan->accounts[0].burn, 1'500u);
  EXPECT_EQ(plan->accounts[0].lamports, rent);
  EXPECT_EQ(sg::reclaim_burn_text(plan->accounts[0]), "0.0015 of mint " + tc::format::shorten_address(dust_mint["mint"].get<std::string>()));
  // The words the user must accept are built from the plan, so they name the burned amount in
  // token units, the mint, and the rent that comes back.
  EXPECT_EQ(sg::reclaim_ack_words(*plan), "I understand 0.0015 of mint " +
                                              tc::format::shorten_address(dust_mint["mint"].get<std::string>()) +
                                              " will be burned for good, for " + tc::format::format_sol(rent) + " SOL back");

  // More dust arrives after the sheet was shown: Sign refuses, nothing is sent.
  patch(dust, 64, {0x40, 0x06, 0, 0, 0, 0, 0, 0});  // 1,600 raw units
  const std::size_t before_sends = sends();
  // 1,600 is still below the 2,000 the request allows, so the ceiling is not what stops this run.
  // It is refused because the plan showed 1,500 and the chain now says otherwise.
  auto stale = sg::run_reclaim(*plan, rows, rpc(), wallet, request_of({}));
  ASSERT_TRUE(stale.refused);
  EXPECT_NE(stale.refused->find("now holds 0.0016"), std::string::npos) << *stale.refused;
  EXPECT_EQ(sends(), before_sends);
  EXPECT_TRUE(exists(dust));

  // Shown again, then signed: what moved is what the sheet said.
  plan = sg::read_reclaim(rpc(), rows, wallet.address);
  ASSERT_TRUE(plan) << plan.error().text();
  // Taken after the refused attempt and right before the run, so the comparison at the end covers
  // this one transaction only.
  const std::uint64_t before = balance(wallet.address);
  const auto report = sg::run_reclaim(*plan, rows, rpc(), wallet, request_of({}));
  auto result = report.result();
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_FALSE(exists(dust));
  EXPECT_EQ(balance(wallet.address), before + plan->lamports_back() - 7'000);
}

// An agent task's studio and reclaim runs note each transaction before it
// leaves; a reclaim whose answer is lost looks it up and goes on, and closes
// no account with a second transaction.
TEST_F(MintReclaim, StudioAndReclaimNoteWhatTheySendAndAReclaimSettlesALostAnswer) {
  const auto wallet = funded_wallet(2'000'000'000);
  std::vector<tc::outbound::SentTransaction> noted;
  // Stands in for the task's own record keeping: it stores each transaction and returns an empty
  // Status, which means success, so the send goes ahead.
  const sg::BeforeSend note = [&](const tc::outbound::SentTransaction& sent) -> tc::Status {
    noted.push_back(sent);
    return {};
  };
  auto made = sg::run_mint(plan_of({{sv::kMintName, "Noted"}, {sv::kMintSymbol, "NTD"}}), rpc(), wallet,
                           request_of({}), note);
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_EQ(noted.size(), 1u);
  // The note holds the signature and the address of the new mint, the same two lines the run
  // returns. Whoever keeps the note can thus find the mint even if the run's own answer never
  // arrives.
  EXPECT_EQ(noted[0].signature + "\n" + noted[0].created, *made);

  // Thirteen accounts again make two transactions, so there is a second one left to send after the
  // first one's answer is lost.
  const auto [listed, accounts] = empty_accounts(wallet.address, 13);
  // The first of the two transactions lands; its answer is lost.
  chain.fault("main", {{"kind", "drop"}, {"method", "sendTransaction"}, {"process", true}, {"times", 1}});
  const std::size_t before = sends();
  const auto rows = *sg::reclaim_rows(listed.dump());
  // The empty function at the end takes the place of waiting, so looking up the lost transaction
  // costs the test no real time.
  const auto report = sg::run_reclaim(*sg::read_reclaim(rpc(), rows, wallet.address), rows, rpc(), wallet,
                                      request_of({}), note, [](std::chrono::milliseconds) {});
  EXPECT_EQ(report.closed, accounts);
  EXPECT_TRUE(report.failed.empty());
  ASSERT_TRUE(report.result()) << report.result().error().text();
  // Two sends for two transactions: the one whose answer was lost was found on the chain and not
  // sent again.
  EXPECT_EQ(sends(), before + 2);
  // One note from the mint and one for each of the two reclaim transactions. The lost answer added
  // none, as nothing new was signed for it.
  ASSERT_EQ(noted.size(), 3u);
  EXPECT_EQ(noted.back().signature, report.last_signature);
  for (const auto& account : accounts) EXPECT_FALSE(exists(account)) << account;
}
