#include "ui/pages/signer/runs/swap.hpp"

#include <algorithm>
#include <span>

#include "core/inspect/swap_order.hpp"
#include "core/outbound/swap_run.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

tc::swap_run::Outcome not_signed(tc::Error error) {
  return tc::swap_run::Failure{tc::swap_run::Step::Check, std::move(error), std::nullopt};
}

}  // namespace

tc::swap_run::Outcome run_swap(const SwapPlan& plan, const tc::jupiter::Client& client, const ctx::Unlocked& wallet,
                               const tc::rpc::Rpc& rpc, const BeforeSend& before_send,
                               std::chrono::steady_clock::time_point now) {
  const tc::jupiter::Order* order = &plan.order;
  bool ask_again = now - plan.ordered_at > kOrderLifetime || plan.handed_over->load();
  // The sheet shows the order's fees and, picked there, the priority fee the
  // service is asked for: the order signed may take what the sheet's NETWORK
  // FEES line says, and nothing above it.
  const tc::Error unreadable = tc::Error::message(std::string(tc::swap_order::kUnreadable));
  const auto allowance = swap_fee_allowance(plan, client.priority_fee_lamports);
  if (!allowance || !order->wire) return not_signed(unreadable);
  const std::uint64_t fee_lamports = *allowance;
  // The fee picked binds what the wallet pays; a gasless order's fee is the service's.
  const bool held_to_pick = client.priority_fee_lamports && !plan.others_pay_fee;
  if (held_to_pick && tc::fees::check_parsed_against(order->wire->message, *client.priority_fee_lamports)) {
    ask_again = true;
  }
  std::optional<tc::jupiter::Order> fresh;
  if (ask_again) {
    const auto slippage = plan.slippage_bps == 0 ? std::nullopt : std::optional<std::uint16_t>(plan.slippage_bps);
    auto asked = client.order(traded_mint(plan.sell.asset), traded_mint(plan.buy), plan.sell.amount.raw, wallet.address, slippage);
    if (!asked) return not_signed(std::move(asked).error());
    if (auto differs = order_differs(plan, *asked)) return not_signed(tc::Error::message(*differs));
    fresh = std::move(*asked);
    order = &*fresh;
  }
  if (!order->wire) return not_signed(unreadable);
  if (held_to_pick) {
    if (auto blocked = tc::fees::check_parsed_against(order->wire->message, *client.priority_fee_lamports)) {
      return not_signed(tc::Error::message(*blocked));
    }
  }
  auto key = wallet.public_bytes();
  if (!key) return not_signed(std::move(key).error());
  auto shown = shown_to_check(plan, *key, fee_lamports);
  if (!shown) return not_signed(std::move(shown).error());
  if (order == &plan.order) plan.handed_over->store(true);
  // The run's outcome is the sheet's: landed only once the chain says so.
  return tc::swap_run::run(
      client, *order, *shown, rpc,
      [&wallet](std::span<const std::uint8_t> message) { return wallet.sign_message(message); }, before_send);
}

}  // namespace tarn_vault::pages::signer
