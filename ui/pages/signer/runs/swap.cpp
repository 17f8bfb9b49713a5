#include "ui/pages/signer/runs/swap.hpp"

#include "core/inspect/swap_order.hpp"
#include "core/model/format.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/fees.hpp"
#include "core/inspect/wire.hpp"
#include "core/net/token_facts.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<std::uint8_t> swap_in_decimals(const tc::rpc::Rpc& rpc, const SignerRequest& request) {
  auto asset = plan_asset(request.text(sv::kSwapIn), request.text(sv::kSwapInDecimals),
                          [&rpc](const std::string& mint) { return tc::rpc::mint_facts(rpc, mint); });
  if (!asset) return std::move(asset).error();
  return asset->decimals;
}

tc::Result<SwapInputs> swap_inputs(const tc::rpc::Rpc& rpc, std::uint16_t settings_slippage_bps,
                                   const SignerRequest& request) {
  SwapInputs in;
  in.in_mint = request.text(sv::kSwapIn);
  in.out_mint = request.text(sv::kSwapOut);
  if (settings_slippage_bps != 0) in.slippage_bps = settings_slippage_bps;
  auto decimals = swap_in_decimals(rpc, request);
  if (!decimals) return std::move(decimals).error();
  auto raw = tc::format::parse_ui_amount(request.text(sv::kSwapAmount), *decimals);
  if (!raw || *raw == 0) return tc::Error::message("Invalid swap amount");
  in.raw_amount = *raw;
  return in;
}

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

tc::Result<void> check_order(const SwapInputs& in, const tc::jupiter::Order& order, const tc::bytes::Pubkey& wallet,
                             const tc::rpc::Rpc& rpc) {
  if (!order.transaction || order.transaction->empty()) {
    return tc::Error::message("The swap service sent no transaction. Nothing was signed.");
  }
  // The service builds the transaction: an answer for other tokens or another
  // amount is not the swap that was asked for.
  const bool native_in = is_native_mint(in.in_mint);
  const auto same_mint = [](const std::string& answered, const std::string& asked) {
    return answered.empty() || answered == asked ||
           (is_native_mint(asked) && answered == tc::tokens::kWrappedSolMint);
  };
  if (!same_mint(order.in_mint, in.in_mint) || !same_mint(order.out_mint, in.out_mint) ||
      (!order.in_amount.empty() && tc::format::parse_raw_u64(order.in_amount) != in.raw_amount)) {
    return tc::Error::message(
        "The swap service answered with an order for other tokens or another amount. Nothing was signed.");
  }
  auto in_mint = tc::tx::PublicKey::parse(native_in ? std::string(tc::tokens::kWrappedSolMint) : in.in_mint);
  if (!in_mint) return tc::Error::message("The token you pay has an unreadable mint address. Nothing was signed.");
  const auto fees = tc::swap_order::fee_allowance(*order.transaction);
  if (!fees) return tc::Error::message("The swap service's transaction could not be read. Nothing was signed.");
  const tc::swap_order::Shown shown{tc::tx::PublicKey(wallet), *in_mint, in.raw_amount, *fees};
  return tc::swap_order::check(*order.transaction, shown, rpc);
}

tc::Result<std::string> run_swap(const SwapInputs& in, const tc::jupiter::Client& client,
                                 const ctx::Unlocked& wallet, const tc::rpc::Rpc& rpc, const BeforeSend& before_send) {
  auto order = client.order(in.in_mint, in.out_mint, in.raw_amount, wallet.address, in.slippage_bps);
  if (!order) return std::move(order).error();
  const bool has_tx = order->transaction && !order->transaction->empty();
  if (has_tx && client.priority_fee_lamports) {
    if (auto blocked = tc::fees::check_wire_against(*order->transaction, *client.priority_fee_lamports)) {
      return tc::Error::message(*blocked);
    }
  }
  if (!has_tx) {
    return tc::Error::message(order->error.empty() ? "Jupiter could not build a swap transaction" : order->error);
  }
  auto key = wallet.public_bytes();
  if (!key) return std::move(key).error();
  if (auto checked = check_order(in, *order, *key, rpc); !checked) return std::move(checked).error();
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
