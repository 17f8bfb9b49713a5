#include "ui/pages/signer/runs/burn.hpp"

#include <charconv>

#include "core/model/format.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/runs/budget.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

std::optional<std::uint64_t> raw_amount(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

tc::Result<std::uint64_t> burn_amount(std::string_view text) {
  if (text.empty()) return std::uint64_t{1};
  auto value = raw_amount(text);
  if (!value) return tc::Error::message("Invalid burn amount \"" + std::string(text) + "\": give whole raw units");
  if (*value == 0) return tc::Error::message("Burn amount is 0: nothing to burn");
  return *value;
}

tc::Result<BurnInputs> burn_inputs(const SignerRequest& request) {
  BurnInputs in;
  in.mint = request.text(sv::kBurnMint);
  if (!tc::format::looks_like_pubkey(in.mint)) return tc::Error::message("Invalid mint");
  auto amount = burn_amount(request.text(sv::kBurnAmount));
  if (!amount) return std::move(amount).error();
  in.amount = *amount;
  in.program = request.text(sv::kBurnProgram);
  in.account = request.text(sv::kBurnAccount);
  return in;
}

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

tc::Result<BurnPlan> plan_burn(const BurnInputs& in, const std::vector<tc::rpc::TokenBalance>& holdings,
                               const tc::rpc::MintFacts& facts, std::string_view owner) {
  const bool named = tc::format::looks_like_pubkey(in.account);
  const tc::rpc::TokenBalance* holding = nullptr;
  for (const auto& h : holdings) {
    if (h.mint == in.mint && (!named || h.account == in.account)) {
      holding = &h;
      break;
    }
  }
  if (holding == nullptr && named) {
    return tc::Error::message("That token account is not this wallet's account of that mint. Nothing was burned.");
  }
  if (holding == nullptr) {
    return tc::Error::message("This wallet holds 0 of that mint. Wrong CA, or you already burned it.");
  }
  const auto held = raw_amount(holding->amount_raw);
  if (!held || *held == 0) return tc::Error::message("This wallet holds 0 of that mint.");
  BurnPlan plan;
  plan.asset.native = false;
  plan.asset.mint = in.mint;
  plan.asset.program = holding->program.empty() ? facts.program : holding->program;
  plan.asset.decimals = facts.decimals;
  plan.asset.symbol = facts.symbol;
  plan.asset.symbol_source = facts.source;
  plan.held = *held;
  plan.amount = PlannedAmount{in.amount, facts.decimals, tc::format::format_ui_amount(in.amount, facts.decimals)};
  if (in.amount > *held) {
    return tc::Error::message("Burn amount " + plan.amount.shown + " is more than the " +
                              tc::format::format_ui_amount(*held, facts.decimals) +
                              " this account holds. Nothing was burned.");
  }
  plan.account = holding->account;
  if (plan.account.empty()) {
    auto derived = tc::tx::associated_token_address(owner, in.mint, plan.asset.program);
    if (!derived) return std::move(derived).error();
    plan.account = std::move(*derived);
  }
  return plan;
}

tc::Result<BurnPlan> read_burn(const tc::rpc::Rpc& rpc, const BurnInputs& in, std::string_view owner) {
  auto facts = tc::rpc::mint_facts(rpc, in.mint);
  if (!facts) return std::move(facts).error();
  auto holdings = rpc.get_tokens(std::string(owner));
  if (!holdings) return std::move(holdings).error();
  return plan_burn(in, *holdings, *facts, owner);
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
  auto ixs = burn_instructions(shown.account, shown.asset.mint, wallet.address, shown.amount.raw, shown.held,
                               shown.asset.program);
  if (!ixs) return std::move(ixs).error();
  return send_signed(rpc, wallet, std::move(*ixs), request, before_send);
}

}  // namespace tarn_vault::pages::signer
