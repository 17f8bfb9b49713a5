/*
 * Checks the send page's logic without any window or network: a fixed wallet snapshot is turned
 * into a list of sendable assets, the typed destination and amount are judged against one of them,
 * and the accepted values become keys, instructions and the texts shown before and after sending.
 * The tests follow that path from top to bottom. They share constant keys and helpers that build
 * fresh values on each call, so no test depends on another having run. Sentences are compared in
 * full, so a change of wording in the model must be made here too.
 */
#include "ui/pages/send/send_model.hpp"

#include <gtest/gtest.h>

#include "core/model/cluster.hpp"
#include "core/model/programs.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"
#include "tests/support/keys.hpp"

namespace {

using namespace tarn_vault::pages::send;

constexpr const char* kOwner = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
constexpr const char* kDest = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr const char* kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
constexpr const char* kMint = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
// Held as a std::string because it is copied into the string fields of snapshot tokens, presets
// and assets throughout the tests.
const std::string kToken2022(tarn_core::programs::kToken2022Program);

// Builds a wallet holding 1.5 SOL (1,500,000,000 lamports at nine decimals) and four token
// accounts. It returns a new value each time, so a test can add to its copy, as the holdings test
// below does.
tarn_core::rpc::Snapshot snapshot() {
  tarn_core::rpc::Snapshot s;
  s.address = kOwner;
  s.lamports = 1'500'000'000;
  // The four entries stand for different rules: wrapped SOL is left out of the list, USDC has no
  // program text and gets a default, an entry without a mint is dropped, and a zero balance is
  // still listed. The third and fourth values must agree through the decimals: 2500000 with 6
  // decimals is 2.5.
  s.tokens = {
      {"acc-wsol", std::string(kWrappedSolMint), "5", "0.000000005", 9, std::string(kSplTokenProgram)},
      {"acc-usdc", kUsdc, "2500000", "2.5", 6, ""},
      {"acc-empty", "", "1", "1", 0, ""},
      {"acc-zero", kMint, "0", "0", 3, kToken2022},
  };
  return s;
}

// Reduces a list to its mints, keeping order and duplicates, so one comparison catches a missing,
// extra or moved entry.
std::vector<std::string> mints(const std::vector<SendAsset>& assets) {
  std::vector<std::string> out;
  for (const auto& a : assets) out.push_back(a.mint);
  return out;
}

TEST(SendAssets, SolFirstThenHeldTokensWithoutWrappedSol) {
  auto assets = send_assets(snapshot(), {});
  // Fatal on failure, because the lines after it index three entries. USDC and the zero-balance
  // token keep their snapshot order behind SOL, whose mint field holds the marker "native" rather
  // than an address.
  ASSERT_EQ(mints(assets), (std::vector<std::string>{"native", kUsdc, kMint}));
  EXPECT_EQ(assets[0], (SendAsset{"native", "SOL", "", "1.5", kOwner, 9}));
  EXPECT_EQ(assets[1].program, kSplTokenProgram);  // an empty program is the classic token program
  EXPECT_EQ(assets[1].account, "acc-usdc");
  EXPECT_EQ(assets[2].program, kToken2022);
  EXPECT_EQ(assets[2].decimals, 3);
  EXPECT_EQ(picker_rows(assets)[0], "SOL \u00b7 1.5");
  // The symbol is read back from the asset, so this pins only how the row is put together and that
  // a zero balance is written as 0.
  EXPECT_EQ(picker_rows(assets)[2], assets[2].symbol + " \u00b7 0");

  // Before the first snapshot the SOL row shows 0.
  auto bare = send_assets(tarn_core::rpc::Snapshot{}, {});
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(picker_rows(bare), std::vector<std::string>{"SOL \u00b7 0"});
}

TEST(SendAssets, PresetMint) {
  // Ends in 3 where the wrapped SOL mint ends in 2, so it must be treated as an ordinary token
  // that the snapshot does not hold. A loose or prefix comparison with wrapped SOL would fail the
  // cases using it.
  const std::string other = "So11111111111111111111111111111111111111113";
  // A preset naming a held mint selects that row and adds nothing, so its own decimals are
  // ignored: the first case asks for 2, yet the last entry keeps 3. "native", "SOL" and the
  // wrapped mint all select row 0. An unheld mint is appended at row 3. Its decimals text must be
  // a whole number from 0 to 255, with a plus sign allowed: "+6" gives 6, while "-6", "6.0", "256"
  // and "abc" fall back to 9.
  struct Case {
    Preset preset;
    std::vector<std::string> mints;
    std::size_t row;
    std::uint8_t decimals;  // of the last entry
  } cases[] = {
      {{kUsdc, "2", "X", ""}, {"native", kUsdc, kMint}, 1, 3},
      {{"native", "", "", ""}, {"native", kUsdc, kMint}, 0, 3},
      {{"SOL", "", "", ""}, {"native", kUsdc, kMint}, 0, 3},
      {{std::string(kWrappedSolMint), "", "", ""}, {"native", kUsdc, kMint}, 0, 3},
      {{other, "+6", "", ""}, {"native", kUsdc, kMint, other}, 3, 6},
      {{other, "-6", "", ""}, {"native", kUsdc, kMint, other}, 3, 9},
      {{other, "6.0", "", ""}, {"native", kUsdc, kMint, other}, 3, 9},
      {{other, "256", "", ""}, {"native", kUsdc, kMint, other}, 3, 9},
      {{other, "abc", "", ""}, {"native", kUsdc, kMint, other}, 3, 9},
      {{other, "255", "", ""}, {"native", kUsdc, kMint, other}, 3, 255},
  };
  for (const auto& c : cases) {
    auto assets = send_assets(snapshot(), c.preset);
    EXPECT_EQ(mints(assets), c.mints) << c.preset.mint;
    EXPECT_EQ(preset_row(assets, c.preset.mint), c.row) << c.preset.mint;
    EXPECT_EQ(assets.back().decimals, c.decimals) << c.preset.decimals;
  }
  // A preset token that is not held has neither balance nor account, so its row is the bare symbol
  // and its balance line says what is being sent. Empty decimals text also gives 9.
  auto added = send_assets(snapshot(), {other, "", "MYT", kToken2022}).back();
  EXPECT_EQ(added, (SendAsset{other, "MYT", kToken2022, "", "", 9}));
  EXPECT_EQ(picker_rows({added}), std::vector<std::string>{"MYT"});
  EXPECT_EQ(balance_text(added), "Sending MYT");
  EXPECT_EQ(amount_placeholder(added), "Amount in MYT");
  EXPECT_EQ(send_assets(snapshot(), {other, "", "", ""}).back().program, kSplTokenProgram);
  EXPECT_EQ(balance_text(fallback_sol()), "Sending SOL");
  EXPECT_EQ(balance_text(send_assets(snapshot(), {})[1]), "Balance: 2.5 " + send_assets(snapshot(), {})[1].symbol);
  // A mint missing from the list yields row 0, so the picker falls back to SOL instead of an index
  // past the end.
  EXPECT_EQ(preset_row(send_assets(snapshot(), {}), "not listed"), 0u);
}

// A held token goes by the name the dashboard gives it, and a balance that
// is not known (no snapshot of this wallet yet, offline) is a dash, not 0.
TEST(SendAssets, TokensAsTheDashboardNamesThemAndAnUnknownBalanceIsADash) {
  auto snap = snapshot();
  tarn_core::coingecko::Holding held;
  // Holdings are matched to token accounts by mint, so this entry renames only the last asset. The
  // SOL balance asserted below must stay 1.5.
  held.mint = kMint;
  held.symbol = "MYT";
  snap.holdings.push_back(held);
  const auto named = send_assets(snap, {});
  ASSERT_EQ(named.back().mint, kMint);
  EXPECT_EQ(named.back().symbol, "MYT");
  EXPECT_EQ(named[0].ui_amount, "1.5");
  EXPECT_EQ(balance_text(named[0]), "Balance: 1.5 SOL");

  // The third argument says whether the snapshot belongs to the active wallet. With false, the
  // default snapshot's zero lamports must not be read as a real balance of 0.
  const auto unknown = send_assets(tarn_core::rpc::Snapshot{}, {}, false);
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(balance_text(unknown[0]), "Balance: \u2014");
  EXPECT_EQ(picker_rows(unknown)[0], "SOL \u00b7 \u2014");
}

// The last wallet's snapshot stays through a switch whose refresh failed: the
// wallet now active is offered none of that wallet's tokens or balances, and
// a preset token only as a name to send.
TEST(SendAssets, AnotherWalletsSnapshotOffersNoneOfItsTokens) {
  const std::string other = "So11111111111111111111111111111111111111113";
  // USDC is in the snapshot under "acc-usdc", so its case is the telling one: the row must come
  // from the preset alone, with no balance. The unheld mint gives the same shape of row.
  struct Case {
    Preset preset;
    std::vector<std::string> rows;
  } cases[] = {
      {{}, {"SOL \u00b7 \u2014"}},
      {{kUsdc, "6", "USDC", ""}, {"SOL \u00b7 \u2014", "USDC"}},
      {{other, "", "MYT", ""}, {"SOL \u00b7 \u2014", "MYT"}},
      {{"native", "", "", ""}, {"SOL \u00b7 \u2014"}},
  };
  for (const auto& c : cases) {
    const auto assets = send_assets(snapshot(), c.preset, false);
    EXPECT_EQ(picker_rows(assets), c.rows) << c.preset.mint;
    // A leftover account here would become the source of the transfer, since an asset's account is
    // used as the source when it is set.
    for (const auto& a : assets) EXPECT_EQ(a.account, "") << a.symbol << " leaves from another wallet's account";
    EXPECT_EQ(balance_text(assets[0]), "Balance: \u2014");
  }
}

// Each refusal is a sentence for people, said at the field it is about.
TEST(CheckReview, ChecksInOrderAndSaysWhereAndWhy) {
  // The order is destination, wallet, amount, and the first problem found is the one reported.
  // Cases with several faults prove it: a blank destination with a locked wallet and no amount
  // reports the destination, and a good destination with a locked wallet and amount "x" reports
  // the wallet.
  const SendAsset sol = fallback_sol();
  SendAsset six = sol;
  six.decimals = 6;
  six.symbol = "USDC";
  const std::string cut = std::string(kDest).substr(0, 40);
  // Spaces around an amount are ignored, but around an address they are refused; only a blank
  // destination counts as empty. "1,000" at 6 decimals is 1,000,000,000 raw units. "0,5" gets the
  // hint about the point, while "0,1234567" gets the grouping message although it also has seven
  // digits after the comma. 99999999999 SOL times 10^9 is near 10^20, beyond the 64-bit limit of
  // about 1.8 x 10^19.
  struct Case {
    std::string destination;
    bool wallet;
    std::string amount;
    const SendAsset* asset;
    // Zero can mark a refusal because an amount of zero is itself refused, so no accepted case has
    // that value.
    std::uint64_t raw;  // 0: refused
    Field field;
    const char* text;
  } cases[] = {
      {kDest, true, "0.5", &sol, 500'000'000, Field::None, ""},
      {kDest, true, " 0.5 ", &sol, 500'000'000, Field::None, ""},
      {kDest, true, "1,000", &six, 1'000'000'000, Field::None, ""},
      {"", true, "1", &sol, 0, Field::Destination, "Enter the address to send to."},
      {"  ", false, "", &sol, 0, Field::Destination, "Enter the address to send to."},
      {std::string(" ") + kDest, true, "1", &sol, 0, Field::Destination, "That does not look like a Solana address"},
      {std::string(kDest) + " ", false, "x", &sol, 0, Field::Destination, "That does not look like a Solana address"},
      {kDest, false, "x", &sol, 0, Field::None, "Unlock a wallet first"},
      {kDest, true, "", &sol, 0, Field::Amount, "Enter the amount to send."},
      {kDest, true, "0", &sol, 0, Field::Amount, "Enter an amount greater than 0"},
      {kDest, true, "0.0", &sol, 0, Field::Amount, "Enter an amount greater than 0"},
      {kDest, true, "0,000", &sol, 0, Field::Amount, "Write the amount without leading zeros."},
      {kDest, true, "0,5", &sol, 0, Field::Amount,
       "Write 0.5 with a point: a comma only separates thousands, as in 1,000."},
      {kDest, true, "12,75", &six, 0, Field::Amount,
       "Write 12.75 with a point: a comma only separates thousands, as in 1,000."},
      {kDest, true, "1,0,0", &sol, 0, Field::Amount, "Use commas only between groups of three digits, as in 1,000."},
      {kDest, true, "1.1234567", &six, 0, Field::Amount, "USDC has at most 6 decimal places."},
      {kDest, true, "0,1234567", &six, 0, Field::Amount,
       "Use commas only between groups of three digits, as in 1,000."},
      {kDest, true, "1e3", &sol, 0, Field::Amount, "Write the amount as a number, such as 0.5 or 1,000."},
      {kDest, true, "abc", &sol, 0, Field::Amount, "Write the amount as a number, such as 0.5 or 1,000."},
      {kDest, true, "99999999999", &sol, 0, Field::Amount, "That amount is too large."},
  };
  for (const auto& c : cases) {
    const ReviewCheck r = check_review(c.destination, c.wallet, c.amount, *c.asset);
    if (c.raw) {
      // The streamed text is evaluated only when the assertion fails, which is exactly when
      // refused holds a value to read.
      ASSERT_FALSE(r.refused) << c.amount << ": " << r.refused->text;
      EXPECT_EQ(r.raw, c.raw);
    } else {
      ASSERT_TRUE(r.refused) << c.destination << " / " << c.amount;
      EXPECT_EQ(*r.refused, (Refusal{c.field, c.text})) << c.destination << " / " << c.amount << ": "
                                                         << r.refused->text;
    }
  }
  // An address of the right length that is no key is cut or mistyped.
  auto built = parse_send(kOwner, cut, 1, sol);
  // The first 40 characters do not decode to a 32-byte key, so parsing fails here and send_refusal
  // turns the error into a sentence placed at the destination field.
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(send_refusal(cut, built.error()),
            (Refusal{Field::Destination,
                     "This address is cut short or mistyped: it is not a Solana address. Copy it again in full."}));
  SendAsset unknown_program{kMint, "T", "", "1", "", 3};
  auto refused_token = parse_send(kOwner, kDest, 1, unknown_program);
  ASSERT_FALSE(refused_token.ok());
  // The destination is valid this time, so the same translation must blame the chosen asset. Only
  // the field is compared; the wording is left open.
  EXPECT_EQ(send_refusal(kDest, refused_token.error()).field, Field::Asset);
}

// The fee is 5,000 lamports, and what remains must be either nothing or at least 890,880 lamports.
// From 2 SOL, sending 1.999995 leaves 0 and 1.99910412 leaves exactly 0.00089088; both pass.
// Sending 1.9992 leaves 0.000795 and is refused. With only 0.0005 SOL no amount can leave the
// rent, so that message offers emptying alone. A token send needs just the fee in SOL: 5,000
// passes and 4,999 does not.
TEST(CheckReview, ASolAmountMustLeaveTheFeeAndTheRent) {
  const SendAsset token{kMint, "T", kToken2022, "1", "acc", 3};
  struct Case {
    const char* amount;
    const SendAsset asset;
    std::uint64_t balance;
    const char* error;  // "": accepted
  } cases[] = {
      {"1", fallback_sol(), 2'000'000'000, ""},
      {"1.999995", fallback_sol(), 2'000'000'000, ""},  // empties the account
      {"1.99910412", fallback_sol(), 2'000'000'000, ""},  // leaves the rent exactly
      {"2", fallback_sol(), 2'000'000'000,
       "Not enough SOL: this wallet holds 2 SOL, and sending 2 SOL with the 0.000005 SOL network fee needs 2.000005 "
       "SOL."},
      {"1.999996", fallback_sol(), 2'000'000'000,
       "Not enough SOL: this wallet holds 2 SOL, and sending 1.999996 SOL with the 0.000005 SOL network fee needs "
       "2.000001 SOL."},
      {"3", fallback_sol(), 0,
       "Not enough SOL: this wallet holds 0 SOL, and sending 3 SOL with the 0.000005 SOL network fee needs 3.000005 "
       "SOL."},
      {"1.9992", fallback_sol(), 2'000'000'000,
       "That would leave 0.000795 SOL, and a Solana account must keep at least 0.00089088 SOL or be emptied. Send "
       "1.999995 SOL to empty it, or at most 1.99910412 SOL."},
      {"0.0001", fallback_sol(), 500'000,
       "That would leave 0.000395 SOL, and a Solana account must keep at least 0.00089088 SOL or be emptied. Send "
       "0.000495 SOL to empty it."},
      {"1", token, 5'000, ""},
      {"1", token, 4'999,
       "Not enough SOL for the network fee: this wallet holds 0.000004999 SOL, and sending T needs 0.000005 SOL."},
  };
  for (const auto& c : cases) {
    const ReviewCheck r = check_review(kDest, true, c.amount, c.asset, c.balance);
    if (*c.error == '\0') {
      EXPECT_FALSE(r.refused) << c.amount << ": " << r.refused->text;
    } else {
      ASSERT_TRUE(r.refused) << c.amount;
      EXPECT_EQ(*r.refused, (Refusal{Field::Amount, c.error})) << c.amount;
    }
  }
  // Without a known balance the simulation decides.
  EXPECT_FALSE(check_review(kDest, true, "1000", fallback_sol(), std::nullopt).refused);
}

TEST(FailureText, TheSentenceFirstTheNodesWordsAsDetails) {
  const auto plain = failure_text("Unlock a wallet first");
  EXPECT_EQ(plain.headline, "Unlock a wallet first");
  EXPECT_EQ(plain.details, "");
  // Only the first line break splits the text; later ones stay inside the details.
  const auto detailed = failure_text("Could not reach the network. Nothing was sent.\nrpc: connection refused\nmore");
  EXPECT_EQ(detailed.headline, "Could not reach the network. Nothing was sent.");
  EXPECT_EQ(detailed.details, "rpc: connection refused\nmore");
}

// The form's texts read into keys, then built by the shared builder.
tarn_core::Result<std::vector<tarn_core::tx::Instruction>> built(std::string_view sender, std::string_view destination,
                                                                 std::uint64_t amount, const SendAsset& asset) {
  // A parse error is returned before the builder runs, so callers see refusals from both stages
  // through one result.
  auto send = parse_send(sender, destination, amount, asset);
  if (!send) return send.error();
  return tarn_core::tx::send_instructions(*send);
}

TEST(SendInstructions, SolIsOneTransferTokensCreateThenTransferChecked) {
  auto sol = built(kOwner, kDest, 42, fallback_sol());
  ASSERT_TRUE(sol.ok());
  ASSERT_EQ(sol->size(), 1u);
  // The program id of 32 ones is Solana's System Program, which moves plain SOL.
  EXPECT_EQ((*sol)[0].program_id.text(), "11111111111111111111111111111111");

  const std::string held_account = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
  const SendAsset held{kMint, "T", kToken2022, "1", held_account, 3};
  SendAsset preset = held;
  // With no account given, the source must be derived from owner, mint and token program, which is
  // what the second case expects. The held account is deliberately not that derived address, so a
  // builder that ignored it would fail the first case.
  preset.account.clear();
  auto owner_ata = tarn_core::tx::associated_token_address(kOwner, kMint, kToken2022);
  auto dest_ata = tarn_core::tx::associated_token_address(kDest, kMint, kToken2022);
  struct Case {
    const SendAsset* asset;
    std::string source;
  } cases[] = {{&held, held_account}, {&preset, *owner_ata}};
  for (const auto& c : cases) {
    auto ixs = built(kOwner, kDest, 1234, *c.asset);
    ASSERT_TRUE(ixs.ok()) << ixs.error().text();
    ASSERT_EQ(ixs->size(), 2u);
    // Creation comes first because the transfer needs the recipient's token account to exist. The
    // idempotent form succeeds when it already does, so the pair can be sent either way.
    EXPECT_EQ((*ixs)[0], *tarn_core::tx::create_associated_token_account_idempotent(tarn_test::key(kOwner), tarn_test::key(kDest), tarn_test::key(kMint), tarn_test::key(kToken2022)));
    // The checked transfer carries the mint and its 3 decimals, so the token program rejects it if
    // they do not match the account.
    EXPECT_EQ((*ixs)[1], tarn_core::tx::token_transfer_checked(tarn_test::key(c.source), tarn_test::key(kMint), tarn_test::key(*dest_ata), tarn_test::key(kOwner), 1234, 3, tarn_test::key(kToken2022)));
  }
  SendAsset bad = held;
  bad.mint = "not a mint";
  EXPECT_FALSE(built(kOwner, kDest, 1, bad).ok());
  SendAsset bad_account = held;
  bad_account.account = "held-account-address";
  // Text that is not an address is refused while parsing, not replaced by the derived account.
  EXPECT_EQ(parse_send(kOwner, kDest, 1, bad_account).error().kind(), tarn_core::error::Kind::InvalidAddress);
}

TEST(ParseSend, ATokenWithoutAKnownProgramIsRefusedBeforeTheConfirmation) {
  // Never taken for the classic Token program: that would pay into another account.
  for (const char* program : {"", "11111111111111111111111111111111", "Stake11111111111111111111111111111111111111"}) {
    // The three programs are an empty text, the System Program and the Stake Program: being a real
    // program is not enough, it must be one that handles tokens.
    const SendAsset asset{kMint, "T", program, "1", "", 3};
    auto send = parse_send(kOwner, kDest, 1, asset);
    ASSERT_FALSE(send.ok()) << program;
    EXPECT_EQ(send.error().text(), tarn_core::tx::kUnknownTokenProgram) << program;
  }
  // SOL needs no program.
  auto sol = parse_send(kOwner, kDest, 5, fallback_sol());
  ASSERT_TRUE(sol.ok());
  // The last member is the token part; for SOL it stays empty, so no mint or program goes along.
  EXPECT_EQ(*sol, (tarn_core::tx::Send{tarn_test::key(kOwner), tarn_test::key(kDest), 5, std::nullopt}));
}

TEST(SendTexts, ReviewBodyStatusToastAndLedger) {
  // The amount as parsed: typed " 0.50" it reads 0.5.
  EXPECT_EQ(review_rows("A", "B", 500'000'000, fallback_sol(), "Devnet"),
            (std::vector<ReviewRow>{{"From", "A", true},
                                    {"To", "B", true},
                                    {"Amount", "0.5 SOL", false},
                                    {"Network fee", "0.000005 SOL", false},
                                    {"Cluster", "Devnet", false}}));
  const SendAsset token{kMint, "T", kToken2022, "1", "acc", 3};
  const auto token_rows = review_rows("A", "B", 2'000, token, "Mainnet");
  // A token send has one row more than a SOL send. The rent row sits at index 4, where a SOL send
  // has the cluster, so code must not look rows up by a fixed position. The amount is 2,000 raw
  // units at 3 decimals, hence 2.
  ASSERT_EQ(token_rows.size(), 6u);
  EXPECT_EQ(token_rows[2], (ReviewRow{"Amount", "2 T", false}));
  EXPECT_EQ(token_rows[4], (ReviewRow{"Account rent", "up to 0.00203928 SOL, when the recipient has no T account yet",
                                      false}));
  const std::string sig = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
  // The carriage return must be cut along with the line feeds, or it would end up in the signature
  // and in the explorer link.
  const std::string text = sig + "\r\n\nlogs";
  EXPECT_EQ(signature_of(text), sig);
  // The signature whole, apart from the status; the simulation's logs are
  // not shown. The toast is one short line; the explorer's page goes with it.
  auto saved = sent_texts(sig + "\n\nlogs", tarn_core::cluster::Cluster::devnet(), std::nullopt);
  EXPECT_EQ(saved.status, "Sent.");
  EXPECT_EQ(saved.signature, sig);
  // The toast keeps the first four and last four characters of the signature around an ellipsis.
  EXPECT_EQ(saved.toast, "Sent 5VER\u2026kQUW");
  EXPECT_EQ(saved.explorer_link, "https://solscan.io/tx/" + sig + "?cluster=devnet");
  // A failed save's sentence is in both texts, never hidden behind the
  // success; the library's words go under "Details".
  auto unsaved = sent_texts(text, tarn_core::cluster::Cluster::devnet(),
                            "Could not save contacts.json.\nio: Is a directory (os error 21)");
  // The save error is split at its first line break, as failure_text does: the sentence joins both
  // status and toast, and the rest becomes the details.
  EXPECT_EQ(unsaved.status, "Sent. Could not save contacts.json.");
  EXPECT_EQ(unsaved.signature, sig);
  EXPECT_EQ(unsaved.toast, "Sent 5VER\u2026kQUW \u2014 Could not save contacts.json.");
  EXPECT_EQ(unsaved.details, "io: Is a directory (os error 21)");
  EXPECT_EQ(saved.details, "");
  // A send on the wallet's own node is shown to no public explorer.
  EXPECT_EQ(sent_texts(sig, tarn_core::cluster::Cluster::custom("http://127.0.0.1:8899"), std::nullopt).explorer_link,
            "");

  // The ledger names SOL by symbol, also when the asset's mint is written "sol", and other tokens
  // by mint, since symbols need not be unique. Amounts are raw units shifted by the decimals:
  // 2,500,000 at 6 is 2.5, and 7 at 0 stays 7 with no point.
  struct Case {
    SendAsset asset;
    std::uint64_t raw;
    LedgerEntry want;
  } cases[] = {
      {fallback_sol(), 500'000'000, {"SOL", "0.5"}},
      {{"sol", "SOL", "", "", "", 9}, 1'000'000'000, {"SOL", "1"}},
      {{kMint, "T", kToken2022, "", "", 6}, 2'500'000, {kMint, "2.5"}},
      {{kMint, "T", kToken2022, "", "", 0}, 7, {kMint, "7"}},
  };
  for (const auto& c : cases) {
    auto got = ledger_entry(c.asset, c.raw);
    EXPECT_EQ(got.mint, c.want.mint);
    EXPECT_EQ(got.amount, c.want.amount);
  }
}

}  // namespace
