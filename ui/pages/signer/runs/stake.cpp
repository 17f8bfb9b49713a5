/*
 * Runs the three stake actions, each ending in one transaction. Deactivate and Withdraw act on an
 * existing account and need only the wallet's signature, while a new stake also needs the
 * signature of a key generated for its account. Inputs and chain values are checked before the
 * send, so a refusal there leaves nothing signed.
 */
#include "ui/pages/signer/runs/stake.hpp"

#include <vector>

#include "core/outbound/send_run.hpp"
#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/tx/stake.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

tc::Result<std::string> create_and_delegate(const StakeInputs& in, const tc::rpc::Rpc& rpc,
                                            const ctx::Unlocked& wallet, const SignerRequest& request,
                                            const BeforeSend& before_send) {
  const std::uint64_t lamports = in.lamports;
  // Zero is refused before the node is asked for anything.
  if (lamports == 0) return tc::Error::message("Invalid stake amount");
  const std::uint64_t minimum = tc::send_run::minimum_delegation(rpc);
  // The amount is compared without rent, and the exact minimum passes: with a minimum of
  // 1,000,000,000 lamports, 999,999,999 is refused and 1,000,000,000 goes on.
  if (lamports < minimum) {
    return tc::Error::message("Solana requires at least " + tc::format::format_sol(minimum) +
                              " SOL to stake (you entered " + tc::format::format_sol(lamports) + " SOL)");
  }
  auto rent = rpc.get_min_rent(tc::tx::kStakeAccountSpace);
  if (!rent) return std::move(rent).error();
  // The new account's address is this key's public half, so the key must sign beside the wallet;
  // it has to live until send_signed_extra returns, as that call borrows it.
  const auto stake = tc::keypair::Keypair::generate();  // wiped when it goes out of scope
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  if (!in.vote_account) return tc::Error::message("Invalid vote account");
  auto ixs = tc::tx::delegate_new_stake(*me, tc::tx::PublicKey(stake.pubkey()), *in.vote_account, lamports, *rent);
  if (!ixs) return std::move(ixs).error();
  return send_signed_extra(rpc, wallet, std::move(*ixs), stake, request, before_send);
}

}  // namespace

tc::Result<std::string> run_stake(const StakeInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                  const SignerRequest& request, const BeforeSend& before_send) {
  switch (in.action) {
    // No amount is involved here, so unlike Withdraw this compares no balance with the sheet.
    case StakeAction::Deactivate: {
      if (!in.stake_account) return tc::Error::message("Invalid stake account");
      const tc::tx::PublicKey& account = *in.stake_account;
      auto me = tc::tx::PublicKey::parse(wallet.address);
      if (!me) return std::move(me).error();
      return send_signed(rpc, wallet, {tc::tx::stake_deactivate(account, *me)}, request, before_send);
    }
    case StakeAction::Withdraw: {
      if (!in.shown_lamports) return tc::Error::message("The stake account's balance was not shown; nothing was signed");
      auto balance = stake_account_lamports(rpc, in.stake_account);
      if (!balance) return std::move(balance).error();
      // A difference either way stops the withdrawal: if 2 SOL was shown and a reward has made it
      // 2.01, the user has to see the new figure first.
      if (*balance != *in.shown_lamports) {
        return tc::Error::message("The stake account now holds " + tc::format::format_sol(*balance) + " SOL, not the " +
                                  tc::format::format_sol(*in.shown_lamports) + " SOL shown. Nothing was signed.");
      }
      auto me = tc::tx::PublicKey::parse(wallet.address);
      if (!me) return std::move(me).error();
      // The wallet fills both key places, so the lamports come back to the wallet that signs.
      return send_signed(rpc, wallet, {tc::tx::stake_withdraw(*in.stake_account, *me, *me, *balance)}, request,
                         before_send);
    }
    // Leaves the switch for the create_and_delegate call below it.
    case StakeAction::CreateAndDelegate: break;
  }
  return create_and_delegate(in, rpc, wallet, request, before_send);
}

}  // namespace tarn_vault::pages::signer
