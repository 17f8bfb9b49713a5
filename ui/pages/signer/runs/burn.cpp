/*
 * Burns the token amount the sheet showed, after reading the account again and comparing it with
 * the shown plan. burn_instructions decides whether the account is closed too, and send_signed
 * adds the fee, signs and sends, so the burn and the close succeed or fail together.
 */
#include "ui/pages/signer/runs/burn.hpp"

#include <charconv>

#include "core/model/format.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

// Amounts are in the token's smallest units. With 500 held, burning 500 gives a burn and a close,
// and burning 499 gives the burn alone. The owner is passed twice to the close, as receiver of the
// rent and as authority.
std::vector<tc::tx::Instruction> burn_instructions(const tc::tx::PublicKey& account, const tc::tx::PublicKey& mint,
                                                  const tc::tx::PublicKey& owner, std::uint64_t amount,
                                                  std::uint64_t held, const tc::tx::PublicKey& program) {
  std::vector<tc::tx::Instruction> ixs;
  ixs.push_back(tc::tx::token_burn(account, mint, owner, amount, program));
  // A close of an account that still holds tokens fails the whole transaction.
  if (amount == held) ixs.push_back(tc::tx::token_close_account(account, owner, owner, program));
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
  auto owner = tc::tx::PublicKey::parse(wallet.address);
  if (!owner) return std::move(owner).error();
  // Both optionals are dereferenced below, so a plan lacking either must stop here.
  if (!shown.asset.mint || !shown.asset.program) return tc::Error::message("The burn's token was not read. Nothing was burned.");
  // Tokens arriving after the second read make the close fail, and the burn is undone with it.
  return send_signed(rpc, wallet,
                     burn_instructions(shown.account, *shown.asset.mint, *owner, shown.amount.raw, shown.held,
                                       *shown.asset.program),
                     request, before_send);
}

}  // namespace tarn_vault::pages::signer
