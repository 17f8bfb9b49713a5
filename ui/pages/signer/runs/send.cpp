#include "ui/pages/signer/runs/send.hpp"

#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

SendInputs send_inputs(const SendPlan& plan) {
  SendInputs in;
  in.destination = plan.destination;
  if (!plan.asset.native) in.mint = plan.asset.mint;
  in.program = plan.asset.program;
  in.decimals = plan.amount.decimals;
  in.raw_amount = plan.amount.raw;
  return in;
}

tc::Result<std::string> run_send(const SendInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                 const SignerRequest& request, const BeforeSend& before_send) {
  std::vector<tc::tx::Instruction> ixs;
  auto me = tc::tx::PublicKey::parse(wallet.address);
  if (!me) return std::move(me).error();
  const tc::tx::PublicKey* to = &in.destination;
  if (!in.mint) {
    ixs.push_back(tc::tx::system_transfer(*me, *to, in.raw_amount));
  } else {
    // The program that owns the mint, as the review read it from the chain.
    if (!in.program || !tc::programs::ProgramIds::is_token_program(in.program->text())) {
      return tc::Error::message("The token's program is not known; nothing was signed");
    }
    const tc::tx::PublicKey* program = &*in.program;
    const tc::tx::PublicKey* mint = &*in.mint;
    auto source = tc::tx::associated_token_key(*me, *mint, *program);
    if (!source) return std::move(source).error();
    auto target = tc::tx::associated_token_key(*to, *mint, *program);
    if (!target) return std::move(target).error();
    auto create = tc::tx::create_associated_token_account_idempotent(*me, *to, *mint, *program);
    if (!create) return std::move(create).error();
    ixs.push_back(std::move(*create));
    ixs.push_back(tc::tx::token_transfer_checked(*source, *mint, *target, *me, in.raw_amount, in.decimals, *program));
  }
  if (auto memo = send_memo_ix(*me, request)) ixs.push_back(std::move(*memo));
  return send_signed(rpc, wallet, std::move(ixs), request, before_send);
}

}  // namespace tarn_vault::pages::signer
