#include "ui/pages/signer/runs/stake.hpp"

#include <limits>
#include <vector>

#include "core/model/format.hpp"
#include "core/model/text.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "ui/pages/signer/runs/budget.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

constexpr std::uint64_t kStakeSpace = 200;
constexpr std::uint64_t kFallbackStakeMinimum = tarn_core::format::kLamportsPerSol;

tc::Result<std::string> create_and_delegate(const StakeInputs& in, const tc::rpc::Rpc& rpc,
                                            const ctx::Unlocked& wallet, const SignerRequest& request,
                                            const BeforeSend& before_send) {
  auto lamports = tc::format::parse_ui_amount(in.amount_text, 9);
  if (!lamports) return std::move(lamports).error();
  if (*lamports == 0) return tc::Error::message("Invalid stake amount");
  auto network_minimum = rpc.get_stake_minimum_delegation();
  const std::uint64_t minimum = network_minimum ? *network_minimum : kFallbackStakeMinimum;
  if (*lamports < minimum) {
    return tc::Error::message("Solana requires at least " + tc::format::format_sol(minimum) +
                              " SOL to stake (you entered " + in.amount_text + " SOL)");
  }
  auto rent = rpc.get_min_rent(kStakeSpace);
  if (!rent) return std::move(rent).error();
  const auto stake = tc::keypair::Keypair::generate();  // wiped when it goes out of scope
  const tc::tx::PublicKey stake_address(stake.pubkey());
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  auto vote = tc::tx::PublicKey::parse(in.vote_account);
  if (!vote) return std::move(vote).error();
  const std::uint64_t funded =
      *rent > std::numeric_limits<std::uint64_t>::max() - *lamports ? std::numeric_limits<std::uint64_t>::max()
                                                                     : *lamports + *rent;
  auto create = tc::tx::create_account(*me, stake_address, funded, kStakeSpace, tc::tx::ids::kStakeProgram);
  if (!create) return std::move(create).error();
  auto init = tc::tx::stake_initialize(stake_address, *me, *me);
  if (!init) return std::move(init).error();
  std::vector<tc::tx::Instruction> ixs;
  ixs.push_back(std::move(*create));
  ixs.push_back(std::move(*init));
  ixs.push_back(tc::tx::stake_delegate(stake_address, *vote, *me));
  return send_signed_extra(rpc, wallet, std::move(ixs), stake, request, before_send);
}

}  // namespace

tc::Result<StakeAction> stake_action(std::string_view text) {
  const std::string word = tc::text::ascii_lower(tc::text::trim(text));
  if (word.empty() || word == "stake" || word == "delegate") return StakeAction::CreateAndDelegate;
  if (word == "deactivate" || word == "unstake") return StakeAction::Deactivate;
  if (word == "withdraw") return StakeAction::Withdraw;
  return tc::Error::message("Unknown stake action \"" + std::string(text) + "\": nothing was signed");
}

tc::Result<StakeInputs> stake_inputs(const SignerRequest& request) {
  auto action = stake_action(request.text(sv::kStakeAction));
  if (!action) return std::move(action).error();
  StakeInputs in;
  in.action = *action;
  in.stake_account = request.text(sv::kUnstakeAccount);
  in.amount_text = request.text(sv::kStakeAmount);
  in.vote_account = request.text(sv::kStakeVote);
  return in;
}

tc::Result<std::uint64_t> stake_account_lamports(const tc::rpc::Rpc& rpc, const std::string& account) {
  if (!tc::format::looks_like_pubkey(account)) return tc::Error::message("Invalid stake account");
  auto found = rpc.get_account(account);
  if (!found) return std::move(found).error();
  if (!*found || (*found)->owner != tc::tx::kStakeProgram) {
    return tc::Error::message("No stake account at " + account + " on this network");
  }
  return (*found)->lamports;
}

tc::Result<std::string> run_stake(const StakeInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                  const SignerRequest& request, const BeforeSend& before_send) {
  switch (in.action) {
    case StakeAction::Deactivate: {
      auto account = tc::tx::PublicKey::parse(in.stake_account);
      if (!account) return std::move(account).error();
      auto me = tc::tx::PublicKey::parse(wallet.address);
      if (!me) return std::move(me).error();
      return send_signed(rpc, wallet, {tc::tx::stake_deactivate(*account, *me)}, request, before_send);
    }
    case StakeAction::Withdraw: {
      if (!in.shown_lamports) return tc::Error::message("The stake account's balance was not shown; nothing was signed");
      auto balance = stake_account_lamports(rpc, in.stake_account);
      if (!balance) return std::move(balance).error();
      if (*balance != *in.shown_lamports) {
        return tc::Error::message("The stake account now holds " + tc::format::format_sol(*balance) + " SOL, not the " +
                                  tc::format::format_sol(*in.shown_lamports) + " SOL shown. Nothing was signed.");
      }
      auto account = tc::tx::PublicKey::parse(in.stake_account);
      if (!account) return std::move(account).error();
      auto me = tc::tx::PublicKey::parse(wallet.address);
      if (!me) return std::move(me).error();
      return send_signed(rpc, wallet, {tc::tx::stake_withdraw(*account, *me, *me, *balance)}, request,
                         before_send);
    }
    case StakeAction::CreateAndDelegate: break;
  }
  return create_and_delegate(in, rpc, wallet, request, before_send);
}

}  // namespace tarn_vault::pages::signer
