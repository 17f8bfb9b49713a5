/*
 * Turns a burn request into a plan checked against what the wallet holds. read_burn fetches the
 * mint's facts and the holdings and hands both to plan_burn, which picks the account, checks the
 * amount and settles the program and address from its arguments. Amounts are compared in raw
 * units; decimals go into the plan and the shown text.
 */
#include "ui/pages/signer/plans/burn.hpp"

#include <charconv>

#include "core/model/digits.hpp"
#include "core/model/format.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/token.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

std::optional<std::uint64_t> raw_amount(std::string_view text) { return tc::text::plus_digits<std::uint64_t>(text); }

tc::Result<std::uint64_t> burn_amount(std::string_view text) {
  // The default is one raw unit, not one whole token: with 6 decimals it is 0.000001.
  if (text.empty()) return std::uint64_t{1};
  auto value = raw_amount(text);
  if (!value) return tc::Error::message("Invalid burn amount \"" + tc::decode::one_line(text, 40) + "\": give whole raw units");
  if (*value == 0) return tc::Error::message("Burn amount is 0: nothing to burn");
  return *value;
}

tc::Result<BurnInputs> burn_inputs(const SignerRequest& request) { return request.burn.result(); }

tc::Result<BurnPlan> plan_burn(const BurnInputs& in, const std::vector<tc::rpc::TokenBalance>& holdings,
                               const tc::rpc::MintFacts& facts, std::string_view owner) {
  const std::string mint = in.mint.text();
  const bool named = in.account.has_value();
  const std::string named_account = named ? in.account->text() : std::string();
  const tc::rpc::TokenBalance* holding = nullptr;
  for (const auto& h : holdings) {
    // Without a named account the first holding of the mint is taken; amounts are not added up
    // across several accounts.
    if (h.mint == mint && (!named || h.account == named_account)) {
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
  // The held amount arrives as text, and one that can't be read is refused just like 0.
  const auto held = raw_amount(holding->amount_raw);
  if (!held || *held == 0) return tc::Error::message("This wallet holds 0 of that mint.");
  BurnPlan plan;
  plan.asset.native = false;
  plan.asset.mint = in.mint;
  // The holding's own program comes before the mint's. It also feeds the address derived below,
  // where another program would give another address.
  auto program = tc::tx::PublicKey::parse(holding->program.empty() ? facts.program : holding->program);
  if (!program) return tc::Error::message("The token account names no readable program. Nothing was burned.");
  plan.asset.program = *program;
  plan.asset.decimals = facts.decimals;
  plan.asset.symbol = facts.symbol;
  plan.asset.symbol_source = facts.source;
  plan.name = facts.name;
  plan.held = *held;
  plan.amount = PlannedAmount{in.amount, facts.decimals, tc::format::format_ui_amount(in.amount, facts.decimals)};
  // Equal amounts pass, so the whole holding can be burned. With 6 decimals, 2000000 against
  // 1500000 held is refused, shown as 2 against 1.5.
  if (in.amount > *held) {
    return tc::Error::message("Burn amount " + plan.amount.shown + " is more than the " +
                              tc::format::format_ui_amount(*held, facts.decimals) +
                              " this account holds. Nothing was burned.");
  }
  std::string account = holding->account;
  // A holding listed without an address is taken to be the owner's associated token account for
  // this mint and program.
  if (account.empty()) {
    auto derived = tc::tx::associated_token_address(owner, mint, plan.asset.program->text());
    if (!derived) return std::move(derived).error();
    account = std::move(*derived);
  }
  auto account_key = tc::tx::PublicKey::parse(account);
  if (!account_key) return tc::Error::message("The token account has an unreadable address. Nothing was burned.");
  plan.account = *account_key;
  return plan;
}

tc::Result<BurnPlan> read_burn(const tc::rpc::Rpc& rpc, const BurnInputs& in, std::string_view owner) {
  // The facts are read first, so a mint that can't be read ends here before the holdings are asked
  // for.
  auto facts = tc::rpc::mint_facts(rpc, in.mint.text());
  if (!facts) return std::move(facts).error();
  auto holdings = rpc.get_tokens(std::string(owner));
  if (!holdings) return std::move(holdings).error();
  return plan_burn(in, *holdings, *facts, owner);
}

}  // namespace tarn_vault::pages::signer
