#include "ui/pages/signer/runs/stake.hpp"

#include <limits>
#include <vector>

#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::uint64_t kStakeSpace = 200;
constexpr std::uint64_t kFallbackStakeMinimum = tarn_core::format::kLamportsPerSol;

tc::Result<std::string> create_and_delegate(const StakeInputs& in, const tc::rpc::Rpc& rpc,
                                            const ctx::Unlocked& wallet, const SignerRequest& request,
                                            const BeforeSend& before_send) {
  const std::uint64_t lamports = in.lamports;
  if (lamports == 0) return tc::Error::message("Invalid stake amount");
  auto network_minimum = rpc.get_stake_minimum_delegation();
  const std::uint64_t minimum = network_minimum ? *network_minimum : kFallbackStakeMinimum;
  if (lamports < minimum) {
    return tc::Error::message("Solana requires at least " + tc::format::format_sol(minimum) +
                              " SOL to stake (you entered " + tc::format::format_sol(lamports) + " SOL)");
  }
  auto rent = rpc.get_min_rent(kStakeSpace);
  if (!rent) return std::move(rent).error();
  const auto stake = tc::keypair::Keypair::generate();  // wiped when it goes out of scope
  const tc::tx::PublicKey stake_address(stake.pubkey());
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  if (!in.vote_account) return tc::Error::message("Invalid vote account");
  const tc::tx::PublicKey& vote = *in.vote_account;
  const std::uint64_t funded =
      *rent > std::numeric_limits<std::uint64_t>::max() - lamports ? std::numeric_limits<std::uint64_t>::max()
                                                                     : lamports + *rent;
  auto create = tc::tx::create_account(*me, stake_address, funded, kStakeSpace, tc::tx::ids::kStakeProgram);
  if (!create) return std::move(create).error();
  auto init = tc::tx::stake_initialize(stake_address, *me, *me);
  if (!init) return std::move(init).error();
  std::vector<tc::tx::Instruction> ixs;
  ixs.push_back(std::move(*create));
  ixs.push_back(std::move(*init));
  ixs.push_back(tc::tx::stake_delegate(stake_address, vote, *me));
  return send_signed_extra(rpc, wallet, std::move(ixs), stake, request, before_send);
}

}  // namespace

tc::Result<std::string> run_stake(const StakeInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                  const SignerRequest& request, const BeforeSend& before_send) {
  switch (in.action) {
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
      if (*balance != *in.shown_lamports) {
        return tc::Error::message("The stake account now holds " + tc::format::format_sol(*balance) + " SOL, not the " +
                                  tc::format::format_sol(*in.shown_lamports) + " SOL shown. Nothing was signed.");
      }
      auto me = tc::tx::PublicKey::parse(wallet.address);
      if (!me) return std::move(me).error();
      return send_signed(rpc, wallet, {tc::tx::stake_withdraw(*in.stake_account, *me, *me, *balance)}, request,
                         before_send);
    }
    case StakeAction::CreateAndDelegate: break;
  }
  return create_and_delegate(in, rpc, wallet, request, before_send);
}

}  // namespace tarn_vault::pages::signer
