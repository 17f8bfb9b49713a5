// The swap order check against transactions built with the core's own
// instruction builders: a swap's own steps pass, every way of paying or
// empowering another key from the wallet is refused with its reason, the
// vault's review and the order's own signatures and lifetime are judged, and
// the trial run's changes are held to what was shown.
#include "core/inspect/swap_order.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "core/inspect/swap_trial.hpp"
#include "core/inspect/wire.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/bytes.hpp"
#include "core/model/codec.hpp"
#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/message.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"

namespace tarn_core::swap_order {
namespace {

using tx::Instruction;
using tx::PublicKey;

// Builds a fixed key from one small number, so the same n gives the same key in every test of the
// file. Keys with different n differ in their first byte. No private key stands behind them, so a
// test that needs a real signature generates a keypair instead.
PublicKey key_n(std::uint8_t n) {
  bytes::Pubkey k{};
  k[0] = n;
  k[31] = 9;
  return PublicKey(k);
}

// The wallet is the one key whose interests are judged here. The stranger and the pool stand for
// outsiders, and kOther is the mint of a token that takes no part in the swap.
const PublicKey kWallet = key_n(1);
const PublicKey kStranger = key_n(2);
// A blockhash is 32 bytes, the same size as a public key, so the message builder takes it in the
// same type.
const PublicKey kBlockhash = key_n(3);
const PublicKey kUsdc = key_n(4);
const PublicKey kOther = key_n(5);
const PublicKey kPool = key_n(6);
// SOL is named by its wrapped mint wherever a mint is asked for, so a Shown with this mint as its
// input or output means the wallet sells or buys SOL.
const PublicKey kWrappedSol = PublicKey::known(tokens::kWrappedSolMint);
const PublicKey kToken = tx::ids::kTokenProgram;
// An older router of the swap service, which the review knows by name.
const PublicKey kOtherRouter = PublicKey::known("JUP4Fb2cqiRUcaTHdrPC8h2gNsA2ETXiPDD33WcGuJB");
// The other routers the Swap page names.
const PublicKey kJupiterZ = PublicKey::known(programs::kJupiterZProgram);
const PublicKey kDflow = PublicKey::known(programs::kDflowProgram);
const PublicKey kOkx = PublicKey::known(programs::kOkxProgram);

// The output shown where the static reading is judged, which reads only its mint.
const ShownOutput kGetsUsdc{kUsdc, 0, 6};
// The fields are the mint, the least amount in raw units and the decimals. A least amount of 0
// asks nothing of a trial run, so tests that use these two outputs judge only the other rules.
const ShownOutput kGetsSol{kWrappedSol, 0, 9};

// Amounts of SOL are in lamports, 1,000,000,000 to the SOL, so this is the 0.1 SOL that the
// refusal texts print.
constexpr std::uint64_t kIn = 100'000'000;  // 0.1 SOL
// Fees shown to the user, also in lamports: 0.0001 SOL. The swap built by sol_swap costs 8,000 of
// them, which leaves room below this limit.
constexpr std::uint64_t kFees = 100'000;

// The associated address is derived from owner, mint and token program together, so a wallet's
// USDC and wrapped SOL accounts are different keys. The result is dereferenced unchecked, which
// the fixed test keys allow.
PublicKey ata(const PublicKey& owner, const PublicKey& mint) { return *tx::associated_token_key(owner, mint, kToken); }

// Payer and owner are separate arguments because the check tells them apart: the wallet may pay
// for its own accounts of the swap, but not for an account that belongs to another key.
Instruction create_ata(const PublicKey& payer, const PublicKey& owner, const PublicKey& mint) {
  return *tx::create_associated_token_account_idempotent(payer, owner, mint, kToken);
}
// Token instruction 17 makes a wrapped SOL account's token amount catch up with the lamports it
// holds. In a swap it follows the plain transfer, since without it the transferred SOL would not
// count as tokens.
Instruction sync_native(const PublicKey& account) {
  Instruction ix{kToken, {}, {}};
  ix.accounts.push_back(tx::writable(account));
  ix.data.push_back(17);
  return ix;
}
// Token instruction 4 followed by a little-endian 64-bit amount. Eight 0xff bytes make the largest
// amount there is, so the delegate could spend whatever the account ever holds.
Instruction approve(const PublicKey& source, const PublicKey& delegate, const PublicKey& owner) {
  Instruction ix{kToken, {}, {}};
  ix.accounts.push_back(tx::writable(source));
  ix.accounts.push_back(tx::readonly(delegate));
  ix.accounts.push_back(tx::signer(owner));
  ix.data.push_back(4);
  for (int i = 0; i < 8; ++i) ix.data.push_back(0xff);
  return ix;
}
// System Assign: the account's owner becomes `owner`.
Instruction assign(const PublicKey& account, const PublicKey& owner) {
  // The four bytes are the System instruction number 1 in little-endian order, followed by the 32
  // bytes of the new owner. The account has to sign, which the wallet does for its own key when it
  // signs the transaction.
  Instruction ix{tx::ids::kSystemProgram, {tx::signer_writable(account)}, {1, 0, 0, 0}};
  for (auto b : owner.bytes()) ix.data.push_back(b);
  return ix;
}
// The route: another program, with the wallet signing and its accounts.
Instruction route(const PublicKey& in_account) {
  // Account order matters to callers: the wallet's signer entry comes first, and a later test
  // replaces accounts[0] to have another key sign. The wallet's USDC account is listed whatever
  // the input is, so even a route signed by a stranger names an account of the wallet.
  Instruction ix{tx::ids::kJupiterV6Program, {}, {}};
  ix.accounts.push_back(tx::signer(kWallet));
  ix.accounts.push_back(tx::writable(in_account));
  ix.accounts.push_back(tx::writable(ata(kWallet, kUsdc)));
  ix.accounts.push_back(tx::writable(kPool));
  ix.data.push_back(0xe5);
  return ix;
}

// A SOL-to-USDC swap's own steps, then `extra`.
std::vector<Instruction> sol_swap(std::uint64_t wrapped, std::vector<Instruction> extra = {}) {
  // The transfer, the sync, the route and the close must all name this same account. The close
  // pays what is left in it, rent included, back to the wallet.
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  // The compute budget gives 300,000 units at 10,000 millionths of a lamport, which is 3,000
  // lamports of priority fee. With 5,000 for the one signature, the swap costs 8,000 lamports, a
  // figure later tests rely on.
  std::vector<Instruction> ixs{tx::set_compute_unit_limit(300'000),
                               tx::set_compute_unit_price(10'000),
                               create_ata(kWallet, kWallet, kWrappedSol),
                               create_ata(kWallet, kWallet, kUsdc),
                               tx::system_transfer(kWallet, own_wrapped, wrapped),
                               sync_native(own_wrapped),
                               route(own_wrapped),
                               tx::token_close_account(own_wrapped, kWallet, kWallet, kToken)};
  // Extra steps go after the close, so the swap itself stays whole and a refusal can be put down
  // to the added step. It also makes the last extra instruction the end of the message, which the
  // forged signature case depends on.
  ixs.insert(ixs.end(), extra.begin(), extra.end());
  return ixs;
}

// The payer takes the first signature slot and is the wallet unless a test names another key. The
// signature slots are left unsigned, as they are when an order reaches the wallet for review.
bytes::Bytes wire(const std::vector<Instruction>& ixs, const PublicKey& payer = kWallet) {
  auto out = tx::unsigned_legacy(payer, kBlockhash, ixs);
  // A failed build is reported without stopping the test. The empty bytes returned below then read
  // as an unreadable transaction, so the case using them cannot pass by accident unless it expects
  // exactly that.
  EXPECT_TRUE(out.ok()) << out.error().text();
  return out.ok() ? *out : bytes::Bytes{};
}

// The static reading of these bytes as the run reads them: the order's
// transaction read once, then checked.
std::string refusal(const bytes::Bytes& bytes, const Shown& shown) {
  // Bytes that cannot be read never reach check_wire, so the unreadable text is given here.
  const auto order = jupiter::read_wire(bytes);
  if (!order) return std::string(kUnreadable);
  auto checked = check_wire(*order, shown);
  // An empty string means the order passed. This lets one table hold both accepted and refused
  // cases and compare them in the same way.
  return checked ? std::string() : checked.error().text();
}

// Each refused case adds or alters one thing in an otherwise acceptable transaction, so that its
// reason is the one reported. A new case should keep to this, because only one refusal text comes
// back even if several rules are broken.
TEST(SwapOrderCheck, ASwapsOwnStepsPassAndEveryOtherUseOfTheWalletIsRefused) {
  // Selling SOL allows up to 100,000,000 lamports into the wallet's own wrapped account, besides
  // the fees. The last value is the service's declared fee, and none is declared here.
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, kGetsUsdc, std::nullopt};
  // When USDC is sold, SOL is not the input, so even a transfer into the wallet's own wrapped
  // account counts as outside the swap. The same transfer passes for sells_sol.
  const Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, kGetsSol, std::nullopt};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  const std::string stranger = kStranger.text();
  const std::string none = "";
  const std::string nothing = " Nothing was signed.";
  // The shown input is an upper bound: wrapping half of it passes, and two transfers are added up,
  // so 100,000,000 and 1 lamport are refused as 0.100000001 SOL. Fees are worked out from the
  // budget: 1,000,000 units at 1,000,000 millionths is 1,000,000 lamports, and 5,000 for the
  // signature makes the 0.001005 SOL in the text.
  struct Case {
    const char* name;
    bytes::Bytes bytes;
    Shown shown;
    std::string refusal;
  } cases[] = {
      {"SOL in, its own steps", wire(sol_swap(kIn)), sells_sol, none},
      {"token in, the output account made", wire({create_ata(kWallet, kWallet, kWrappedSol), route(own_usdc)}),
       sells_usdc, none},
      {"wrapping less than shown", wire(sol_swap(kIn / 2)), sells_sol, none},
      {"SOL to a stranger", wire(sol_swap(kIn, {tx::system_transfer(kWallet, kStranger, 5'000'000'000)})), sells_sol,
       "The swap service's transaction sends 5 SOL from your wallet to " + stranger + ", outside the swap." +
           nothing},
      {"SOL wrapped for a token swap",
       wire({tx::system_transfer(kWallet, own_wrapped, kIn), route(own_usdc)}), sells_usdc,
       "The swap service's transaction sends 0.1 SOL from your wallet to " + own_wrapped.text() +
           ", outside the swap." + nothing},
      {"token transfer from the wallet",
       wire(sol_swap(kIn, {tx::token_transfer_checked(own_usdc, kUsdc, ata(kStranger, kUsdc), kWallet, 5, 6,
                                                      kToken)})),
       sells_sol,
       "The swap service's transaction moves tokens from your wallet to the token account " +
           ata(kStranger, kUsdc).text() + ", outside the swap." + nothing},
      {"approval to a stranger", wire(sol_swap(kIn, {approve(own_usdc, kStranger, kWallet)})), sells_sol,
       "The swap service's transaction lets " + stranger + " spend tokens from your wallet." + nothing},
      {"close to a stranger",
       wire({tx::set_compute_unit_limit(100'000), route(own_usdc),
             tx::token_close_account(own_wrapped, kStranger, kWallet, kToken)}),
       sells_sol,
       "The swap service's transaction closes your token account " + own_wrapped.text() +
           " and pays what it holds to " + stranger + "." + nothing},
      {"owner handed over",
       wire(sol_swap(kIn, {*tx::set_authority(own_usdc, kWallet, kStranger, tx::kAuthorityAccountOwner, kToken)})),
       sells_sol,
       "The swap service's transaction hands an authority over your wallet's accounts to another key." + nothing},
      {"burn", wire(sol_swap(kIn, {tx::token_burn(own_usdc, kUsdc, kWallet, 5, kToken)})), sells_sol,
       "The swap service's transaction burns tokens of your wallet." + nothing},
      {"a stranger's account at the wallet's cost", wire(sol_swap(kIn, {create_ata(kWallet, kStranger, kUsdc)})),
       sells_sol,
       "The swap service's transaction makes your wallet pay for a token account of another key (" + stranger +
           ")." + nothing},
      {"rent of the wallet's account of a third token", wire(sol_swap(kIn, {create_ata(kWallet, kWallet, kOther)})),
       sells_sol,
       "The swap service's transaction makes your wallet pay the rent of a token account for another token (mint " +
           kOther.text() + "), besides the swap's own accounts." + nothing},
      {"fee payer not the wallet", wire(sol_swap(kIn), kStranger), sells_sol,
       "The swap service's transaction is paid by another key (" + stranger + "), not by your wallet." + nothing},
      {"input larger than shown", wire(sol_swap(2 * kIn)), sells_sol,
       "The swap service's transaction takes 0.2 SOL from your wallet, more than the 0.1 SOL you were shown." +
           nothing},
      {"input split in two transfers",
       wire(sol_swap(kIn, {tx::system_transfer(kWallet, own_wrapped, 1)})), sells_sol,
       "The swap service's transaction takes 0.100000001 SOL from your wallet, more than the 0.1 SOL you were "
       "shown." + nothing},
      {"fees above those shown",
       wire({tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(1'000'000), route(own_usdc)}),
       sells_usdc,
       "The swap service's transaction takes up to 0.001005 SOL in fees, more than the 0.0001 SOL you were shown." +
           nothing},
      {"the wallet's account assigned away",
       wire(sol_swap(kIn, {assign(kWallet, kPool)})), sells_sol,
       "The swap service's transaction spends from or changes your wallet's account in a way a swap never does." + nothing},
      {"unreadable bytes", bytes::Bytes{1, 2, 3}, sells_sol,
       "The swap service's transaction could not be read." + nothing},
      {"no bytes", bytes::Bytes{}, sells_sol, "The swap service's transaction could not be read." + nothing},
  };
  // The whole text is compared, so the amounts and keys in a refusal are held to as strictly as
  // the decision itself. Rewording a message in the checker means changing these tables too.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.shown), c.refusal) << c.name;
}

// The input and a fee the order declares may leave the wallet's own accounts
// by plain transfers, each up to what was shown; nothing else may.
TEST(SwapOrderCheck, TheInputAndADeclaredFeeArePaidUpToWhatWasShown) {
  // The allowance is 1,000,000 raw units, which is 1 USDC at 6 decimals, and it can be paid out
  // only from the wallet's associated USDC account.
  Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, kGetsSol, std::nullopt};
  Shown with_sol_fee = sells_usdc;
  // A fee declared in SOL is an allowance of its own, apart from the network fees. A transfer of
  // 5,000 lamports to any key the table tries passes, while 5,001 is refused as outside the swap.
  with_sol_fee.service_fee = DeclaredFee{kWrappedSol, 5'000};
  Shown with_usdc_fee = sells_usdc;
  // A fee declared in the input token is added to what may leave the same account: 1,000,000 and
  // 5,000 make 1,005,000. Without the declaration the same transfer is refused.
  with_usdc_fee.service_fee = DeclaredFee{kUsdc, 5'000};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  // The token account of another owner. Transfers to it are accepted only because they fit the
  // input or fee allowance, not because of who receives them.
  const PublicKey pool_usdc = ata(kPool, kUsdc);
  const PublicKey own_other = ata(kWallet, kOther);
  // The source account is a parameter but the mint and the destination are fixed, so the cases
  // differ only in how much is paid and how often.
  const auto pay = [&](const PublicKey& from, std::uint64_t amount) {
    return tx::token_transfer_checked(from, kUsdc, pool_usdc, kWallet, amount, 6, kToken);
  };
  const std::string nothing = " Nothing was signed.";
  // Parts add up against the allowance: 600,000 and 400,000 reach it exactly and pass, while
  // 400,001 as the second part goes one unit over. The refusal names the part that crossed the
  // limit, not the sum, unlike the text for SOL wrapped in two transfers.
  struct Case {
    const char* name;
    bytes::Bytes bytes;
    Shown shown;
    std::string refusal;
  } cases[] = {
      {"the input paid to the pool", wire({pay(own_usdc, 1'000'000)}), sells_usdc, ""},
      {"the input in two parts", wire({pay(own_usdc, 600'000), pay(own_usdc, 400'000)}), sells_usdc, ""},
      {"more input than shown", wire({pay(own_usdc, 600'000), pay(own_usdc, 400'001)}), sells_usdc,
       "The swap service's transaction pays 400001 raw units from your token account " + own_usdc.text() +
           ", more than the swap you were shown takes from it." + nothing},
      {"the input from another account of the wallet",
       wire({tx::token_transfer_checked(own_other, kUsdc, pool_usdc, kWallet, 5, 6, kToken)}), sells_usdc,
       "The swap service's transaction moves tokens from your wallet to the token account " + pool_usdc.text() +
           ", outside the swap." + nothing},
      {"a declared fee in SOL", wire({pay(own_usdc, 1'000'000), tx::system_transfer(kWallet, kStranger, 5'000)}),
       with_sol_fee, ""},
      {"more than the declared fee in SOL",
       wire({pay(own_usdc, 1'000'000), tx::system_transfer(kWallet, kStranger, 5'001)}), with_sol_fee,
       "The swap service's transaction sends 0.000005001 SOL from your wallet to " + kStranger.text() +
           ", outside the swap." + nothing},
      {"a declared fee in the input token", wire({pay(own_usdc, 1'005'000)}), with_usdc_fee, ""},
      {"an undeclared fee in the input token", wire({pay(own_usdc, 1'005'000)}), sells_usdc,
       "The swap service's transaction pays 1005000 raw units from your token account " + own_usdc.text() +
           ", more than the swap you were shown takes from it." + nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.shown), c.refusal) << c.name;
}

// The one reading of what an order shows: its least output, and who pays
// from the bytes, with the wallet's fees exactly what its transaction states.
TEST(SwapOrderCheck, WhatAnOrderShowsIsReadFromItsThresholdAndItsBytes) {
  // The first data byte is the number of signatures the precompile verifies, here 3. They are
  // charged like the transaction's own, so with the payer's signature the fee is four times 5,000
  // lamports.
  const Instruction ed25519{tx::ids::kEd25519Program, {}, {3, 0}};
  // What was asked for: the input mint and amount, then the output mint and its decimals. No
  // slippage is given, so the only demands on the least output are that it be above 0 and not
  // above the output itself.
  const SeenQuote seen{kWrappedSol, kIn, kUsdc, 6, std::nullopt};
  const std::string nothing = " Nothing was signed.";
  const std::string no_least(kNoLeastOutput);
  // Builds the service's JSON answer and reads it through parse_order, so the tests cover the path
  // a real answer takes from base64 text to an Order.
  const auto order = [](const bytes::Bytes& b, const char* out, const char* least, bool gasless) {
    nlohmann::json answer{{"transaction", codec::base64_encode(b)}, {"outAmount", out}, {"gasless", gasless}};
    // A null least leaves the key out altogether, which is a different input from a threshold of
    // "0". Both are refused with the same text.
    if (least) answer["otherAmountThreshold"] = least;
    return jupiter::parse_order(answer);
  };
  // Fees and the gasless flag are compared only for accepted orders, so refused rows leave them at
  // their defaults. The flag is what the user is shown, not what the service claimed: an order
  // marked gasless but paid by the wallet yields false and the full 8,000 lamports.
  struct Case {
    const char* name;
    jupiter::Order order;
    std::string refusal;
    std::uint64_t fees = 0;
    bool gasless = false;
  } cases[] = {
      // One signature and 300,000 CU at 10,000 µ-lamports.
      {"the swap", order(wire(sol_swap(kIn)), "200", "199", false), "", 5'000u + 3'000u},
      {"a big priority fee",
       order(wire({tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(100'000), route(kPool)}), "200",
             "199", false),
       "", 5'000u + 100'000u},
      // Signatures a precompile declares are paid like the transaction's own.
      {"a precompile's signatures",
       order(wire({tx::set_compute_unit_limit(1'000), ed25519, route(kPool)}), "200", "199", false), "", 4 * 5'000u},
      // Another key pays every fee of an order marked gasless: nothing is the wallet's.
      {"paid by another key, marked gasless", order(wire(sol_swap(kIn), kStranger), "200", "199", true), "", 0, true},
      // Marked gasless, paid by the wallet: the wallet's fees, and no "Gasless: yes".
      {"marked gasless, paid by the wallet", order(wire(sol_swap(kIn)), "200", "199", true), "", 8'000u, false},
      {"paid by another key, not marked", order(wire(sol_swap(kIn), kStranger), "200", "199", false),
       "The swap service's transaction is paid by another key (" + kStranger.text() + "), not by your wallet." +
           nothing},
      {"gasless without the wallet's signature",
       order(wire({tx::set_compute_unit_limit(1'000)}, kStranger), "200", "199", true),
       "The swap service's transaction does not ask for your wallet's signature." + nothing},
      {"no least output", order(wire(sol_swap(kIn)), "200", nullptr, false), no_least},
      {"a least output of 0", order(wire(sol_swap(kIn)), "200", "0", false), no_least},
      {"a least output above the output", order(wire(sol_swap(kIn)), "200", "201", false), no_least},
      {"no output", order(wire(sol_swap(kIn)), "0", "0", false), no_least},
      {"not a transaction", order(bytes::Bytes{1, 2, 3}, "200", "199", false), std::string(kUnreadable)},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure below, including those inside the ASSERT lines, which
    // carry no name of their own.
    SCOPED_TRACE(c.name);
    // shown_for takes the fees from the transaction's own bytes, and the mint and amount sold from
    // what was asked.
    auto shown = shown_for(c.order, kWallet, seen);
    if (!c.refusal.empty()) {
      // An ASSERT is used because error() has meaning only for a failed result. When it fails it
      // leaves the whole test, so the rows after it are not tried.
      ASSERT_FALSE(shown);
      EXPECT_EQ(shown.error().text(), c.refusal);
      continue;
    }
    ASSERT_TRUE(shown) << shown.error().text();
    EXPECT_EQ(shown->fee_lamports, c.fees);
    EXPECT_EQ(shown->gasless, c.gasless);
    // The least output comes from the threshold of 199, not from the quoted output of 200.
    EXPECT_EQ(shown->output.least, 199u);
    EXPECT_EQ(shown->output.mint, kUsdc);
    EXPECT_EQ(shown->in_amount, kIn);
  }
  // The same transaction as in the table, read directly to see the fee in its two parts, which the
  // sum in shown_for cannot tell apart.
  const auto with_precompile = jupiter::read_wire(wire({tx::set_compute_unit_limit(1'000), ed25519, route(kPool)}));
  ASSERT_TRUE(with_precompile);
  EXPECT_EQ(order_fee(*with_precompile).signature_lamports, 4 * 5'000u);
  // A compute limit without a price costs nothing extra, so the priority part is 0 even though a
  // limit of 1,000 units is set.
  EXPECT_EQ(order_fee(*with_precompile).priority_lamports, 0u);
}

// The wire transaction with `signer`'s signature in its slot.
bytes::Bytes signed_by(bytes::Bytes bytes, const keypair::Keypair& signer) {
  // The bytes must be a well-formed transaction, since both results are used without a check. The
  // message is a view into this function's own copy of the bytes, so that copy must not be resized
  // while the view is in use.
  auto parts = txcheck::split_wire(bytes);
  auto parsed = txcheck::parse_message(parts->message);
  // The position of the message in the buffer is found by pointer difference. Signature slots are
  // placed by counting back from it, which avoids decoding the length prefix before them.
  const std::size_t message_at = static_cast<std::size_t>(parts->message.data() - bytes.data());
  const auto signature = signer.sign(parts->message);
  // Signatures stand in the same order as the first account keys, so the index of the signer's key
  // is also its slot. A key that is not among the required signers leaves the bytes unchanged.
  for (std::size_t i = 0; i < parsed->num_required_signatures; ++i) {
    if (parsed->account_keys[i] != PublicKey(signer.pubkey())) continue;
    // Slots are 64 bytes each and end where the message begins. With two signatures and a one-byte
    // prefix the message starts at 129, so slot 0 is at 129 - 128 = 1 and slot 1 at 129 - 64 = 65.
    // Only the slot is written, so the message that was signed stays as it was.
    std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(message_at - 64 * (parts->signature_count - i)));
  }
  return bytes;
}

Instruction stake_authorize(const PublicKey& stake, const PublicKey& authority, const PublicKey& next) {
  // The stake account comes first, which is the account the refusal names. The current authority
  // is the signer, so the step works only if the wallet signs.
  Instruction ix{tx::ids::kStakeProgram, {tx::writable(stake), tx::readonly(tx::ids::kClockSysvar), tx::signer(authority)}, {}};
  // The data is a 32-bit little-endian instruction number, the 32 bytes of the new authority, then
  // a 32-bit role. Both numbers are written one byte at a time with the low byte first.
  ix.data.push_back(1);
  for (int i = 0; i < 3; ++i) ix.data.push_back(0);
  for (auto b : next.bytes()) ix.data.push_back(b);
  for (int i = 0; i < 4; ++i) ix.data.push_back(i == 0 ? 1 : 0);  // the withdrawer
  return ix;
}
// An instruction of `program` whose first account is `account` and which the wallet signs.
Instruction signed_use(const PublicKey& program, const PublicKey& account, std::vector<std::uint8_t> data) {
  // One account shape serves several programs. The refusal names the first account, and what kind
  // of account it is follows from the program. The data need only begin as that program's
  // instruction does, since these transactions are read and not run.
  Instruction ix{program, {tx::writable(account), tx::writable(kStranger), tx::signer(kWallet)}, {}};
  for (auto b : data) ix.data.push_back(b);
  return ix;
}

// With a slippage asked, the least output may be no lower than the output
// less that slippage, rounded down as the service rounds it; without one the
// service's threshold stands as long as it holds the output to something.
TEST(SwapOrderCheck, ALeastOutputBelowTheSlippageAskedIsRefused) {
  // The transaction is the same acceptable swap each time, so only the two amounts and the
  // slippage decide the result. No gasless key is sent.
  const auto order = [](const char* out, const char* least) {
    return jupiter::parse_order(nlohmann::json{{"transaction", codec::base64_encode(wire(sol_swap(kIn)))},
                                               {"outAmount", out},
                                               {"otherAmountThreshold", least}});
  };
  // The floor is the output times (10,000 - slippage) / 10,000, rounded down. For 20,000 at 50
  // basis points it is 19,900, so 19,899 is refused. For 20,001 it is 19,900.995, cut to 19,900,
  // so a service that rounds down is not refused over a fraction.
  struct Case {
    const char* out;
    const char* least;
    // Unset and 0 are opposites: unset sets no floor, so 1 of 20,000 passes, while 0 allows no
    // slippage at all and refuses 19,999. At 10,000, the full 100%, the floor falls to 0 and 1
    // passes again.
    std::optional<std::uint16_t> slippage_bps;
    std::string refusal;  // empty: shown
  } cases[] = {
      {"20000", "19900", 50, ""},
      {"20001", "19900", 50, ""},  // 19900.995 rounds down
      {"20000", "19899", 50,
       "The swap service's order holds you to at least 198.99 of the token you buy, less than its 200 less the 0.5% "
       "slippage you asked for. Nothing was signed."},
      {"20000", "1", std::nullopt, ""},
      {"20000", "1", 10'000, ""},
      {"20000", "19999", 0, "The swap service's order holds you to at least 199.99 of the token you buy, less than "
                            "its 200 less the 0% slippage you asked for. Nothing was signed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.least) + " of " + c.out);
    // The output has 2 decimals here, so 19,899 raw units print as 198.99 and 20,000 as 200 in the
    // refusal.
    const SeenQuote seen{kWrappedSol, kIn, kUsdc, 2, std::nullopt, c.slippage_bps};
    auto shown = shown_for(order(c.out, c.least), kWallet, seen);
    if (c.refusal.empty()) {
      ASSERT_TRUE(shown) << shown.error().text();
      // Even when it passes with room to spare, the service's own threshold is kept as the least
      // output and not replaced by the computed floor.
      EXPECT_EQ(shown->output.least, format::parse_raw_u64(c.least));
      continue;
    }
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().text(), c.refusal);
  }
}

// The order meets the vault's review and the swap's own checks: no durable
// nonce, no signature missing, no authority of the wallet used but the
// route's, by any program, each refused by what it would take.
TEST(SwapOrderCheck, AnOrderUsesTheWalletOnlyForTheSwapAndNeedsNoOtherSignatureLater) {
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, kGetsUsdc, std::nullopt};
  Shown generous = sells_sol;
  // Raised to 1 SOL so that the limit on shown fees cannot fire first. The high-priced case costs
  // 1,000,000 units at 60,000,000 millionths, which is 0.06 SOL: within this limit but above the
  // vault's 0.05, so the vault's rule is the one that answers.
  generous.fee_lamports = 1'000'000'000;
  // A real keypair, because the cases need a valid signature. It is new on each run, so expected
  // texts must be built from its key and not written out.
  const keypair::Keypair pool = keypair::Keypair::generate();
  const PublicKey pool_key(pool.pubkey());
  const PublicKey stake = key_n(7);
  const PublicKey nonce = key_n(8);
  const PublicKey other_route = key_n(9);
  // The pool sends to the wallet and not the other way round. This makes the pool a second
  // required signer without taking anything from the wallet, so only the state of its signature is
  // judged.
  const auto pool_transfer = tx::system_transfer(pool_key, kWallet, 1'000);
  // The pool's slot is left empty here. An empty slot is accepted as one to be filled later,
  // whereas a signature that is present must match the bytes.
  const bytes::Bytes pool_signs = wire(sol_swap(kIn, {pool_transfer}));
  bytes::Bytes forged = signed_by(wire(sol_swap(kIn, {pool_transfer})), pool);
  // The last byte belongs to the data of the last instruction, the pool's transfer. Flipping one
  // bit changes the amount but leaves the message readable, so the refusal comes from the
  // signature and not from a parsing error.
  forged[forged.size() - 1] ^= 1;  // signed, then the message changed
  // A copy of the route under an unknown program, set beside the real one. The unknown program is
  // reported rather than the number of routes, which shows which reason wins when both apply.
  Instruction second_route = route(ata(kWallet, kWrappedSol));
  second_route.program_id = other_route;
  const std::string nothing = " Nothing was signed.";
  // The same text is expected whether the unknown program stands beside the router or in its
  // place, so it takes the program as its argument.
  const auto stranger_signs = [&](const PublicKey& program) {
    return "The swap service's transaction asks your wallet to sign for the program " + program.text() +
           ", which the wallet does not know; only the swap service's own routers may have your signature." + nothing;
  };
  // Makes a second route of a program the review does know. That case gets past the check on
  // program ids and is refused only because the wallet would sign for two routers.
  const auto routed = [](const PublicKey& program) {
    Instruction ix = route(ata(kWallet, kWrappedSol));
    ix.program_id = program;
    return ix;
  };
  // Replaces the router inside the full swap and leaves every other step alone, so acceptance or
  // refusal depends on the program id only.
  const auto sol_swap_through = [&](const PublicKey& program) {
    auto ixs = sol_swap(kIn);
    for (auto& ix : ixs) {
      if (ix.program_id == tx::ids::kJupiterV6Program) ix.program_id = program;
    }
    return ixs;
  };
  // The stake, nonce, vote, loader, lookup table and metadata cases all have the wallet as signer
  // of a step on an account that is no part of a swap. The pattern is one refusal per kind of
  // account, so a new program the review learns to read wants a row here.
  struct Case {
    const char* name;
    bytes::Bytes bytes;
    Shown shown;
    std::string refusal;
  } cases[] = {
      {"the ordinary swap", wire(sol_swap(kIn)), sells_sol, ""},
      {"a second signer that signed these bytes", signed_by(pool_signs, pool), sells_sol, ""},
      // An RFQ maker signs at execute, after the wallet.
      {"a second signer that signs later", pool_signs, sells_sol, ""},
      {"a second signer whose signature is for other bytes", forged, sells_sol,
       "The swap service's transaction carries a signature of another key (" + pool_key.text() +
           ") that is not over these bytes." + nothing},
      {"a stake withdrawal", wire(sol_swap(kIn, {tx::stake_withdraw(stake, kStranger, kWallet, 3'002'300'000)})),
       sells_sol,
       "The swap service's transaction withdraws SOL from your stake account " + stake.text() +
           ", which a swap never does." + nothing},
      {"a stake authority handed over", wire(sol_swap(kIn, {stake_authorize(stake, kWallet, kStranger)})), sells_sol,
       "The swap service's transaction hands the authority over your stake account " + stake.text() +
           " to another key, which a swap never does." + nothing},
      {"the wallet's stake deactivated",
       wire(sol_swap(kIn, {tx::stake_deactivate(stake, kWallet)})), sells_sol,
       "The swap service's transaction uses your wallet in a step on the stake account " + stake.text() +
           ", which a swap never does." + nothing},
      {"the service's nonce advanced first",
       wire([&] {
         auto ixs = sol_swap(kIn);
         // A nonce advance makes a transaction durable only as its first instruction, so it is
         // inserted at the front and not passed as an extra step. Its authority is the stranger:
         // the refusal rests on the lost expiry, not on any use of the wallet's authority.
         ixs.insert(ixs.begin(), tx::nonce_advance(nonce, kStranger));
         return ixs;
       }()),
       sells_sol,
       "The swap service's transaction advances the durable nonce account " + nonce.text() +
           ": signed, it would never expire, and the service could send it whenever it likes." + nothing},
      {"the wallet's nonce withdrawn", wire(sol_swap(kIn, {tx::nonce_withdraw(nonce, kWallet, kStranger, 1'000)})),
       sells_sol,
       "The swap service's transaction uses your wallet in a step on the nonce account " + nonce.text() +
           ", which a swap never does." + nothing},
      {"a vote account withdrawn", wire(sol_swap(kIn, {signed_use(tx::ids::kVoteProgram, key_n(10), {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})})),
       sells_sol,
       "The swap service's transaction uses your wallet in a step on the vote account " + key_n(10).text() +
           ", which a swap never does." + nothing},
      {"a program's upgrade authority", wire(sol_swap(kIn, {signed_use(tx::ids::kUpgradeableLoaderProgram, key_n(11), {4, 0, 0, 0})})),
       sells_sol,
       "The swap service's transaction uses your wallet in a step on the program account " + key_n(11).text() +
           ", which a swap never does." + nothing},
      {"a lookup table closed",
       wire(sol_swap(kIn, {signed_use(PublicKey::known(txcheck::kLookupTableProgram), key_n(12), {4, 0, 0, 0})})),
       sells_sol,
       "The swap service's transaction uses your wallet in a step on the address lookup table " +
           key_n(12).text() + ", which a swap never does." + nothing},
      {"token metadata handed over", wire(sol_swap(kIn, {signed_use(tx::ids::kTokenMetadataProgram, key_n(13), {15})})),
       sells_sol,
       "The swap service's transaction uses your wallet in a step on the token metadata account " +
           key_n(13).text() + ", which a swap never does." + nothing},
      {"a second route instruction", wire(sol_swap(kIn, {route(ata(kWallet, kWrappedSol))})), sells_sol,
       "The swap service's transaction asks your wallet to sign more than one instruction of " +
           tx::ids::kJupiterV6Program.text() + "; a swap needs one." + nothing},
      {"a program the wallet does not know beside the route", wire(sol_swap(kIn, {second_route})), sells_sol,
       stranger_signs(other_route)},
      // It may behave in the trial run and drain the wallet when the signed bytes land.
      {"the route itself of a program the wallet does not know", wire(sol_swap_through(other_route)), sells_sol,
       stranger_signs(other_route)},
      {"the route of another of the service's routers", wire(sol_swap_through(kOtherRouter)), sells_sol, ""},
      {"the route of the RFQ engine", wire(sol_swap_through(kJupiterZ)), sells_sol, ""},
      {"the route of Dflow", wire(sol_swap_through(kDflow)), sells_sol, ""},
      {"the route of OKX", wire(sol_swap_through(kOkx)), sells_sol, ""},
      {"two of the service's routers", wire(sol_swap(kIn, {routed(kOtherRouter)})), sells_sol,
       "The swap service's transaction asks your wallet to sign for two programs it cannot read (" +
           tx::ids::kJupiterV6Program.text() + " and " + kOtherRouter.text() + "); a swap needs one." + nothing},
      // Within what the sheet showed, yet above the vault's own maximum.
      {"a fee above the vault's maximum",
       wire({tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(60'000'000), route(kPool)}), generous,
       "The vault's rules block the swap service's transaction: Priority fee is 0.0600 SOL (60000000 "
       "\u00b5-lamports/CU). The vault maximum is 0.0500 SOL." + nothing},
  };
  // The static check alone runs here. No balances are known to it, so each refusal follows from
  // the instructions, the signatures and what was shown.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.shown), c.refusal) << c.name;
}

// Another key pays only an order marked gasless; the wallet then pays no
// fee, signs for its own steps only, and still must be asked to sign.
TEST(SwapOrderCheck, AnotherKeyPaysTheFeeOnlyOfAGaslessOrder) {
  // The shown fee is 0 and the last value marks the order as gasless. Any network fee counted
  // against the wallet would therefore be refused at once.
  Shown gasless{kWallet, kWrappedSol, kIn, 0, kGetsUsdc, std::nullopt, true};
  // Differs from the first only in the flag, so that the same bytes can be judged both ways.
  Shown not_gasless = gasless;
  not_gasless.gasless = false;
  const std::string nothing = " Nothing was signed.";
  // Paid by the service, whose own slot is signed at execute.
  const bytes::Bytes paid_by_service =
      wire({tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(100'000), route(ata(kWallet, kWrappedSol)),
            tx::system_transfer(kWallet, ata(kWallet, kWrappedSol), kIn), sync_native(ata(kWallet, kWrappedSol))},
           kStranger);
  // The service's transaction has a priority fee of 1,000,000 units at 100,000 millionths, or
  // 100,000 lamports, and passes with a shown fee of 0 because another key pays it. Being gasless
  // loosens nothing else: a transfer of 5,000 lamports out of the wallet is still refused.
  struct Case {
    const char* name;
    bytes::Bytes bytes;
    Shown shown;
    std::string refusal;
  } cases[] = {
      {"gasless, its fees the service's", paid_by_service, gasless, ""},
      {"gasless, the ordinary swap's steps", wire(sol_swap(kIn), kStranger), gasless, ""},
      {"not marked gasless", paid_by_service, not_gasless,
       "The swap service's transaction is paid by another key (" + kStranger.text() + "), not by your wallet." +
           nothing},
      {"gasless, without the wallet's signature", wire({tx::set_compute_unit_limit(1'000)}, kStranger), gasless,
       "The swap service's transaction does not ask for your wallet's signature." + nothing},
      {"gasless, yet more taken from the wallet than shown",
       wire(sol_swap(kIn, {tx::system_transfer(kWallet, kStranger, 5'000)}), kStranger), gasless,
       "The swap service's transaction sends 0.000005 SOL from your wallet to " + kStranger.text() +
           ", outside the swap." + nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.shown), c.refusal) << c.name;
}

// Before the password: an instruction naming the wallet may be of the
// programs the review reads and of the service's routers, each of the four
// the Swap page names; any other program is refused by its id.
TEST(SwapOrderCheck, OnlyKnownProgramsAreGivenTheWalletsSignature) {
  // Not among the programs the review knows, and used here as a program id rather than as an
  // account.
  const PublicKey stranger_program = key_n(14);
  // Program and signer vary independently, so the cases can separate an unknown program that has
  // the wallet's signature from one that does not.
  const auto through = [](const PublicKey& program, const PublicKey& signer) {
    Instruction ix = route(ata(signer, kWrappedSol));
    ix.program_id = program;
    // Replaces the wallet's signer entry, which route puts first. The wallet's USDC account stays
    // in the list, so the accepted case shows that the rule looks for the wallet's own key and not
    // for accounts that belong to it.
    ix.accounts[0] = tx::signer(signer);
    return ix;
  };
  const std::string stranger_refused =
      "The swap service's transaction asks your wallet to sign for the program " + stranger_program.text() +
      ", which the wallet does not know; only the swap service's own routers may have your signature. Nothing was "
      "signed.";
  // Who pays makes no difference: an unknown program listing the wallet is refused even when
  // another key is the fee payer. Nor does a proper router in the same transaction excuse it.
  struct Case {
    const char* name;
    bytes::Bytes bytes;
    std::string refusal;
  } cases[] = {
      {"Metis", wire(sol_swap(kIn)), ""},
      {"Metis, an older version", wire({through(tx::ids::kJupiterV4Program, kWallet)}), ""},
      {"JupiterZ", wire({through(kJupiterZ, kWallet)}), ""},
      {"Dflow", wire({through(kDflow, kWallet)}), ""},
      {"OKX", wire({through(kOkx, kWallet)}), ""},
      {"an unknown program listing the wallet", wire({through(stranger_program, kWallet)}), stranger_refused},
      {"an unknown program beside a router", wire(sol_swap(kIn, {through(stranger_program, kWallet)})),
       stranger_refused},
      {"an unknown program paid by another key", wire({through(stranger_program, kWallet)}, kStranger),
       stranger_refused},
      // It cannot move anything of the wallet's: the other checks and the trial run judge the rest.
      {"an unknown program not naming the wallet", wire({through(stranger_program, kStranger), route(kPool)}), ""},
  };
  for (const auto& c : cases) {
    const auto read = jupiter::read_wire(c.bytes);
    // Reading must succeed before the result is used, and a failure here points at the test's own
    // transaction and not at the program check.
    ASSERT_TRUE(read) << c.name;
    // Only the program rule is called, not check_wire. That is why a bare route with none of a
    // swap's other steps is enough for these cases.
    const auto checked = check_programs(*read, kWallet);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.refusal) << c.name;
  }
}

// A token account's state as the node sends it.
rpc::Account token_account(const PublicKey& mint, const PublicKey& owner, std::uint64_t amount,
                           std::uint64_t lamports = 2'039'280, std::optional<PublicKey> delegate = std::nullopt) {
  rpc::Account a;
  a.owner = std::string(tx::kTokenProgram);
  a.lamports = lamports;
  // The token program's account is 165 bytes: the mint at 0, the owner at 32, the amount at 64,
  // the delegate's presence flag at 72 with its key at 76, and the state at 108. Bytes not set
  // below stay zero.
  a.data.assign(165, 0);
  std::memcpy(a.data.data(), mint.bytes().data(), 32);
  std::memcpy(a.data.data() + 32, owner.bytes().data(), 32);
  // The amount is stored low byte first. For 1,000,000, which is 0x0F4240, bytes 64 to 66 become
  // 0x40, 0x42 and 0x0F and the other five stay 0.
  for (int i = 0; i < 8; ++i) a.data[64 + i] = static_cast<std::uint8_t>(amount >> (8 * i));
  if (delegate) {
    // The flag and the key go together: without the flag the account has no delegate, whatever the
    // 32 bytes after it hold.
    a.data[72] = 1;
    std::memcpy(a.data.data() + 76, delegate->bytes().data(), 32);
  }
  a.data[108] = 1;  // initialized
  return a;
}
// A plain wallet: owned by the System program and with no data. A test that gives the account data
// or another owner is changing what it is, not only its balance.
rpc::Account system_account(std::uint64_t lamports) {
  rpc::Account a;
  a.owner = std::string(tx::kSystemProgram);
  a.lamports = lamports;
  return a;
}

TEST(SwapOrderCheck, TheTrialRunsBalanceChangesMustAgreeWithWhatWasShown) {
  // Selling 0.1 SOL for at least 15 USDC, written as 15,000,000 at 6 decimals. The wallet's SOL
  // may fall by 0.1001 in all, the input and the fees together.
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, ShownOutput{kUsdc, 15'000'000, 6}, std::nullopt};
  Shown wants_more = sells_sol;
  // The same run is judged against 20 USDC, so the 15 that arrive are refused for the shortfall
  // alone.
  wants_more.output.least = 20'000'000;
  Shown exact_fee = sells_sol;
  // The fee the swap really costs, with no room left over. The limit becomes exactly 100,008,000
  // lamports, which lets a case fail by a single lamport.
  exact_fee.fee_lamports = 8'000;
  const Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, kGetsSol, std::nullopt};
  // When SOL is bought, the gain is seen after the fees have been paid. A rise of 9,992,000
  // lamports passes for a least 10,000,000, since the 8,000 missing is within the fees shown,
  // while a rise of 9,000,000 is refused.
  const Shown buys_sol{kWallet, kUsdc, 1'000'000, kFees, ShownOutput{kWrappedSol, 10'000'000, 9}, std::nullopt};
  Shown with_usdc_fee = sells_usdc;
  with_usdc_fee.service_fee = DeclaredFee{kUsdc, 5'000};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  const PublicKey own_other = ata(kWallet, kOther);
  // The wallet's balance before the run, 2 SOL, enough to cover the largest loss in the table.
  constexpr std::uint64_t kStart = 2'000'000'000;
  // The rent held by one token account. It counts as the wallet's SOL while the account is the
  // wallet's own, so opening an account moves this amount without losing it.
  constexpr std::uint64_t kRent = 2'039'280;
  const std::string nothing = " Nothing was signed.";
  // A change is a key with its state before and after: no state before means the account was
  // created, none after means it was closed. SOL is added up over the wallet and its token
  // accounts, so closing the wrapped account to a stranger loses 100,000,000 + 2,039,280 + 5,000
  // lamports, the 0.10204428 SOL in the text.
  struct Case {
    const char* name;
    std::vector<AccountChange> changes;
    Shown shown;
    std::string refusal;
  } cases[] = {
      {"SOL wrapped into a new account, then swapped to USDC",
       {{kWallet, system_account(kStart), system_account(kStart - kIn - 2 * kRent - 8'000)},
        {own_wrapped, std::nullopt, token_account(kWrappedSol, kWallet, kIn, kIn + kRent)},
        {own_usdc, std::nullopt, token_account(kUsdc, kWallet, 15'000'000)}},
       sells_sol, ""},
      {"less of the output than shown",
       {{kWallet, system_account(kStart), system_account(kStart - kIn - 2 * kRent - 8'000)},
        {own_wrapped, std::nullopt, token_account(kWrappedSol, kWallet, kIn, kIn + kRent)},
        {own_usdc, std::nullopt, token_account(kUsdc, kWallet, 15'000'000)}},
       wants_more,
       "The node's trial run shows this swap giving you 15 of the token you buy, less than the least 20 you were "
       "shown." + nothing},
      {"SOL bought, net of its fees",
       {{kWallet, system_account(kStart), system_account(kStart + 10'000'000 - 8'000)},
        {own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kWallet, 2'000'000)}},
       buys_sol, ""},
      {"too little SOL bought",
       {{kWallet, system_account(kStart), system_account(kStart + 9'000'000)},
        {own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kWallet, 2'000'000)}},
       buys_sol,
       "The node's trial run shows this swap giving you less SOL than the least 0.01 SOL you were shown." + nothing},
      {"a declared fee in the input token",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kWallet, 1'995'000)}},
       with_usdc_fee, ""},
      {"USDC sold within the amount shown",
       {{kWallet, system_account(kStart), system_account(kStart - 5'000)},
        {own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kWallet, 2'000'000)}},
       sells_usdc, ""},
      {"a delegate that was there before",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000, kRent, kStranger),
         token_account(kUsdc, kWallet, 2'500'000, kRent, kStranger)}},
       sells_usdc, ""},
      // The order's own fee is 8,000 lamports: 50,000 more is a take, however small.
      {"a route's take beside the fee",
       {{kWallet, system_account(kStart), system_account(kStart - kIn - kRent - 8'000 - 50'000)},
        {own_usdc, std::nullopt, token_account(kUsdc, kWallet, 15'000'000)}},
       exact_fee,
       "The node's trial run shows this swap taking 0.100058 SOL from your wallet, more than the 0.100008 SOL you "
       "were shown with its fees." + nothing},
      {"the same swap without it",
       {{kWallet, system_account(kStart), system_account(kStart - kIn - kRent - 8'000)},
        {own_usdc, std::nullopt, token_account(kUsdc, kWallet, 15'000'000)}},
       exact_fee, ""},
      // The limit is the input and the fee to the lamport.
      {"one lamport beyond the fee",
       {{kWallet, system_account(kStart), system_account(kStart - kIn - kRent - 8'000 - 1)},
        {own_usdc, std::nullopt, token_account(kUsdc, kWallet, 15'000'000)}},
       exact_fee,
       "The node's trial run shows this swap taking 0.100008001 SOL from your wallet, more than the 0.100008 SOL "
       "you were shown with its fees." + nothing},
      {"SOL drained",
       {{kWallet, system_account(kStart), system_account(kStart - kIn - 1'500'000'000)}}, sells_sol,
       "The node's trial run shows this swap taking 1.6 SOL from your wallet, more than the 0.1001 SOL you were "
       "shown with its fees." + nothing},
      {"wrapped SOL closed to a stranger",
       {{kWallet, system_account(kStart), system_account(kStart - 5'000)},
        {own_wrapped, token_account(kWrappedSol, kWallet, kIn, kIn + kRent), std::nullopt}},
       sells_usdc,
       "The node's trial run shows this swap taking 0.10204428 SOL from your wallet, more than the 0.0001 SOL "
       "you were shown with its fees." + nothing},
      {"more of the input than shown",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kWallet, 0)}}, sells_usdc,
       "The node's trial run shows this swap taking 3000000 raw units of the token you pay, more than the 1000000 "
       "you were shown." + nothing},
      {"another token taken",
       {{own_other, token_account(kOther, kWallet, 70), token_account(kOther, kWallet, 0)}}, sells_sol,
       "The node's trial run shows this swap taking 70 raw units of another token of yours (mint " + kOther.text() +
           ")." + nothing},
      {"a new delegate",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000),
         token_account(kUsdc, kWallet, 3'000'000, kRent, kStranger)}},
       sells_sol,
       "The node's trial run shows " + kStranger.text() + " allowed to spend from your token account " +
           own_usdc.text() + "." + nothing},
      {"a new owner",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kStranger, 3'000'000)}},
       sells_sol,
       "The node's trial run shows your token account " + own_usdc.text() + " given to another owner (" +
           kStranger.text() + ")." + nothing},
      // Holding nothing, and its rent within what selling SOL may cost: only the owner tells.
      {"an empty account given to another owner",
       {{own_usdc, token_account(kUsdc, kWallet, 0), token_account(kUsdc, kStranger, 0)}}, sells_sol,
       "The node's trial run shows your token account " + own_usdc.text() + " given to another owner (" +
           kStranger.text() + ")." + nothing},
  };
  for (const auto& c : cases) {
    // Takes the changes as plain data, with no node involved. An account missing from the list is
    // simply not judged, so each case lists only what it needs.
    auto checked = swap_trial::check_changes(c.changes, c.shown);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.refusal) << c.name;
  }
}

// Accounts the wallet has authority over, in the layouts their programs write.
rpc::Account stake_account(const PublicKey& staker, const PublicKey& withdrawer, std::uint64_t lamports) {
  rpc::Account a;
  a.owner = std::string(tx::kStakeProgram);
  a.lamports = lamports;
  // A stake account of 200 bytes: the state number at 0, the staker at 12 and the withdrawer at
  // 44. The two authorities are separate arguments because holding either one makes the account
  // the wallet's concern.
  a.data.assign(200, 0);
  a.data[0] = 2;  // delegated
  std::memcpy(a.data.data() + 12, staker.bytes().data(), 32);
  std::memcpy(a.data.data() + 44, withdrawer.bytes().data(), 32);
  return a;
}
rpc::Account nonce_account(const PublicKey& authority, const PublicKey& nonce) {
  rpc::Account a;
  // A nonce account belongs to the System program just as a plain wallet does. Only its 80 bytes
  // of data tell the two apart.
  a.owner = std::string(tx::kSystemProgram);
  a.lamports = 1'447'680;
  a.data.assign(80, 0);
  a.data[0] = 1;
  a.data[4] = 1;  // initialised
  // The authority is at 8 and the stored nonce at 40. Advancing changes the nonce and nothing
  // else, so such a case shows no movement of SOL.
  std::memcpy(a.data.data() + 8, authority.bytes().data(), 32);
  std::memcpy(a.data.data() + 40, nonce.bytes().data(), 32);
  return a;
}
rpc::Account mint_account(const PublicKey& authority, std::uint64_t supply) {
  rpc::Account a;
  a.owner = std::string(tx::kTokenProgram);
  a.lamports = 1'461'600;
  // A mint is 82 bytes: the flag for its mint authority at 0 with the key at 4, the supply at 36,
  // the decimals at 44, the initialized flag at 45. The freeze authority is left absent here.
  a.data.assign(82, 0);
  a.data[0] = 1;
  std::memcpy(a.data.data() + 4, authority.bytes().data(), 32);
  for (int i = 0; i < 8; ++i) a.data[36 + i] = static_cast<std::uint8_t>(supply >> (8 * i));
  a.data[44] = 6;
  a.data[45] = 1;
  return a;
}

// Takes a finished mint by value and returns the changed copy. The freeze authority has its flag
// at 46 and its key at 50, apart from the mint authority, so the two can belong to different keys.
rpc::Account with_freeze_authority(rpc::Account mint, const PublicKey& authority) {
  mint.data[46] = 1;
  std::memcpy(mint.data.data() + 50, authority.bytes().data(), 32);
  return mint;
}
// A Token-2022 mint of `authority` with one extension, its value starting
// with `keys` (each 32 bytes, as the program writes its optional authorities).
rpc::Account token_2022_mint(const PublicKey& authority, std::uint64_t supply, std::uint16_t extension,
                             std::vector<PublicKey> keys, std::size_t value_size) {
  rpc::Account a = mint_account(authority, supply);
  a.owner = std::string(tx::kToken2022Program);
  // Extensions start after the size of a token account, so the 82-byte mint is first padded with
  // zeros to 165. The type byte then tells a mint from a token account, which would otherwise
  // share this length.
  a.data.resize(165, 0);
  a.data.push_back(1);  // a mint, after the base a token account would have
  // The extension's number and length are 16-bit little-endian fields, and the high byte of each
  // is written as 0. Both must therefore be below 256, as the largest length used here, 108, is.
  a.data.push_back(static_cast<std::uint8_t>(extension));
  a.data.push_back(0);
  a.data.push_back(static_cast<std::uint8_t>(value_size));
  a.data.push_back(0);
  // The value begins at 170: 165 bytes of base, one type byte and four of header. The keys follow
  // one another from there, at 170 and 202, and value_size must be at least 32 times their number
  // because the copies are not bounded.
  const std::size_t value_at = a.data.size();
  a.data.resize(value_at + value_size, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::memcpy(a.data.data() + value_at + 32 * i, keys[i].bytes().data(), 32);
  }
  return a;
}
rpc::Account vote_account(const PublicKey& withdrawer, std::uint64_t lamports) {
  rpc::Account a;
  a.owner = std::string(tx::kVoteProgram);
  a.lamports = lamports;
  a.data.assign(200, 0);
  a.data[0] = 2;  // the current version
  // The node's key is neither the wallet nor the stranger, so the withdrawer alone decides whose
  // account it is.
  std::memcpy(a.data.data() + 4, key_n(30).bytes().data(), 32);  // the node
  std::memcpy(a.data.data() + 36, withdrawer.bytes().data(), 32);
  return a;
}
rpc::Account lookup_table(const PublicKey& authority, std::size_t addresses) {
  rpc::Account a;
  a.owner = std::string(txcheck::kLookupTableProgram);
  a.lamports = 1'000'000;
  // A header of 56 bytes followed by 32 for each address, so going from two addresses to three
  // grows the data from 120 to 152 bytes. That growth is the only difference in the extended
  // cases.
  a.data.assign(56 + 32 * addresses, 0);
  a.data[0] = 1;   // a table
  a.data[21] = 1;  // with an authority
  std::memcpy(a.data.data() + 22, authority.bytes().data(), 32);
  return a;
}

// However the balances add up, no account the wallet holds authority over
// may change in the trial run but its own token accounts within the swap.
TEST(SwapOrderCheck, TheTrialRunMayChangeNoOtherAccountTheWalletHasAuthorityOver) {
  // The least output is 0, so a run that delivers nothing is not refused for that. Any refusal in
  // this table comes from the account that changed.
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, kGetsUsdc, std::nullopt};
  const PublicKey stake = key_n(7);
  const PublicKey nonce = key_n(8);
  const PublicKey mint = key_n(9);
  // Owned by the stranger but with the wallet as delegate. The wallet can spend from it without
  // owning it, so a drain through the wallet's signature would show up nowhere in the wallet's own
  // balances.
  const PublicKey delegated = ata(kStranger, kUsdc);
  const PublicKey vote = key_n(14);
  const PublicKey table = key_n(15);
  const std::string nothing = " Nothing was signed.";
  // The sentence is the same for every kind of account. Only the kind's name and the key differ.
  const auto changing = [&](const char* what, const PublicKey& key) {
    return "The node's trial run shows this swap changing your " + std::string(what) + " " + key.text() +
           ", which a swap never touches." + nothing;
  };
  // Cases come in pairs where they can: the same change is refused with the wallet as authority
  // and accepted with a stranger. Being listed is no offence either, as the stake account left
  // exactly as it was passes. Authority is judged from the state before the run, so handing the
  // account away does not hide it.
  struct Case {
    const char* name;
    AccountChange change;
    std::string refusal;
  } cases[] = {
      {"the wallet's stake withdrawn to a stranger",
       {stake, stake_account(kWallet, kWallet, 3'002'300'000), stake_account(kWallet, kWallet, 2'282'880)},
       changing("stake account", stake)},
      {"the wallet's stake handed to a stranger",
       {stake, stake_account(kWallet, kWallet, 3'002'300'000), stake_account(kStranger, kStranger, 3'002'300'000)},
       changing("stake account", stake)},
      {"a stake the wallet only stakes, closed",
       {stake, stake_account(kWallet, kStranger, 3'002'300'000), std::nullopt}, changing("stake account", stake)},
      {"the wallet's stake listed and left alone",
       {stake, stake_account(kWallet, kWallet, 3'002'300'000), stake_account(kWallet, kWallet, 3'002'300'000)}, ""},
      {"a stranger's stake drained",
       {stake, stake_account(kStranger, kStranger, 3'002'300'000), stake_account(kStranger, kStranger, 0)}, ""},
      {"a nonce the wallet authorises, advanced",
       {nonce, nonce_account(kWallet, key_n(20)), nonce_account(kWallet, key_n(21))}, changing("nonce account", nonce)},
      {"a token account the wallet may spend from, drained",
       {delegated, token_account(kUsdc, kStranger, 5'000'000, 2'039'280, kWallet),
        token_account(kUsdc, kStranger, 0, 2'039'280, kWallet)},
       changing("token account", delegated)},
      {"a mint the wallet mints, minted",
       {mint, mint_account(kWallet, 1'000), mint_account(kWallet, 1'000'000'000)}, changing("mint", mint)},
      {"a stranger's mint, minted", {mint, mint_account(kStranger, 1'000), mint_account(kStranger, 2'000)}, ""},
      {"a mint the wallet only freezes, minted",
       {mint, with_freeze_authority(mint_account(kStranger, 1'000), kWallet),
        with_freeze_authority(mint_account(kStranger, 2'000), kWallet)},
       changing("mint", mint)},
      {"a stranger's mint the stranger freezes, minted",
       {mint, with_freeze_authority(mint_account(kStranger, 1'000), kStranger),
        with_freeze_authority(mint_account(kStranger, 2'000), kStranger)},
       ""},
      {"a vote account the wallet withdraws, drained",
       {vote, vote_account(kWallet, 5'000'000'000), vote_account(kWallet, 1'000'000)}, changing("vote account", vote)},
      {"a stranger's vote account, drained",
       {vote, vote_account(kStranger, 5'000'000'000), vote_account(kStranger, 1'000'000)}, ""},
      {"a lookup table the wallet holds, extended",
       {table, lookup_table(kWallet, 2), lookup_table(kWallet, 3)}, changing("address lookup table", table)},
      {"a stranger's lookup table, extended", {table, lookup_table(kStranger, 2), lookup_table(kStranger, 3)}, ""},
  };
  for (const auto& c : cases) {
    // One change at a time is judged, so no other account's gain or loss can affect the result.
    auto checked = swap_trial::check_changes({c.change}, sells_sol);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.refusal) << c.name;
  }
}

// A Token-2022 mint names more authorities than its two: any of them held
// by the wallet makes the mint the wallet's, which a swap never changes.
TEST(SwapOrderCheck, AToken2022MintIsTheWalletsWhicheverAuthorityItHolds) {
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, kGetsUsdc, std::nullopt};
  const PublicKey mint = key_n(16);
  const std::string refused = "The node's trial run shows this swap changing your mint " + mint.text() +
                              ", which a swap never touches. Nothing was signed.";
  // Transfer-fee config: the fee authority, the withheld-withdraw authority,
  // the withheld amount and two fees of 18 bytes.
  constexpr std::uint16_t kTransferFee = 1;
  // The sum of the parts: 32 + 32 for the two keys, 8 for the withheld amount and 2 times 18 for
  // the fees.
  constexpr std::size_t kTransferFeeSize = 108;
  constexpr std::uint16_t kPermanentDelegate = 12;
  // Token metadata: its update authority, the mint, then empty name, symbol, URI and pairs.
  constexpr std::uint16_t kTokenMetadata = 19;
  // Two keys of 32 bytes and four empty fields of 4 bytes each, 64 + 16. The keys alone fill the
  // first 64, so the helper's copies stay inside the value.
  constexpr std::size_t kMetadataSize = 80;
  // The order of the keys carries the meaning. In the transfer-fee extension either position is an
  // authority, but in the metadata the second key only says which mint is described, so the wallet
  // standing there gives it no power over the mint.
  struct Case {
    const char* name;
    std::uint16_t extension;
    std::vector<PublicKey> keys;
    std::size_t size;
    std::string refusal;
  } cases[] = {
      {"its transfer-fee authority", kTransferFee, {kWallet, kStranger}, kTransferFeeSize, refused},
      {"its withheld-withdraw authority", kTransferFee, {kStranger, kWallet}, kTransferFeeSize, refused},
      {"its permanent delegate", kPermanentDelegate, {kWallet}, 32, refused},
      {"its metadata's update authority", kTokenMetadata, {kWallet, mint}, kMetadataSize, refused},
      {"every authority a stranger's", kTransferFee, {kStranger, kStranger}, kTransferFeeSize, ""},
      {"a metadata naming the wallet only as its mint's", kTokenMetadata, {kStranger, kWallet}, kMetadataSize, ""},
  };
  for (const auto& c : cases) {
    // The mint authority of the base is the stranger in every row, so only the extension can tie
    // the mint to the wallet. The supply rises from 1,000 to 2,000 each time, which gives the
    // check a change to judge.
    const AccountChange change{mint, token_2022_mint(kStranger, 1'000, c.extension, c.keys, c.size),
                               token_2022_mint(kStranger, 2'000, c.extension, c.keys, c.size)};
    auto checked = swap_trial::check_changes({change}, sells_sol);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.refusal) << c.name;
  }
}

// The wallet's own account pays every fee and holds its SOL only as a bare
// System account, and its token accounts stay what they are: a run that
// changes what they are is refused, whatever the balances say.
TEST(SwapOrderCheck, TheTrialRunKeepsWhatTheWalletsAccountsAre) {
  // The input is USDC and the least output is 0, so a wallet that loses only 5,000 lamports is
  // within what was shown. The balances give no reason to refuse any row of this table.
  const Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, kGetsSol, std::nullopt};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  constexpr std::uint64_t kStart = 2'000'000'000;
  const std::string nothing = " Nothing was signed.";
  // Builds the wallet's state after the run with one property altered at a time. The 5,000
  // lamports taken off are an ordinary fee, and the first case shows that this alone is accepted.
  const auto wallet_after = [](const std::string& owner, std::size_t data, bool executable) {
    rpc::Account a = system_account(kStart - 5'000);
    a.owner = owner;
    a.data.assign(data, 0);
    a.executable = executable;
    return a;
  };
  const std::string system(tx::kSystemProgram);
  const std::string written = "The node's trial run shows this swap writing into your wallet's account, after which "
                              "it could no longer pay a fee." + nothing;
  // Each of the three altered token accounts keeps its mint, owner and amount. Only the program,
  // the size or the executable flag differs, so a check that compared balances and owners would
  // see nothing.
  rpc::Account moved_program = token_account(kUsdc, kWallet, 3'000'000);
  moved_program.owner = std::string(tx::kToken2022Program);
  rpc::Account grown = token_account(kUsdc, kWallet, 3'000'000);
  // Five bytes more than the 165 of a plain token account, all zero, so the fields before them
  // read exactly as they did.
  grown.data.resize(170, 0);
  rpc::Account executable_token = token_account(kUsdc, kWallet, 3'000'000);
  executable_token.executable = true;
  const std::string turned = "The node's trial run shows your token account " + own_usdc.text() +
                             " turned into another kind of account (its program, size or executable flag changed), "
                             "which a swap never does." + nothing;
  // The wallet's own account gets two different texts: one for a new owner program, which could
  // take the SOL later, and one for data or an executable flag, after which it can no longer pay
  // fees. The three token account changes share a single text.
  struct Case {
    const char* name;
    std::vector<AccountChange> changes;
    std::string refusal;
  } cases[] = {
      {"the wallet's account as it was", {{kWallet, system_account(kStart), wallet_after(system, 0, false)}}, ""},
      // Assigned to a program by invocation, no SOL moves; its owner takes it later.
      {"the wallet's account given to another program",
       {{kWallet, system_account(kStart), wallet_after(kPool.text(), 0, false)}},
       "The node's trial run shows this swap giving your wallet's account to the program " + kPool.text() +
           ", which could then take your SOL without your signature." + nothing},
      {"data allocated on the wallet's account", {{kWallet, system_account(kStart), wallet_after(system, 10, false)}},
       written},
      {"the wallet's account made executable", {{kWallet, system_account(kStart), wallet_after(system, 0, true)}},
       written},
      {"the wallet's token account moved to another program",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), moved_program}}, turned},
      {"the wallet's token account grown", {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), grown}}, turned},
      {"the wallet's token account made executable",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), executable_token}}, turned},
      {"the wallet's token account paying the input",
       {{own_usdc, token_account(kUsdc, kWallet, 3'000'000), token_account(kUsdc, kWallet, 2'000'000)}}, ""},
  };
  for (const auto& c : cases) {
    // The last row, an ordinary payment of 1,000,000 raw units, has to keep passing: it shows that
    // a changed amount alone does not count as turning the account into something else.
    auto checked = swap_trial::check_changes(c.changes, sells_usdc);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace tarn_core::swap_order
