#include "ui/pages/signer/runs/swap.hpp"

#include "core/model/format.hpp"
#include "core/tx/fees.hpp"
#include "ui/pages/signer/runs/runs.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

tc::Result<std::uint8_t> swap_in_decimals(const tc::rpc::Rpc& rpc, const SignerRequest& request) {
  const std::string mint = request.text(sv::kSwapIn);
  // The caps read the same variable: both must count one amount.
  if (auto given = decimals_text(request.text(sv::kSwapInDecimals))) return *given;
  if (is_native_mint(mint)) return std::uint8_t{9};
  if (!tc::format::looks_like_pubkey(mint)) return tc::Error::message("Can't read the input token's decimals");
  return mint_decimals(rpc, mint);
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

tc::Result<std::string> run_swap(const SwapInputs& in, const tc::jupiter::Client& client,
                                 const ctx::Unlocked& wallet) {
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
  auto signed_b64 = client.sign_order_with(*order, *key, [&wallet](std::span<const std::uint8_t> message) {
    return wallet.sign_message(message);
  });
  if (!signed_b64) return std::move(signed_b64).error();
  auto done = client.execute(*signed_b64, order->request_id);
  if (!done) return std::move(done).error();
  return done->signature;
}

}  // namespace tarn_vault::pages::signer
