#include "ui/pages/signer/runs/send.hpp"

#include "core/model/format.hpp"
#include "core/model/programs.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/budget.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

std::string token_program(const tc::rpc::Rpc& rpc, const SendInputs& in) {
  if (auto owner = rpc.token_program_for_mint(in.mint)) return *owner;
  if (tc::programs::ProgramIds::is_token_program(in.program)) return in.program;
  return std::string(tc::programs::kTokenProgram);
}

}  // namespace

tc::Result<SendInputs> send_inputs(const SignerRequest& request) {
  SendInputs in;
  in.destination = request.text(sv::kSendDest);
  in.mint = request.text(sv::kSendMint);
  in.program = request.text(sv::kSendProgram);
  in.decimals = decimals_text(request.text(sv::kSendDecimals)).value_or(9);
  if (!tc::format::looks_like_pubkey(in.destination)) return tc::Error::message("Invalid destination");
  auto raw = tc::format::parse_ui_amount(request.text(sv::kSendAmount), in.decimals);
  if (!raw || *raw == 0) return tc::Error::message("Invalid amount");
  in.raw_amount = *raw;
  return in;
}

tc::Result<std::string> run_send(const SendInputs& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                 const SignerRequest& request) {
  std::vector<tc::tx::Instruction> ixs;
  if (is_native_mint(in.mint)) {
    ixs.push_back(tc::tx::system_transfer(wallet.address, in.destination, in.raw_amount));
  } else {
    const std::string program = token_program(rpc, in);
    auto source = tc::tx::associated_token_address(wallet.address, in.mint, program);
    if (!source) return std::move(source).error();
    auto target = tc::tx::associated_token_address(in.destination, in.mint, program);
    if (!target) return std::move(target).error();
    auto create = tc::tx::create_associated_token_account_idempotent(wallet.address, in.destination, in.mint, program);
    if (!create) return std::move(create).error();
    ixs.push_back(std::move(*create));
    ixs.push_back(tc::tx::token_transfer_checked(*source, in.mint, *target, wallet.address, in.raw_amount,
                                                 in.decimals, program));
  }
  if (auto memo = send_memo_ix(wallet.address, request)) ixs.push_back(std::move(*memo));
  return send_signed(rpc, wallet, std::move(ixs), request);
}

}  // namespace tarn_vault::pages::signer
