// The vault's numbered rules over a resolved message: what can hurt the
// wallet (authorities handed over, approvals, closes, drains, durable nonces,
// look-alike payees, unknown programs, spending and fee caps). This file
// parses each instruction once and hands its typed value to the file of its
// family of rules.
#include "core/inspect/rules.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace rules {

void Walk::instruction(std::size_t position, const tx::Instruction& ix, const parsed::Typed& typed) {
  ix_ = &ix;
  position_ = position;
  std::visit(
      [this](const auto& instruction) {
        using Instruction = std::decay_t<decltype(instruction)>;
        // The fee's default units count every instruction but the budget's own.
        if constexpr (std::is_same_v<Instruction, parsed::Other>) {
          if (instruction.program != parsed::Program::ComputeBudget) ++non_budget_;
        } else if constexpr (!std::is_same_v<Instruction, parsed::compute_budget::SetComputeUnitLimit> &&
                             !std::is_same_v<Instruction, parsed::compute_budget::SetComputeUnitPrice>) {
          ++non_budget_;
        }
        on(instruction);
      },
      typed);
}

void Walk::finish() {
  finish_unknown();
  finish_spending();
  finish_fees();
}

}  // namespace rules

std::vector<Finding> evaluate(const ResolvedMessage& message, const ReviewContext& ctx,
                              const rpc::AccountFetch& fetch) {
  std::vector<instructions::Typed> typed;
  typed.reserve(message.instructions.size());
  for (const auto& ix : message.instructions) typed.push_back(instructions::parse(ix));
  return evaluate(message, typed, ctx, fetch);
}

std::vector<Finding> evaluate(const ResolvedMessage& message, const std::vector<instructions::Typed>& typed,
                              const ReviewContext& ctx, const rpc::AccountFetch& fetch) {
  using rules::Key;
  std::vector<Finding> out;
  // Room for a finding per instruction and the few of the whole message.
  out.reserve(message.instructions.size() + 6);
  rules::Me w{ctx.wallet};
  const auto& accounts = message.accounts;
  if (std::none_of(accounts.begin(), accounts.end(), [&](const ResolvedAccount& a) { return a.signer && Key(a.key) == w; })) {
    out.push_back({"This wallet is not a required signer on this transaction.", "SIGNER", kBlock});
  }
  const Key payer = accounts.empty() ? Key() : Key(accounts.front().key);
  if (payer != w) out.push_back({{"Fee payer is ", rules::brief(payer), ", not this wallet."}, "FEE", kInfo});
  const auto others = std::count_if(accounts.begin(), accounts.end(),
                                    [&](const ResolvedAccount& a) { return a.signer && Key(a.key) != w; });
  if (others > 0) out.push_back({"Other signers: " + std::to_string(others) + ".", "SIGNERS", kInfo});

  rules::Walk walk(ctx, w, fetch, out, rules::wallet_initialised(typed, w));
  for (std::size_t i = 0; i < typed.size(); ++i) walk.instruction(i, message.instructions[i], typed[i]);
  walk.finish();

  if (ctx.show_pending) {
    out.push_back({"Not checked yet by the vault: simulated balance changes (R8/R9), Token-2022 mint extensions (R12), "
                   "first-payee USD delay (R17), Jupiter destination owner (R19).",
                   "PENDING", kInfo});
  }
  return out;
}

}  // namespace tarn_core::txcheck
