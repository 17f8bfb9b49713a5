#include "ui/pages/signer/runs/swap.hpp"

#include <algorithm>

#include "core/inspect/swap_order.hpp"
#include "core/inspect/wire.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// What is noted of a signed swap before the service sends it. When the
// service signs the first slot itself the id is not known yet: noted without
// one, it is never looked up and never signed again.
tc::Result<tc::rpc::SentTransaction> swap_sent(const std::string& signed_b64, const tc::rpc::Rpc& rpc) {
  auto wire = tc::tx::decode_b64(signed_b64);
  if (!wire) return std::move(wire).error();
  // The order's blockhash is no newer than the latest, so its last valid
  // height is no later than the latest's: waiting to that is waiting enough.
  auto latest = rpc.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  if (auto sent = tc::rpc::sent_transaction(*wire, latest->second)) return sent;
  auto parts = tc::txcheck::split_wire(*wire);
  if (!parts) return tc::Error::message(parts.error());
  auto message = tc::txcheck::parse_message(parts->message);
  if (!message) return tc::Error::message(message.error());
  return tc::rpc::SentTransaction{"", message->recent_blockhash.text(), latest->second, "", ""};
}

}  // namespace

tc::Result<void> check_order(const SwapPlan& plan, const tc::jupiter::Order& order, const tc::bytes::Pubkey& wallet,
                             const tc::rpc::Rpc& rpc, std::uint64_t fee_lamports) {
  if (!order.transaction || order.transaction->empty()) {
    return tc::Error::message("The swap service sent no transaction. Nothing was signed.");
  }
  auto shown = shown_to_check(plan, wallet, fee_lamports);
  if (!shown) return std::move(shown).error();
  return tc::swap_order::check(*order.transaction, *shown, rpc);
}

tc::Result<std::string> run_swap(const SwapPlan& plan, const tc::jupiter::Client& client, const ctx::Unlocked& wallet,
                                 const tc::rpc::Rpc& rpc, const BeforeSend& before_send,
                                 std::chrono::steady_clock::time_point now) {
  const tc::jupiter::Order* order = &plan.order;
  std::uint64_t fee_lamports = plan.fee_lamports;
  bool ask_again = now - plan.ordered_at > kOrderLifetime;
  if (client.priority_fee_lamports) {
    // The sheet shows the order's fees and, picked there, the priority fee the
    // service is asked for: the order signed may take its signatures and that
    // priority fee, or the order's fees as shown, and nothing above both.
    const std::uint64_t picked = *client.priority_fee_lamports;
    const auto shown_fee = tc::swap_order::order_fee(*order->transaction);
    if (!shown_fee) return tc::Error::message("The swap service's transaction could not be read. Nothing was signed.");
    const std::uint64_t with_picked = tc::swap_order::OrderFee{shown_fee->signature_lamports, picked}.total();
    fee_lamports = std::max(fee_lamports, with_picked);
    if (tc::fees::check_wire_against(*order->transaction, picked)) ask_again = true;
  }
  std::optional<tc::jupiter::Order> fresh;
  if (ask_again) {
    const auto slippage = plan.slippage_bps == 0 ? std::nullopt : std::optional<std::uint16_t>(plan.slippage_bps);
    auto asked = client.order(traded_mint(plan.sell.asset), traded_mint(plan.buy), plan.sell.amount.raw, wallet.address, slippage);
    if (!asked) return std::move(asked).error();
    if (auto differs = order_differs(plan, *asked)) return tc::Error::message(*differs);
    fresh = std::move(*asked);
    order = &*fresh;
  }
  if (client.priority_fee_lamports) {
    if (auto blocked = tc::fees::check_wire_against(*order->transaction, *client.priority_fee_lamports)) {
      return tc::Error::message(*blocked);
    }
  }
  auto key = wallet.public_bytes();
  if (!key) return std::move(key).error();
  if (auto checked = check_order(plan, *order, *key, rpc, fee_lamports); !checked) return std::move(checked).error();
  auto signed_b64 = client.sign_order_with(*order, *key, [&wallet](std::span<const std::uint8_t> message) {
    return wallet.sign_message(message);
  });
  if (!signed_b64) return std::move(signed_b64).error();
  if (before_send) {
    auto sent = swap_sent(*signed_b64, rpc);
    if (!sent) return tc::Error::message("The swap could not be noted before sending, so it was not sent: " + sent.error().text());
    if (auto noted = before_send(*sent); !noted) {
      return tc::Error::message("The swap could not be noted before sending, so it was not sent: " + noted.error().text());
    }
  }
  auto done = client.execute(*signed_b64, order->request_id);
  if (!done) return std::move(done).error();
  return done->signature;
}

}  // namespace tarn_vault::pages::signer
