#include "ui/pages/signer/runs/burn.hpp"

#include <charconv>

#include "core/model/format.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/budget.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<std::vector<tc::tx::Instruction>> burn_instructions(std::string_view account, std::string_view mint,
                                                               std::string_view owner, std::uint64_t amount,
                                                               std::uint64_t held, std::string_view program) {
  auto account_key = tc::tx::PublicKey::parse(account);
  if (!account_key) return std::move(account_key).error();
  auto mint_key = tc::tx::PublicKey::parse(mint);
  if (!mint_key) return std::move(mint_key).error();
  auto owner_key = tc::tx::PublicKey::parse(owner);
  if (!owner_key) return std::move(owner_key).error();
  auto program_key = tc::tx::PublicKey::parse(program);
  if (!program_key) return std::move(program_key).error();
  std::vector<tc::tx::Instruction> ixs;
  ixs.push_back(tc::tx::token_burn(*account_key, *mint_key, *owner_key, amount, *program_key));
  // A close of an account that still holds tokens fails the whole transaction.
  if (amount == held) ixs.push_back(tc::tx::token_close_account(*account_key, *owner_key, *owner_key, *program_key));
  return ixs;
}

tc::Result<std::string> run_burn(const BurnPlan& shown, const BurnInputs& in, const tc::rpc::Rpc& rpc,
                                 const ctx::Unlocked& wallet, const SignerRequest& request,
                                 const BeforeSend& before_send) {
  // What is signed is what the sheet showed, as the chain still holds it.
  auto now = read_burn(rpc, in, wallet.address);
  if (!now) return std::move(now).error();
  if (*now != shown) {
    return tc::Error::message("The account now holds " + tc::format::format_ui_amount(now->held, now->asset.decimals) +
                              ", not the " + tc::format::format_ui_amount(shown.held, shown.asset.decimals) +
                              " shown. Nothing was burned.");
  }
  auto ixs = burn_instructions(shown.account, shown.asset.mint_text(), wallet.address, shown.amount.raw, shown.held,
                               shown.asset.program ? shown.asset.program->text() : std::string());
  if (!ixs) return std::move(ixs).error();
  return send_signed(rpc, wallet, std::move(*ixs), request, before_send);
}

}  // namespace tarn_vault::pages::signer
