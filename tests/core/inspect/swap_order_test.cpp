// The swap order check against transactions built with the core's own
// instruction builders: a swap's own steps pass, every way of paying or
// empowering another key from the wallet is refused with its reason, and the
// trial run's balance changes are held to what was shown.
#include "core/inspect/swap_order.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "core/model/bytes.hpp"
#include "core/model/codec.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"

namespace tarn_core::swap_order {
namespace {

using tx::Instruction;
using tx::PublicKey;

PublicKey key_n(std::uint8_t n) {
  bytes::Pubkey k{};
  k[0] = n;
  k[31] = 9;
  return PublicKey(k);
}

const PublicKey kWallet = key_n(1);
const PublicKey kStranger = key_n(2);
const PublicKey kBlockhash = key_n(3);
const PublicKey kUsdc = key_n(4);
const PublicKey kOther = key_n(5);
const PublicKey kPool = key_n(6);
const PublicKey kWrappedSol = PublicKey::known(tokens::kWrappedSolMint);
const PublicKey kToken = tx::ids::kTokenProgram;

constexpr std::uint64_t kIn = 100'000'000;  // 0.1 SOL
constexpr std::uint64_t kFees = 100'000;

PublicKey ata(const PublicKey& owner, const PublicKey& mint) { return *tx::associated_token_key(owner, mint, kToken); }

Instruction create_ata(const PublicKey& payer, const PublicKey& owner, const PublicKey& mint) {
  return *tx::create_associated_token_account_idempotent(payer, owner, mint, kToken);
}
Instruction sync_native(const PublicKey& account) {
  Instruction ix{kToken, {}, {}};
  ix.accounts.push_back(tx::writable(account));
  ix.data.push_back(17);
  return ix;
}
Instruction approve(const PublicKey& source, const PublicKey& delegate, const PublicKey& owner) {
  Instruction ix{kToken, {}, {}};
  ix.accounts.push_back(tx::writable(source));
  ix.accounts.push_back(tx::readonly(delegate));
  ix.accounts.push_back(tx::signer(owner));
  ix.data.push_back(4);
  for (int i = 0; i < 8; ++i) ix.data.push_back(0xff);
  return ix;
}
// The route: another program, with the wallet signing and its accounts.
Instruction route(const PublicKey& in_account) {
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
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  std::vector<Instruction> ixs{tx::set_compute_unit_limit(300'000),
                               tx::set_compute_unit_price(10'000),
                               create_ata(kWallet, kWallet, kWrappedSol),
                               create_ata(kWallet, kWallet, kUsdc),
                               tx::system_transfer(kWallet, own_wrapped, wrapped),
                               sync_native(own_wrapped),
                               route(own_wrapped),
                               tx::token_close_account(own_wrapped, kWallet, kWallet, kToken)};
  ixs.insert(ixs.end(), extra.begin(), extra.end());
  return ixs;
}

bytes::Bytes wire(const std::vector<Instruction>& ixs, const PublicKey& payer = kWallet) {
  auto out = tx::unsigned_legacy(payer, kBlockhash, ixs);
  EXPECT_TRUE(out.ok()) << out.error().text();
  return out.ok() ? *out : bytes::Bytes{};
}

std::string codec_b64(const bytes::Bytes& b) { return codec::base64_encode(b); }

std::string refusal(const bytes::Bytes& bytes, const Shown& shown) {
  auto checked = check_wire(bytes, shown);
  return checked ? std::string() : checked.error().text();
}

TEST(SwapOrderCheck, ASwapsOwnStepsPassAndEveryOtherUseOfTheWalletIsRefused) {
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, std::nullopt, std::nullopt};
  const Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, std::nullopt, std::nullopt};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  const std::string stranger = kStranger.text();
  const std::string none = "";
  const std::string nothing = " Nothing was signed.";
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
       wire(sol_swap(kIn, {*tx::create_account(kWallet, kStranger, 1, 0, kPool)})), sells_sol,
       "The swap service's transaction spends from or changes your wallet's account in a way a swap never does." + nothing},
      {"unreadable bytes", bytes::Bytes{1, 2, 3}, sells_sol,
       "The swap service's transaction could not be read." + nothing},
      {"no bytes", bytes::Bytes{}, sells_sol, "The swap service's transaction could not be read." + nothing},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.bytes, c.shown), c.refusal) << c.name;
}

// The input and a fee the order declares may leave the wallet's own accounts
// by plain transfers, each up to what was shown; nothing else may.
TEST(SwapOrderCheck, TheInputAndADeclaredFeeArePaidUpToWhatWasShown) {
  Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, std::nullopt, std::nullopt};
  Shown with_sol_fee = sells_usdc;
  with_sol_fee.service_fee = DeclaredFee{kWrappedSol, 5'000};
  Shown with_usdc_fee = sells_usdc;
  with_usdc_fee.service_fee = DeclaredFee{kUsdc, 5'000};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  const PublicKey pool_usdc = ata(kPool, kUsdc);
  const PublicKey own_other = ata(kWallet, kOther);
  const auto pay = [&](const PublicKey& from, std::uint64_t amount) {
    return tx::token_transfer_checked(from, kUsdc, pool_usdc, kWallet, amount, 6, kToken);
  };
  const std::string nothing = " Nothing was signed.";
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

TEST(SwapOrderCheck, AQuotesFeesAreShownWithRoomAndUnreadableOnesAreNot) {
  const bytes::Bytes small = wire(sol_swap(kIn));  // 5,000 + 3,000 lamports
  EXPECT_EQ(fee_allowance(codec_b64(small)), kLeastFeeAllowance);
  const bytes::Bytes big =
      wire({tx::set_compute_unit_limit(1'000'000), tx::set_compute_unit_price(100'000), route(kPool)});
  EXPECT_EQ(fee_allowance(codec_b64(big)), 2 * (5'000 + 100'000u));
  EXPECT_EQ(fee_allowance("not base64 !"), std::nullopt);
}

// A token account's state as the node sends it.
rpc::Account token_account(const PublicKey& mint, const PublicKey& owner, std::uint64_t amount,
                           std::uint64_t lamports = 2'039'280, std::optional<PublicKey> delegate = std::nullopt) {
  rpc::Account a;
  a.owner = std::string(tx::kTokenProgram);
  a.lamports = lamports;
  a.data.assign(165, 0);
  std::memcpy(a.data.data(), mint.bytes().data(), 32);
  std::memcpy(a.data.data() + 32, owner.bytes().data(), 32);
  for (int i = 0; i < 8; ++i) a.data[64 + i] = static_cast<std::uint8_t>(amount >> (8 * i));
  if (delegate) {
    a.data[72] = 1;
    std::memcpy(a.data.data() + 76, delegate->bytes().data(), 32);
  }
  a.data[108] = 1;  // initialized
  return a;
}
rpc::Account system_account(std::uint64_t lamports) {
  rpc::Account a;
  a.owner = std::string(tx::kSystemProgram);
  a.lamports = lamports;
  return a;
}

TEST(SwapOrderCheck, TheTrialRunsBalanceChangesMustAgreeWithWhatWasShown) {
  const Shown sells_sol{kWallet, kWrappedSol, kIn, kFees, ShownOutput{kUsdc, 15'000'000, 6}, std::nullopt};
  Shown wants_more = sells_sol;
  wants_more.output->least = 20'000'000;
  const Shown sells_usdc{kWallet, kUsdc, 1'000'000, kFees, std::nullopt, std::nullopt};
  const Shown buys_sol{kWallet, kUsdc, 1'000'000, kFees, ShownOutput{kWrappedSol, 10'000'000, 9}, std::nullopt};
  Shown with_usdc_fee = sells_usdc;
  with_usdc_fee.service_fee = DeclaredFee{kUsdc, 5'000};
  const PublicKey own_usdc = ata(kWallet, kUsdc);
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  const PublicKey own_other = ata(kWallet, kOther);
  constexpr std::uint64_t kStart = 2'000'000'000;
  constexpr std::uint64_t kRent = 2'039'280;
  const std::string nothing = " Nothing was signed.";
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
  };
  for (const auto& c : cases) {
    auto checked = check_changes(c.changes, c.shown);
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace tarn_core::swap_order
