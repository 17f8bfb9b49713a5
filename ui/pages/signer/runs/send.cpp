/*
 * Carries a send from the plan on the sheet to a signed transaction. send_inputs copies the plan's
 * values, run_send turns them into instructions, and send_signed returns the signature or the
 * error. No amount or mint is read again in between.
 */
#include "ui/pages/signer/runs/send.hpp"

#include "core/tx/send.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

SendInputs send_inputs(const SendPlan& plan) {
  SendInputs in;
  in.destination = plan.destination;
  // An unset mint is what makes run_send build a SOL transfer; program and decimals then go
  // unused.
  if (!plan.asset.native) in.mint = plan.asset.mint;
  in.program = plan.asset.program;
  in.decimals = plan.amount.decimals;
  in.raw_amount = plan.amount.raw;
  return in;
}

tc::Result<std::string> run_send(const SendInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                 const SignerRequest& request, const BeforeSend& before_send) {
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  tc::tx::Send send{*me, in.destination, in.raw_amount, std::nullopt};
  // The program that owns the mint, as the review read it from the chain.
  if (in.mint) send.token = tc::tx::TokenSend{*in.mint, in.program, in.decimals, std::nullopt};
  auto ixs = tc::tx::send_instructions(send);
  if (!ixs) return std::move(ixs).error();
  // The memo, when the request yields one, goes after the transfer in the same transaction, so
  // both land or neither does.
  if (auto memo = send_memo_ix(*me, request)) ixs->push_back(std::move(*memo));
  return send_signed(rpc, wallet, std::move(*ixs), request, before_send);
}

}  // namespace tarn_vault::pages::signer
